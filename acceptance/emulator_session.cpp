// Real terminal emulators under Xvfb for end-to-end tests (see
// emulator_session.h).
#include "acceptance/emulator_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

// Drives xterm or kitty on a private X server by starting outside programs and talking to them
// over pipes, files and a socket. Start makes a temporary tree, starts Xvfb, learns its display
// number, starts the emulator and has FindWindow store the window id, which focus and screenshots
// depend on. Short-lived tools go through Run, which is built on Spawn, ReadAll, Reap and End.
// Cells fetches the screen text by a separate route for each emulator but parses both with
// ParseCapture, while Screenshot yields pixels that ReadCell and ColourName interpret. The
// destructor stops the emulator before the server, then deletes the tree.
extern char** environ;

namespace numbrook::acceptance {
namespace {

using Clock = std::chrono::steady_clock;

constexpr milliseconds kPollInterval{10};
// A tool that has not finished in this time has hung (a window gone, a
// server stuck): it is killed and the call fails.
constexpr milliseconds kToolTimeout{5000};
// Spent separately on the X server's display number and on the emulator's window, so a failing
// Start can take about 20 seconds.
constexpr milliseconds kStartTimeout{10000};
// xterm's print-immediate action is bound to this key; xterm takes it
// before the program could see it.
constexpr const char* kXtermPrintKey = "ctrl+shift+F12";

// What the test's own environment must not hand to the emulator: another
// display, a terminal or multiplexer around the test, locale overrides, a
// fixed size for ncurses, the program's switches.
bool Dropped(std::string_view entry) {
  static constexpr std::string_view kNames[] = {"DISPLAY",
                                                "WAYLAND_DISPLAY",
                                                "XAUTHORITY",
                                                "TMUX",
                                                "TMUX_PANE",
                                                "TERM",
                                                "COLORTERM",
                                                "WINDOWID",
                                                "LC_ALL",
                                                "LC_CTYPE",
                                                "LINES",
                                                "COLUMNS",
                                                "NO_COLOR",
                                                "ESCDELAY",
                                                "NUMBROOK_TEST_TITLE",
                                                "LANG",
                                                "XDG_CONFIG_HOME",
                                                "XDG_CACHE_HOME",
                                                "STY",
                                                "KITTY_WINDOW_ID",
                                                "KITTY_PID",
                                                "KITTY_LISTEN_ON",
                                                "KITTY_PUBLIC_KEY",
                                                "KITTY_INSTALLATION_DIR"};
  // The whole name must match, so "TERM" drops TERM=xterm but leaves TERMINFO=/x alone. An entry
  // without '=' is compared as a whole, since find then gives npos.
  std::string_view name = entry.substr(0, entry.find('='));
  for (std::string_view dropped : kNames) {
    if (name == dropped) return true;
  }
  return false;
}

// Builds the null-terminated array the exec call wants. The pointers lead into words, which must
// outlive the result and must not be changed meanwhile.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The defaults give a process with no output, no extra descriptor and the caller's working
// directory; an empty directory means no chdir.
struct SpawnFds {
  int out = -1;   // standard output; -1: /dev/null
  int keep = -1;  // passed on as descriptor 3; -1: none
  std::string directory;
};

// Starts argv in a process group of its own, so it and whatever it starts
// end together; it is killed should this process die first.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> environment,
            const SpawnFds& fds) {
  // Both arrays are built before the fork, so the child does not have to allocate memory: in a
  // threaded process another thread could hold the allocator's lock at that moment. argv and
  // environment are taken by value to give the pointers writable storage.
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> envp = Pointers(environment);
  pid_t parent = getpid();
  pid_t pid = fork();
  // The parent leaves here with the child's pid, or with -1 when fork failed. A failed exec is not
  // seen here; it shows later as exit status 127.
  if (pid != 0) return pid;
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal covers only a parent that dies after prctl. If it died between fork and
  // prctl, the child already has another parent, and this check ends it.
  if (getppid() != parent) _exit(127);
  int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(fds.out >= 0 ? fds.out : null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  // dup2 onto the same number does nothing and would leave close-on-exec set, so a descriptor that
  // already is 3 has the flag cleared by hand. In the other case dup2 makes a copy without the
  // flag.
  if (fds.keep == 3) fcntl(3, F_SETFD, 0);
  if (fds.keep >= 0) dup2(fds.keep, 3);
  // Closes what was inherited from the test process, such as the ends of other pipes; a stray
  // write end held here would keep a reader from seeing the end of its data. Descriptor 3 is
  // spared only when keep was given.
  for (int fd = fds.keep >= 0 ? 4 : 3; fd < 1024; ++fd) close(fd);
  if (!fds.directory.empty() && chdir(fds.directory.c_str()) != 0) _exit(127);
  execvpe(args[0], args.data(), envp.data());
  _exit(127);
}

// Waits for pid until the deadline; true when it has been reaped.
bool Reap(pid_t pid, Clock::time_point deadline, int* status) {
  while (true) {
    pid_t got = waitpid(pid, status, WNOHANG);
    // An error also ends the wait, because asking again would not bring the child back.
    if (got == pid || got < 0) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
}

// Ends a process group: politely, then for sure.
void End(pid_t pid) {
  // Needed for sessions that failed halfway, whose pids are still -1: kill(-1) would signal every
  // process the user may signal.
  if (pid <= 0) return;
  int status = 0;
  kill(-pid, SIGTERM);
  // The child enters its own group only once it runs setpgid, so right after the fork the group
  // may not exist yet. Signalling the pid as well reaches it in that gap.
  kill(pid, SIGTERM);
  if (Reap(pid, Clock::now() + milliseconds(2000), &status)) {
    kill(-pid, SIGKILL);  // anything of the group that is left
    return;
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  // May block without a deadline, since SIGKILL cannot be caught or ignored; it also keeps a
  // zombie from being left behind.
  waitpid(pid, &status, 0);
}

// Reads fd to its end (or its first line end, when line) or the deadline.
bool ReadAll(int fd, Clock::time_point deadline, std::string* out, bool line = false) {
  // Returns false only for the deadline or a failed poll; the end of the data and a read error
  // both give true. What arrived before a timeout stays in *out. In line mode *out may hold more
  // than the first line, as whole chunks are appended.
  char buffer[65536];
  while (true) {
    int left =
        static_cast<int>(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
    out->append(buffer, got);
    if (line && out->find('\n') != std::string::npos) return true;
  }
}

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  *text = content.str();
  return true;
}

// A binary PPM (P6, 8 bits) as ImageMagick writes it.
bool ParsePpm(const std::string& data, WindowImage* image) {
  std::size_t at = 0;
  // Reads the next decimal number of the header, passing over blanks and # comments before it, and
  // gives -1 when no digit follows. It stops on the character after the number, so "640 480" gives
  // 640 with at on the blank.
  auto field = [&]() -> long {
    while (at < data.size() &&
           (std::isspace(static_cast<unsigned char>(data[at])) || data[at] == '#')) {
      if (data[at] == '#') {
        while (at < data.size() && data[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    long value = 0;
    bool any = false;
    while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at]))) {
      value = value * 10 + (data[at++] - '0');
      any = true;
    }
    return any ? value : -1;
  };
  if (data.compare(0, 2, "P6") != 0) return false;
  at = 2;
  // Declarators are evaluated from left to right, which matters here because each call moves at
  // forward.
  long width = field(), height = field(), maximum = field();
  if (width <= 0 || height <= 0 || maximum != 255) return false;
  // Exactly one character is skipped, not a run of blanks: the first pixel byte may itself have
  // the value of a blank.
  ++at;  // the one blank before the pixels
  // Three bytes for each pixel must be there, so a 2x1 image needs 6; a cut-off screenshot is
  // refused before the loop reads past its end. Bytes after the pixels are ignored.
  if (data.size() < at + static_cast<std::size_t>(width * height * 3)) return false;
  std::vector<Rgb> pixels(static_cast<std::size_t>(width * height));
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data()) + at + i * 3;
    pixels[i] = Rgb{p[0], p[1], p[2]};
  }
  *image = WindowImage(static_cast<int>(width), static_cast<int>(height), std::move(pixels));
  return true;
}

// The sum of the channel differences, from 0 for equal colours to 765 between black and white.
int Distance(Rgb a, Rgb b) {
  return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

// Appends one code point as one to four bytes, the leading byte telling how many. For 0xE9 the
// two-byte branch gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
void AppendUtf8(unsigned code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The string value of "key" in a JSON object, unescaped; false when it
// is missing or malformed.
bool JsonString(std::string_view json, std::string_view key, std::string* value) {
  // This is a text search, not a parse of the object: the first place the quoted key stands is
  // taken, at whatever depth. On failure further on, *value may hold a part of the string.
  std::string quoted = "\"" + std::string(key) + "\"";
  std::size_t at = json.find(quoted);
  if (at == std::string_view::npos) return false;
  at = json.find_first_not_of(" :", at + quoted.size());
  if (at == std::string_view::npos || json[at] != '"') return false;
  value->clear();
  for (++at; at < json.size(); ++at) {
    char c = json[at];
    if (c == '"') return true;
    if (c != '\\') {
      *value += c;
      continue;
    }
    if (++at >= json.size()) return false;
    switch (json[at]) {
      case 'n':
        *value += '\n';
        break;
      case 'r':
        *value += '\r';
        break;
      case 't':
        *value += '\t';
        break;
      case 'b':
        *value += '\b';
        break;
      case 'f':
        *value += '\f';
        break;
      case 'u': {
        auto hex = [&](std::size_t from, unsigned* code) {
          if (from + 4 > json.size()) return false;
          const char* first = json.data() + from;
          // All four characters must be hex digits; from_chars stops early at anything else, and
          // its end pointer then falls short.
          return std::from_chars(first, first + 4, *code, 16).ptr == first + 4;
        };
        unsigned code = 0, low = 0;
        if (!hex(at + 1, &code)) return false;
        at += 4;
        if (code >= 0xD800 && code < 0xDC00 && json.substr(at + 1, 2) == "\\u" &&
            hex(at + 3, &low)) {
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          at += 6;
        }
        AppendUtf8(code, value);
        break;
      }
      default:
        *value += json[at];
        break;  // " \\ /
    }
  }
  return false;
}

// Asks kitty over its remote-control socket for the screen with its
// colours, as `kitty @ get-text --ansi` does, without starting a client.
bool KittyScreenText(const std::string& socket_path, std::string* text) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  std::string reply;
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (ok) {
    constexpr std::string_view kRequest =
        "\x1bP@kitty-cmd{\"cmd\":\"get-text\",\"version\":[0,26,5],"
        "\"no_response\":false,\"payload\":{\"ansi\":true}}\x1b\\";
    // MSG_NOSIGNAL turns a connection closed by kitty into a failed send; otherwise SIGPIPE would
    // end the test process.
    ok = send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(kRequest.size());
  }
  auto deadline = Clock::now() + kToolTimeout;
  char buffer[65536];
  while (ok && !reply.ends_with("\x1b\\")) {
    int left =
        static_cast<int>(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) {
      ok = false;
      break;
    }
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      ok = false;
      break;
    }
    reply.append(buffer, got);
  }
  close(fd);
  std::size_t answer = reply.find("\"ok\"");
  if (!ok || answer == std::string::npos) return false;
  // Steps over the four characters of "ok" with its quotes to the value after it. Only a true
  // there makes the data field the screen's text.
  answer = reply.find_first_not_of(" :", answer + 4);
  return reply.compare(answer, 4, "true") == 0 && JsonString(reply, "data", text);
}
}  // namespace

std::string_view EmulatorName(Emulator emulator) {
  return emulator == Emulator::kXterm ? "xterm" : "kitty";
}

// Cell size is the image size divided by the grid, rounded down: 805 pixels over 80 columns give
// 10 each, column 3 starts at x = 20, and the 5 left over at the right are never read. A bad grid
// or a cell outside the image gives the default result, black with has_foreground false.
CellPixels ReadCell(const WindowImage& image, int columns, int rows, int row, int column) {
  CellPixels cell;
  if (image.empty() || columns <= 0 || rows <= 0) return cell;
  int width = image.width() / columns, height = image.height() / rows;
  int left = (column - 1) * width, top = (row - 1) * height;
  if (left < 0 || top < 0 || left + width > image.width() || top + height > image.height()) {
    return cell;
  }
  // A bold glyph can cover most of a small cell, but it reaches the
  // cell's edge only here and there: the background is what most of the
  // edge shows.
  std::map<int, int> counts, edge;
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      Rgb p = image.At(x, y);
      int packed = (p.red << 16) | (p.green << 8) | p.blue;
      ++counts[packed];
      if (y == top || y == top + height - 1 || x == left || x == left + width - 1) ++edge[packed];
    }
  }
  // Ties go to the smallest packed value, since the map is ordered and only a larger count
  // replaces the current one.
  int most = 0, packed = 0;
  for (auto [colour, count] : edge) {
    if (count > most) most = count, packed = colour;
  }
  cell.background = Rgb{packed >> 16, (packed >> 8) & 0xff, packed & 0xff};
  // Starts at 0, so a cell of one colour keeps the default foreground and fails the threshold
  // below. On black, 0x202020 differs by 3 x 32 = 96 and still counts as nothing drawn; a glyph
  // must differ by more.
  int farthest = 0;
  for (auto [colour, count] : counts) {
    Rgb p{colour >> 16, (colour >> 8) & 0xff, colour & 0xff};
    if (Distance(p, cell.background) > farthest) {
      farthest = Distance(p, cell.background);
      cell.foreground = p;
    }
  }
  // Less than this is smoothing at the edge of something in a
  // neighbouring cell, not a glyph of this one.
  cell.has_foreground = farthest > 96;
  return cell;
}

std::string_view ColourName(Rgb rgb) {
  static constexpr std::string_view kNames[16] = {
      "black",     "blue",          "green",     "cyan",       "red",         "magenta",
      "brown",     "light grey",    "dark grey", "light blue", "light green", "light cyan",
      "light red", "light magenta", "yellow",    "white"};
  // Each palette in the PC's order (blue before red), as 0xRRGGBB.
  static constexpr int kPalettes[][16] = {
      // the PC's text mode
      {0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa, 0x555555,
       0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff},
      // xterm's defaults
      {0x000000, 0x0000ee, 0x00cd00, 0x00cdcd, 0xcd0000, 0xcd00cd, 0xcdcd00, 0xe5e5e5, 0x7f7f7f,
       0x5c5cff, 0x00ff00, 0x00ffff, 0xff0000, 0xff00ff, 0xffff00, 0xffffff},
      // kitty's defaults
      {0x000000, 0x0d73cc, 0x19cb00, 0x0dcdcd, 0xcc0403, 0xcb1ed1, 0xcecb00, 0xdddddd, 0x767676,
       0x1a8fff, 0x23fd00, 0x14ffff, 0xf2201f, 0xfd28ff, 0xfffd00, 0xffffff},
  };
  // Searches all palettes together and keeps only the index, so 0x0000aa and 0x0000ee are both
  // "blue", and 0xcdcd00 is "brown" by its exact match in xterm's palette. On equal distance the
  // earlier entry stays.
  int best = 0, best_distance = 1 << 30;
  for (const auto& palette : kPalettes) {
    for (int i = 0; i < 16; ++i) {
      Rgb reference{palette[i] >> 16, (palette[i] >> 8) & 0xff, palette[i] & 0xff};
      if (Distance(rgb, reference) < best_distance) {
        best_distance = Distance(rgb, reference);
        best = i;
      }
    }
  }
  return kNames[best];
}

// Relies on directory_ being set, since the configuration and cache paths are built from its
// parent. Inherited values of the names added here were dropped first, so they are not listed
// twice.
std::vector<std::string> EmulatorSession::Environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!Dropped(*entry)) environment.emplace_back(*entry);
  }
  std::string base = std::filesystem::path(directory_).parent_path();
  environment.push_back("DISPLAY=" + display_);
  environment.push_back("LANG=C.UTF-8");
  environment.push_back("XDG_CONFIG_HOME=" + base + "/config");
  environment.push_back("XDG_CACHE_HOME=" + base + "/cache");
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

int EmulatorSession::Run(const std::vector<std::string>& argv, std::string* out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  SpawnFds spawn;
  spawn.out = fds[1];
  pid_t pid = Spawn(argv, Environment({}), spawn);
  // The write end must be closed here too, or ReadAll would never see the end of the output and
  // each tool would run into its timeout.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  std::string text;
  auto deadline = Clock::now() + kToolTimeout;
  bool finished = ReadAll(fds[0], deadline, &text);
  close(fds[0]);
  int status = 0;
  // Reading and reaping share one deadline, so a tool that closes its output but does not exit is
  // still ended. On this path *out is left untouched.
  if (!finished || !Reap(pid, deadline, &status)) {
    End(pid);
    return -1;
  }
  if (out != nullptr) *out = std::move(text);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<EmulatorSession> EmulatorSession::Start(const EmulatorLaunch& launch,
                                                        std::string* error, bool* no_display) {
  *no_display = false;
  std::string base = std::filesystem::temp_directory_path() / "numbrook-emulator-XXXXXX";
  // mkdtemp replaces the XXXXXX inside base itself, so from here on base is the real path.
  if (mkdtemp(base.data()) == nullptr) {
    *error = "cannot make a temporary directory: " + std::string(std::strerror(errno));
    return nullptr;
  }
  std::unique_ptr<EmulatorSession> session(new EmulatorSession);
  session->emulator_ = launch.emulator;
  // Set before anything is spawned: Environment needs it, and the destructor removes its parent.
  // Every later failure returns nullptr and lets the session's destructor clean up what was
  // started.
  session->directory_ = base + "/work";
  std::error_code ignored;
  for (const char* sub : {"/work", "/prints", "/config", "/cache"}) {
    std::filesystem::create_directory(base + sub, ignored);
  }

  // The X server writes its display number to the descriptor once it
  // takes connections.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return nullptr;
  }
  SpawnFds server_fds;
  // Spawn puts the pipe's write end on descriptor 3, the number given to -displayfd below; the two
  // must agree.
  server_fds.keep = fds[1];
  session->server_ = Spawn(
      {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
      session->Environment({}), server_fds);
  // With this copy closed, an Xvfb that cannot start ends the read at once instead of after the
  // full start timeout.
  close(fds[1]);
  std::string number;
  // Stops at the line end because the server keeps running and may not close the pipe. The result
  // is not needed: a timeout or an early end shows as an empty or malformed number.
  ReadAll(fds[0], Clock::now() + kStartTimeout, &number, /*line=*/true);
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (session->server_ < 0 || number.empty() ||
      number.find_first_not_of("0123456789") != std::string::npos) {
    *no_display = true;
    *error = "no X server could start (Xvfb -displayfd gave no display)";
    return nullptr;
  }
  session->display_ = ":" + number;

  std::vector<std::string> argv;
  std::vector<std::string> environment = launch.environment;
  if (launch.emulator == Emulator::kXterm) {
    // No border, so the window is exactly the 80x25 cells; the screen
    // prints with its colours (mode 2) from the current screen (1).
    argv = {"xterm",
            "-b",
            "0",
            "-bw",
            "0",
            "-geometry",
            "80x25+0+0",
            "-xrm",
            "XTerm*printFileImmediate: " + base + "/prints/screen",
            "-xrm",
            "XTerm*printModeImmediate: 2",
            "-xrm",
            "XTerm*printOptsImmediate: 1",
            "-xrm",
            "XTerm*VT100.translations: #override Ctrl Shift <Key>F12: print-immediate()",
            "-e"};
  } else {
    // Mesa draws in software where there is no GPU; one thread is plenty
    // for one small window and leaves the cores to the tests beside it.
    environment.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    environment.push_back("LP_NUM_THREADS=1");
    argv = {"kitty",
            "--config",
            "NONE",
            "-o",
            "allow_remote_control=yes",
            "--listen-on",
            "unix:" + base + "/kitty.sock",
            "-o",
            "initial_window_width=80c",
            "-o",
            "initial_window_height=25c",
            "-o",
            "remember_window_size=no",
            "-o",
            "window_padding_width=0",
            "-o",
            "placement_strategy=top-left",
            "-o",
            "cursor_blink_interval=0",
            "-o",
            "enable_audio_bell=no",
            "-o",
            "shell_integration=disabled"};
  }
  // The program's own words must come last: xterm takes everything after -e as the command, and
  // kitty takes the words after its options.
  argv.insert(argv.end(), launch.argv.begin(), launch.argv.end());
  SpawnFds terminal_fds;
  terminal_fds.directory = session->directory_;
  session->terminal_ = Spawn(argv, session->Environment(environment), terminal_fds);
  if (session->terminal_ < 0) {
    *error = "cannot start " + std::string(EmulatorName(launch.emulator));
    return nullptr;
  }
  if (!session->FindWindow(error)) return nullptr;
  return session;
}

bool EmulatorSession::FindWindow(std::string* error) {
  std::string name(EmulatorName(emulator_));
  auto deadline = Clock::now() + kStartTimeout;
  while (true) {
    std::string out;
    // Searching by pid works because Spawn execs the emulator directly in the forked child, so
    // terminal_ is its own process id. The exit status is ignored; no window yet simply means no
    // output line, and the loop tries again.
    Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(terminal_)}, &out);
    std::istringstream lines(out);
    if (std::getline(lines, window_) && !window_.empty()) break;
    int status = 0;
    if (waitpid(terminal_, &status, WNOHANG) == terminal_) {
      // The child has been reaped by this waitpid, so its number may be reused; -1 keeps the
      // destructor from signalling a stranger.
      terminal_ = -1;
      *error = name + " ended before its window showed";
      return false;
    }
    if (Clock::now() >= deadline) {
      *error = name + "'s window did not show";
      return false;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  // Keys go to the focused window: xterm takes no synthetic events sent
  // to a window by name.
  if (Run({"xdotool", "windowfocus", "--sync", window_}) != 0) {
    *error = "cannot focus " + name + "'s window";
    return false;
  }
  return true;
}

EmulatorSession::~EmulatorSession() {
  // The emulator goes first, while its display still exists, and the files go last, when neither
  // process should be using them.
  End(terminal_);
  End(server_);
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(directory_).parent_path(), ignored);
}

bool EmulatorSession::Key(std::string_view keys) {
  return Run({"xdotool", "key", std::string(keys)}) == 0;
}

bool EmulatorSession::Type(std::string_view text) {
  // The -- keeps text that begins with a dash from being read as options. At 10 ms a key, some 500
  // characters use up kToolTimeout, so longer text should be sent in parts.
  return Run({"xdotool", "type", "--delay", "10", "--", std::string(text)}) == 0;
}

std::vector<std::vector<TerminalCell>> EmulatorSession::Cells() {
  if (emulator_ == Emulator::kXterm) return XtermCells();
  std::string base = std::filesystem::path(directory_).parent_path();
  std::string dump;
  if (!KittyScreenText(base + "/kitty.sock", &dump)) return {};
  return ParseCapture(dump);
}

// xterm prints the screen to a file named by the time: one file per key,
// each row ended by CR LF, rows opened by the single-width line mark
// (ESC # 5), trailing blanks left out.
std::vector<std::vector<TerminalCell>> EmulatorSession::XtermCells() {
  std::string prints = std::filesystem::path(directory_).parent_path() / "prints";
  if (!Key(kXtermPrintKey)) return {};
  auto deadline = Clock::now() + milliseconds(3000);
  while (Clock::now() < deadline) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(prints, ignored)) {
      std::string text;
      if (!ReadFile(entry.path(), &text)) continue;
      // A finished print has a line end for each of the 25 rows; a shorter file is left in place
      // and read again on the next round.
      if (std::count(text.begin(), text.end(), '\n') < kRows) continue;  // still being written
      // Removed once read, so that the next call does not take this print for its own.
      std::filesystem::remove(entry.path(), ignored);
      std::string clean;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "\x1b#5") == 0) {
          // Together with the loop's ++i this skips the three bytes of the mark.
          i += 2;
        } else if (text[i] != '\r') {
          clean += text[i];
        }
      }
      return ParseCapture(clean);
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return {};
}

bool EmulatorSession::Screenshot(WindowImage* image) {
  std::string data;
  // -depth 8 asks for the maximum value of 255 that ParsePpm insists on. The parse runs only after
  // the tool succeeded, and *image is unchanged when either fails.
  return Run({"import", "-window", window_, "-depth", "8", "ppm:-"}, &data) == 0 &&
         ParsePpm(data, image);
}

}  // namespace numbrook::acceptance
