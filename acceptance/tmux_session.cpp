// tmux sessions for end-to-end tests (see tmux_session.h).
#include "acceptance/tmux_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace numbrook::acceptance {
namespace {

constexpr milliseconds kPollInterval{5};
// How long a command may take to be answered before the control client is
// taken for stuck (and commands go through tmux processes of their own).
constexpr milliseconds kCommandTimeout{30000};
constexpr const char* kSessionName = "app";
// Lines of the server's configuration; they apply to panes made after them,
// so they are read when the server starts.
constexpr const char* kConfiguration =
    "set -g default-terminal tmux-256color\n"
    "set -g extended-keys always\n"
    "set -g remain-on-exit on\n"
    "set -g status off\n";

std::string ShellQuote(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Continuation bytes after a UTF-8 lead byte (0 for ASCII or a stray byte).
int Utf8Tail(unsigned char lead) {
  if (lead >= 0xF0) return 3;
  if (lead >= 0xE0) return 2;
  if (lead >= 0xC0) return 1;
  return 0;
}

void ApplySgr(std::string_view params, TerminalCell* pen) {
  std::vector<int> codes;
  std::size_t start = 0;
  while (start <= params.size()) {
    std::size_t end = params.find_first_of(";:", start);
    if (end == std::string_view::npos) end = params.size();
    std::string_view field = params.substr(start, end - start);
    codes.push_back(field.empty() ? 0 : std::atoi(std::string(field).c_str()));
    start = end + 1;
  }
  for (std::size_t i = 0; i < codes.size(); ++i) {
    int code = codes[i];
    if (code == 0) {
      bool line_drawing = pen->line_drawing;
      *pen = TerminalCell{};
      pen->line_drawing = line_drawing;
    } else if (code == 1) {
      pen->bold = true;
    } else if (code == 2) {
      pen->dim = true;
    } else if (code == 4) {
      pen->underline = true;
    } else if (code == 5) {
      pen->blink = true;
    } else if (code == 7) {
      pen->reverse = true;
    } else if (code == 22) {
      pen->bold = pen->dim = false;
    } else if (code == 24) {
      pen->underline = false;
    } else if (code == 25) {
      pen->blink = false;
    } else if (code == 27) {
      pen->reverse = false;
    } else if (code >= 30 && code <= 37) {
      pen->foreground = code - 30;
    } else if (code >= 40 && code <= 47) {
      pen->background = code - 40;
    } else if (code >= 90 && code <= 97) {
      pen->foreground = code - 90 + 8;
    } else if (code >= 100 && code <= 107) {
      pen->background = code - 100 + 8;
    } else if (code == 39) {
      pen->foreground = -1;
    } else if (code == 49) {
      pen->background = -1;
    } else if ((code == 38 || code == 48) && i + 1 < codes.size()) {
      int* colour = code == 38 ? &pen->foreground : &pen->background;
      if (codes[i + 1] == 5 && i + 2 < codes.size()) {
        *colour = codes[i + 2];
        i += 2;
      } else if (codes[i + 1] == 2 && i + 4 < codes.size()) {
        *colour = 0x1000000 | (codes[i + 2] << 16) | (codes[i + 3] << 8) | codes[i + 4];
        i += 4;
      }
    }
  }
}

// This process's environment without TMUX (a test run inside tmux must
// not talk to that server).
std::vector<char*> EnvironmentWithoutTmux() {
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "TMUX=", 5) != 0) envp.push_back(*entry);
  }
  envp.push_back(nullptr);
  return envp;
}

// Starts tmux with these words and file actions; its process id, or -1.
pid_t SpawnWith(std::vector<std::string> words, const posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp = EnvironmentWithoutTmux();
  pid_t pid = -1;
  return posix_spawnp(&pid, "tmux", actions, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

// The word of a control-mode line at `index` (0: the "%begin" itself).
std::string_view Word(std::string_view line, int index) {
  for (int i = 0; i < index; ++i) {
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return {};
    line.remove_prefix(blank + 1);
  }
  return line.substr(0, line.find(' '));
}

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  *text = content.str();
  return true;
}

}  // namespace

std::vector<std::vector<TerminalCell>> ParseCapture(std::string_view capture) {
  std::vector<std::vector<TerminalCell>> rows;
  std::vector<TerminalCell> row;
  TerminalCell pen;
  std::size_t i = 0;
  while (i < capture.size()) {
    unsigned char byte = static_cast<unsigned char>(capture[i]);
    if (byte == '\n') {
      rows.push_back(std::move(row));
      row.clear();
      ++i;
    } else if (byte == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < capture.size() && (capture[end] < 0x40 || capture[end] > 0x7e)) ++end;
      if (end < capture.size() && capture[end] == 'm') {
        ApplySgr(capture.substr(i + 2, end - i - 2), &pen);
      }
      i = end + 1;
    } else if (byte == 0x1b && i + 1 < capture.size() && capture[i + 1] == ']') {
      // OSC (a hyperlink): to BEL or ESC backslash.
      std::size_t end = i + 2;
      while (end < capture.size() && capture[end] != '\a' &&
             !(capture[end] == 0x1b && end + 1 < capture.size() && capture[end + 1] == '\\')) {
        ++end;
      }
      i = end + (end < capture.size() && capture[end] == 0x1b ? 2 : 1);
    } else if (byte == 0x1b) {
      i += (i + 1 < capture.size() && (capture[i + 1] == '(' || capture[i + 1] == ')')) ? 3 : 2;
    } else if (byte == 0x0e || byte == 0x0f) {
      pen.line_drawing = byte == 0x0e;  // shift out / in of the line-drawing set
      ++i;
    } else if (byte < 0x20) {
      ++i;
    } else {
      std::size_t length = 1 + Utf8Tail(byte);
      TerminalCell cell = pen;
      cell.text = std::string(capture.substr(i, length));
      row.push_back(std::move(cell));
      i += length;
    }
  }
  if (!row.empty()) rows.push_back(std::move(row));
  return rows;
}

const char* ProgramUnderTest(const char* variable, const char* built) {
  const char* given = std::getenv(variable);
  // A copy: the test may change its environment later.
  return given != nullptr && *given != '\0' ? strdup(given) : built;
}

std::string WithoutLeakCheck() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string options = asan != nullptr ? asan : "";
  return "ASAN_OPTIONS=" + options + (options.empty() ? "" : ":") + "detect_leaks=0";
}

std::unique_ptr<TmuxSession> TmuxSession::Start(const LaunchOptions& options, std::string* error) {
  if (options.argv.empty()) {
    *error = "no program to run";
    return nullptr;
  }
  std::string base = std::filesystem::temp_directory_path() / "numbrook-tmux-XXXXXX";
  if (mkdtemp(base.data()) == nullptr) {
    *error = "cannot make a temporary directory: " + std::string(std::strerror(errno));
    return nullptr;
  }
  std::unique_ptr<TmuxSession> session(new TmuxSession);
  session->directory_ = base;
  session->socket_ = base + "/sock";
  std::string conf = base + "/conf";
  {
    std::ofstream out(conf);
    out << kConfiguration;
    for (const std::string& line : options.configuration) out << line << "\n";
  }

  // The test's own environment must not leak into the program's terminal:
  // locale overrides, a fixed size for ncurses, the backend's switches.
  std::string command =
      "env -u LC_ALL -u LC_CTYPE -u LINES -u COLUMNS -u NO_COLOR -u ESCDELAY "
      "-u NUMBROOK_TEST_TITLE LANG=C.UTF-8 TERM=tmux-256color";
  for (const std::string& entry : options.environment) command += " " + ShellQuote(entry);
  for (const std::string& word : options.argv) command += " " + ShellQuote(word);
  // tmux 3.3a can mark a pane dead before it has reaped the process and
  // then never fill in #{pane_dead_status}, so the shell that runs the
  // program writes the status down.
  command += "; echo $? > " + ShellQuote(base + "/status");
  if (options.keep_pane_after_exit) command += "; exec sleep 86400";
  std::string directory = options.directory.empty() ? base : options.directory;
  int status = session->SpawnTmux({"-f", conf, "new-session", "-d", "-s", kSessionName, "-x",
                                   std::to_string(options.columns), "-y",
                                   std::to_string(options.rows), "-c", directory, command});
  if (status != 0) {
    *error = "tmux new-session failed (status " + std::to_string(status) + ")";
    return nullptr;
  }
  // What the program writes from here on is told by the control client,
  // for AwaitOutput; what it wrote before is on the screen the first
  // reading of any wait sees.
  if (!session->AttachControl()) {
    *error = "tmux's control client did not start";
    return nullptr;
  }
  return session;
}

TmuxSession::~TmuxSession() {
  DetachControl();
  SpawnTmux({"kill-server"});
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

bool TmuxSession::AttachControl() {
  int fds[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // -u: what the commands print comes back as it is, not with every byte
  // outside printable ASCII (the escape sequences of capture-pane -e, a
  // title in UTF-8) made an underscore.
  pid_t pid = SpawnWith({"tmux", "-u", "-S", socket_, "-C", "attach-session", "-t", kSessionName},
                        &actions);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return false;
  }
  control_ = fds[0];
  control_pid_ = pid;
  // Attached once it answers a command.
  std::string answer;
  return Tmux({"display-message", "-p", "attached"}, &answer) == 0 && answer == "attached\n";
}

void TmuxSession::DetachControl() {
  if (control_pid_ < 0) return;
  close(control_);
  control_ = -1;
  kill(control_pid_, SIGTERM);
  waitpid(control_pid_, nullptr, 0);
  control_pid_ = -1;
  control_read_.clear();
}

bool TmuxSession::ControlLine(std::string* line, std::chrono::steady_clock::time_point deadline) {
  while (control_ >= 0) {
    std::size_t newline = control_read_.find('\n');
    if (newline != std::string::npos) {
      line->assign(control_read_, 0, newline);
      control_read_.erase(0, newline + 1);
      if (line->starts_with("%output ") || line->starts_with("%extended-output ")) ++outputs_;
      return true;
    }
    auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{control_, POLLIN, 0};
    int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char buffer[65536];
    ssize_t got = read(control_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      DetachControl();  // it ended, with the server (kill-server, the last pane killed)
      return false;
    }
    control_read_.append(buffer, static_cast<std::size_t>(got));
  }
  return false;
}

// A command line of control mode: each word quoted as the shell quotes
// (tmux's parser reads quotes alike), a ";" word left bare to part the
// commands. Each command is answered by a block, "%begin TIME NUMBER 1",
// what it printed, then "%end" or "%error" with the same TIME NUMBER 1;
// blocks of flags 0 (the attach itself) and notifications such as %output
// come between the blocks, never inside one.
int TmuxSession::Tmux(const std::vector<std::string>& args, std::string* out) {
  if (control_ < 0) return SpawnTmux(args, out);
  std::string command;
  int commands = 1;
  for (const std::string& arg : args) {
    if (arg.find_first_of("\n\r") != std::string::npos) return SpawnTmux(args, out);
    if (arg == ";") {
      command += " ;";
      ++commands;
    } else {
      command += " " + ShellQuote(arg);
    }
  }
  command += "\n";
  for (std::size_t sent = 0; sent < command.size();) {
    ssize_t wrote = send(control_, command.data() + sent, command.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      DetachControl();
      return SpawnTmux(args, out);
    }
    sent += static_cast<std::size_t>(wrote);
  }
  if (out != nullptr) out->clear();
  auto deadline = std::chrono::steady_clock::now() + kCommandTimeout;
  int status = 0;
  std::string block;  // "TIME NUMBER" of the block being read, empty between blocks
  bool ours = false;
  std::string line;
  while (commands > 0) {
    if (!ControlLine(&line, deadline)) {
      if (control_ >= 0) {
        DetachControl();  // stuck: no answer in all that time
        return -1;
      }
      // Ended with the server: a command that ends it has its answer cut.
      return block.empty() ? -1 : status;
    }
    if (block.empty()) {
      if (line.starts_with("%begin ")) {
        block = std::string(Word(line, 1)) + " " + std::string(Word(line, 2));
        ours = Word(line, 3) == "1";
      }
      continue;
    }
    bool ends = line.starts_with("%end ") || line.starts_with("%error ");
    if (ends && std::string(Word(line, 1)) + " " + std::string(Word(line, 2)) == block) {
      if (ours) {
        if (line.starts_with("%error ")) status = 1;
        --commands;
      }
      block.clear();
    } else if (ours && out != nullptr) {
      *out += line;
      *out += '\n';
    }
  }
  return status;
}

int TmuxSession::SpawnTmux(const std::vector<std::string>& args, std::string* out) {
  std::vector<std::string> words = {"tmux", "-S", socket_};
  words.insert(words.end(), args.begin(), args.end());

  int pipe_fds[2] = {-1, -1};
  if (out != nullptr && pipe(pipe_fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The server that new-session starts inherits these: /dev/null, never a
  // pipe a reader would wait on.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (out != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = SpawnWith(words, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (out != nullptr) {
    close(pipe_fds[1]);
    out->clear();
    if (pid >= 0) {
      char buffer[4096];
      ssize_t got;
      while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out->append(buffer, got);
    }
    close(pipe_fds[0]);
  }
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool TmuxSession::SendKey(std::string_view name) {
  return Tmux({"send-keys", "-t", kSessionName, std::string(name)}) == 0;
}

bool TmuxSession::SendText(std::string_view text) {
  // "--": text such as "-1" is typed, not taken for a flag.
  return Tmux({"send-keys", "-t", kSessionName, "-l", "--", std::string(text)}) == 0;
}

bool TmuxSession::SendTextThenKey(std::string_view text, std::string_view name) {
  return Tmux({"send-keys", "-t", kSessionName, "-l", "--", std::string(text), ";", "send-keys",
               "-t", kSessionName, std::string(name)}) == 0;
}

bool TmuxSession::SendBytes(std::string_view bytes) {
  std::vector<std::string> args = {"send-keys", "-t", kSessionName, "-H"};
  for (char c : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
    args.push_back(hex);
  }
  return Tmux(args) == 0;
}

std::vector<std::string> TmuxSession::Rows() {
  std::string capture;
  Tmux({"capture-pane", "-p", "-N", "-t", kSessionName}, &capture);
  std::vector<std::string> rows;
  std::istringstream lines(capture);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  return rows;
}

std::vector<std::vector<TerminalCell>> TmuxSession::Cells() {
  std::string capture;
  Tmux({"capture-pane", "-p", "-e", "-N", "-t", kSessionName}, &capture);
  return ParseCapture(capture);
}

TmuxSession::Snapshot TmuxSession::Snap() {
  std::string out;
  Tmux({"display-message", "-p", "-t", kSessionName, "#{pane_title}", ";", "capture-pane", "-p",
        "-e", "-N", "-t", kSessionName},
       &out);
  Snapshot snapshot;
  std::size_t end = out.find('\n');
  if (end == std::string::npos) return snapshot;
  snapshot.title = out.substr(0, end);
  snapshot.cells = ParseCapture(std::string_view(out).substr(end + 1));
  return snapshot;
}

TerminalCell TmuxSession::CellAt(int row, int column) {
  std::vector<std::vector<TerminalCell>> cells = Cells();
  if (row < 0 || row >= static_cast<int>(cells.size()) || column < 0 ||
      column >= static_cast<int>(cells[row].size())) {
    return TerminalCell{" "};
  }
  return cells[row][column];
}

// tmux parses what the program wrote into the pane before it tells the
// control client of the same bytes, so once it has told of them a reading
// shows them; the upper bound covers changes that come without output.
void TmuxSession::AwaitOutput(milliseconds at_most) {
  auto deadline = std::chrono::steady_clock::now() + at_most;
  std::string line;
  while (outputs_ == outputs_awaited_ && std::chrono::steady_clock::now() < deadline) {
    if (control_ >= 0) {
      ControlLine(&line, deadline);  // between commands only notifications come
    } else {
      std::this_thread::sleep_for(kPollInterval);
    }
  }
  outputs_awaited_ = outputs_;
}

bool TmuxSession::WaitForText(std::string_view text, milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    for (const std::string& row : Rows()) {
      if (row.find(text) != std::string::npos) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    AwaitOutput();
  }
}

bool TmuxSession::WaitForTitle(std::string_view title, milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Query("#{pane_title}") != title) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    AwaitOutput();
  }
  return true;
}

std::string TmuxSession::Query(std::string_view format) {
  std::string out;
  Tmux({"display-message", "-p", "-t", kSessionName, std::string(format)}, &out);
  return Trimmed(out);
}

TerminalModes TmuxSession::Modes() {
  std::istringstream flags(
      Query("#{alternate_on} #{cursor_flag} #{keypad_flag} #{keypad_cursor_flag} "
            "#{mouse_any_flag} #{insert_flag} #{origin_flag}"));
  int alternate = 0, cursor = 0, keypad = 0, cursor_keys = 0, mouse = 0, insert = 0, origin = 0;
  flags >> alternate >> cursor >> keypad >> cursor_keys >> mouse >> insert >> origin;
  return TerminalModes{alternate == 1, cursor == 1, keypad == 1, cursor_keys == 1,
                       mouse == 1,     insert == 1, origin == 1};
}

bool TmuxSession::Resize(int columns, int rows) {
  return Tmux({"resize-window", "-t", kSessionName, "-x", std::to_string(columns), "-y",
               std::to_string(rows)}) == 0;
}

// The pane runs a shell around the program: the program is its child.
int TmuxSession::ProgramPid() {
  int pane_pid = std::atoi(Query("#{pane_pid}").c_str());
  if (pane_pid <= 0) return -1;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::string stat;
    if (!ReadFile(entry.path() / "stat", &stat)) continue;
    // pid (comm) state ppid ...: comm may hold spaces, so read after ')'.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    if (parent == pane_pid) return std::atoi(entry.path().filename().c_str());
  }
  return pane_pid;
}

bool TmuxSession::ClosePane() { return Tmux({"kill-pane", "-t", kSessionName}) == 0; }

bool TmuxSession::Signal(int signal_number) {
  int pid = ProgramPid();
  return pid > 0 && kill(pid, signal_number) == 0;
}

ExitStatus TmuxSession::WaitForExit(milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::string text;
    if (ReadFile(directory_ + "/status", &text) && !text.empty() && text.back() == '\n') {
      int code = std::atoi(text.c_str());
      ExitStatus result;
      result.ended = true;
      result.code = code > 128 ? -1 : code;
      result.signal = code > 128 ? code - 128 : 0;
      return result;
    }
    if (std::chrono::steady_clock::now() >= deadline) return ExitStatus{};
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace numbrook::acceptance
