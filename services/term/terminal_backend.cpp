// The ncursesw terminal backend (see terminal_backend.h). The only file
// that includes <curses.h>.
#include "services/term/terminal_backend.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "services/screen/keys.h"
#include "services/term/cell_style.h"
#include "services/screen/cp437.h"
#include "services/term/key_decoder.h"

// Last, so that its macros (OK, ERR, move, clear...) cannot reach the
// headers above.
#include <curses.h>

namespace numbrook {
namespace {

// Keyboard modes: kitty's protocol (flag 1, disambiguate) pushed on its
// stack, and modifyOtherKeys level 1. Terminals ignore what they lack.
constexpr std::string_view kKeyModesOn = "\x1b[>1u\x1b[>4;1m";
constexpr std::string_view kKeyModesOff = "\x1b[<u\x1b[>4m";

// Signals that end the program, the crash signals last. One of the first
// four that the program was started with ignored (nohup) stays ignored.
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                            SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kIgnorableSignals = 4;

// What the signal handler needs, prepared while the backend starts: it may
// only call async-signal-safe functions, so nothing here is built late.
char g_restore[256];
std::size_t g_restore_length = 0;
struct termios g_saved_modes;
struct sigaction g_previous_actions[std::size(kSignals)];
volatile sig_atomic_t g_live = 0;
Backend* g_live_backend = nullptr;

// Async-signal-safe: the signal handler writes through it too.
void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void RestoreOnSignal(int signal_number) {
  if (g_live) {
    g_live = 0;
    WriteAll(std::string_view(g_restore, g_restore_length));
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void ShutdownAtExit() {
  if (g_live_backend != nullptr) g_live_backend->Shutdown();
}

// A terminfo string capability of the terminal, or null when it has none.
const char* Capability(const char* name) {
  const char* value = tigetstr(name);
  return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

void AppendCapability(std::string* out, const char* name) {
  if (const char* value = Capability(name)) out->append(value);
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int EscapeDelayMs() {
  const char* text = std::getenv("ESCDELAY");
  if (text == nullptr || *text == '\0') return KeyDecoder::kDefaultEscapeDelayMs;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 0 || value > 10000) return KeyDecoder::kDefaultEscapeDelayMs;
  return static_cast<int>(value);
}

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The line-drawing character for a glyph when the locale cannot show it.
chtype FallbackGlyph(std::uint8_t byte) {
  using namespace cp437;
  switch (kCp437[byte].lines) {
    case kLineUp | kLineDown: return ACS_VLINE;
    case kLineLeft | kLineRight: return ACS_HLINE;
    case kLineDown | kLineRight: return ACS_ULCORNER;
    case kLineDown | kLineLeft: return ACS_URCORNER;
    case kLineUp | kLineRight: return ACS_LLCORNER;
    case kLineUp | kLineLeft: return ACS_LRCORNER;
    case kLineUp | kLineDown | kLineRight: return ACS_LTEE;
    case kLineUp | kLineDown | kLineLeft: return ACS_RTEE;
    case kLineLeft | kLineRight | kLineDown: return ACS_TTEE;
    case kLineLeft | kLineRight | kLineUp: return ACS_BTEE;
    case kLineUp | kLineDown | kLineLeft | kLineRight: return ACS_PLUS;
    default: break;
  }
  switch (byte) {
    case 0xB0: return ACS_BOARD;
    case 0xB1: case 0xB2: return ACS_CKBOARD;
    case 0xDB: return ACS_BLOCK;
    case 0xF8: return ACS_DEGREE;
    case 0xF1: return ACS_PLMINUS;
    case 0xF2: return ACS_GEQUAL;
    case 0xF3: return ACS_LEQUAL;
    case 0xE3: return ACS_PI;
    case 0x9C: return ACS_STERLING;
    case 0x04: return ACS_DIAMOND;
    case 0x07: case 0xF9: case 0xFA: return ACS_BULLET;
    case 0x18: case 0x1E: return ACS_UARROW;
    case 0x19: case 0x1F: return ACS_DARROW;
    case 0x1A: case 0x10: return ACS_RARROW;
    case 0x1B: case 0x11: return ACS_LARROW;
    default: return static_cast<chtype>(static_cast<unsigned char>(ToAscii(byte)));
  }
}

class TerminalBackend : public Backend {
 public:
  TerminalBackend() : decoder_(EscapeDelayMs()) {}
  ~TerminalBackend() override { Shutdown(); }

  bool Start(std::string* error);
  bool TypeRefused() const { return type_refused_; }
  void Present(const Grid& grid, const Cursor& cursor) override;
  int ReadKey() override;
  int PollKey() override;
  void Shutdown() override;

 private:
  bool WindowTooSmall() const { return LINES < kScreenRows || COLS < kScreenColumns; }
  // Reads what the terminal has sent, waiting at most wait_ms (-1: until
  // something comes). False when nothing came.
  bool ReadInput(int wait_ms);
  // The terminal has hung up (closed with SIGHUP ignored): reads would
  // fail at once for ever.
  bool TerminalGone() const;
  void HandleResize();
  void Draw();
  void DrawCell(int row, int column, const Cell& cell);
  void DrawNotice();
  short PairOf(const CellStyle& style);
  void TitleFrame();

  KeyDecoder decoder_;
  SCREEN* screen_ = nullptr;
  bool live_ = false;
  bool gone_ = false;  // the terminal hung up: ReadKey gives Ctrl-Esc, to unwind
  bool utf8_ = false;
  bool title_frames_ = false;
  ColourDepth depth_ = ColourDepth::kNone;
  short pairs_[16][8] = {};  // allocated pair + 1; 0 = not yet

  bool too_small_ = false;
  bool have_grid_ = false;
  Grid grid_;        // what the runtime last asked to show
  Cursor cursor_;
  Grid drawn_;       // what stdscr holds
  bool redraw_all_ = true;
  int cursor_shown_ = -1;  // curs_set state last asked for
  long frames_ = 0;
  long titled_frame_ = 0;
  bool type_refused_ = false;  // Start failed on the terminal's type
  std::string cursor_normal_;  // cnorm, for after endwin
};

bool TerminalBackend::Start(std::string* error) {
  if (g_live) {
    *error = "the terminal is already in use by this program";
    return false;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *error = "numbrook needs a terminal: standard input and output must be one";
    return false;
  }
  if (tcgetattr(STDIN_FILENO, &g_saved_modes) != 0) {
    *error = std::string("cannot read the terminal modes: ") + std::strerror(errno);
    return false;
  }
  // The dispositions from before ncurses puts its own handlers in: they
  // come back at Shutdown, so a signal after it acts as it would have.
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], nullptr, &g_previous_actions[i]);
  }
  // Only the character set is the user's: it decides how cells are
  // written. The rest of the locale (numbers, messages, time) the program
  // never uses, and loading it cost eleven more files at every start.
  std::setlocale(LC_CTYPE, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    const char* term = std::getenv("TERM");
    *error = std::string("cannot use the terminal type '") + (term ? term : "") + "'";
    type_refused_ = true;
    return false;
  }
  if (Capability("cup") == nullptr) {
    delscreen(screen_);  // nothing was drawn yet
    screen_ = nullptr;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      sigaction(kSignals[i], &g_previous_actions[i], nullptr);  // ncurses' own
    }
    const char* term = std::getenv("TERM");
    *error = std::string("the terminal type '") + (term ? term : "") + "' cannot place the cursor";
    type_refused_ = true;
    return false;
  }
  live_ = true;
  raw();
  noecho();
  nonl();  // Enter arrives as 0d alone, so Ctrl-J (0a) can be told apart
  keypad(stdscr, FALSE);  // raw bytes: KeyDecoder knows the sequences
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  leaveok(stdscr, TRUE);
  const char* title = std::getenv("NUMBROOK_TEST_TITLE");  // test-only switch
  title_frames_ = title != nullptr && std::strcmp(title, "1") == 0;
  if (!EnvironmentSet("NO_COLOR") && has_colors() && start_color() == OK) {
    depth_ = COLORS >= 16 ? ColourDepth::kSixteen : ColourDepth::kEight;
  }
  // The first refresh enters the alternate screen; hiding the cursor only
  // then keeps the hidden state out of what the terminal saves with the
  // main screen and gives back when the alternate screen ends.
  wrefresh(stdscr);
  curs_set(0);
  cursor_shown_ = 0;
  too_small_ = WindowTooSmall();
  if (too_small_) DrawNotice();
  WriteAll(kKeyModesOn);

  AppendCapability(&cursor_normal_, "cnorm");
  std::string restore(kKeyModesOff);
  AppendCapability(&restore, "sgr0");
  AppendCapability(&restore, "cnorm");
  AppendCapability(&restore, "rmkx");
  AppendCapability(&restore, "rmcup");
  AppendCapability(&restore, "cnorm");  // again: leaving rmcup may restore a hidden one
  g_restore_length = std::min(restore.size(), sizeof g_restore);
  std::memcpy(g_restore, restore.data(), g_restore_length);
  g_live = 1;
  g_live_backend = this;
  static bool at_exit_registered = false;
  if (!at_exit_registered) at_exit_registered = std::atexit(ShutdownAtExit) == 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RestoreOnSignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    bool ignored = g_previous_actions[i].sa_handler == SIG_IGN;
    sigaction(kSignals[i], i < kIgnorableSignals && ignored ? &g_previous_actions[i] : &action,
              nullptr);
  }
  return true;
}

void TerminalBackend::Shutdown() {
  if (!live_) return;
  live_ = false;
  g_live = 0;
  g_live_backend = nullptr;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &g_previous_actions[i], nullptr);
  }
  WriteAll(kKeyModesOff);
  curs_set(1);
  endwin();
  WriteAll(cursor_normal_);
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
  delscreen(screen_);
  screen_ = nullptr;
}

void TerminalBackend::Present(const Grid& grid, const Cursor& cursor) {
  if (!live_) return;
  grid_ = grid;
  cursor_ = cursor;
  have_grid_ = true;
  if (!too_small_) Draw();
}

void TerminalBackend::Draw() {
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = grid_[row][column];
      if (!redraw_all_ && cell == drawn_[row][column]) continue;
      DrawCell(row, column, cell);
    }
  }
  drawn_ = grid_;
  redraw_all_ = false;
  int show = cursor_.visible ? 1 : 0;
  if (show != cursor_shown_) {
    curs_set(show);
    cursor_shown_ = show;
  }
  leaveok(stdscr, cursor_.visible ? FALSE : TRUE);
  if (cursor_.visible) wmove(stdscr, cursor_.row, cursor_.column);
  wrefresh(stdscr);
  ++frames_;
}

void TerminalBackend::DrawCell(int row, int column, const Cell& cell) {
  CellStyle style = StyleOf(cell.attr, depth_);
  attr_t attrs = A_NORMAL;
  if (style.bold) attrs |= A_BOLD;
  if (style.blink) attrs |= A_BLINK;
  if (style.reverse) attrs |= A_REVERSE;
  short pair = PairOf(style);
  std::uint8_t byte = style.blank ? ' ' : cell.ch;
  // The bottom-right cell reports ERR although it is drawn: not a failure.
  if (utf8_) {
    wchar_t text[2] = {static_cast<wchar_t>(cp437::ToUnicode(byte)), L'\0'};
    cchar_t glyph;
    setcchar(&glyph, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, row, column, &glyph);
  } else {
    mvwaddch(stdscr, row, column, FallbackGlyph(byte) | attrs | COLOR_PAIR(pair));
  }
}

// Every colour, light grey on black included, comes from a pair of its own:
// pair 0 is the terminal's default colours, which on a light theme are not
// the PC's, and telling ncurses otherwise (assume_default_colors) gets dark
// text on black there. A terminal with 64 pairs has 63 to give; alloc_pair
// reuses the longest unused one should a screen ever need all 64.
short TerminalBackend::PairOf(const CellStyle& style) {
  if (depth_ == ColourDepth::kNone) return 0;
  short& slot = pairs_[style.foreground][style.background];
  if (slot == 0) {
    int pair = alloc_pair(style.foreground, style.background);
    slot = static_cast<short>(pair > 0 ? pair + 1 : 1);  // none at all: pair 0
  }
  return static_cast<short>(slot - 1);
}

void TerminalBackend::DrawNotice() {
  werase(stdscr);
  std::string notice = "numbrook needs 80x25, this window is " + std::to_string(COLS) + "x" +
                       std::to_string(LINES);
  mvwaddnstr(stdscr, 0, 0, notice.c_str(), COLS);
  if (cursor_shown_ != 0) {
    curs_set(0);
    cursor_shown_ = 0;
  }
  leaveok(stdscr, TRUE);
  wrefresh(stdscr);
  ++frames_;
}

void TerminalBackend::HandleResize() {
  // ncurses has updated LINES and COLS; what was on screen is gone.
  too_small_ = WindowTooSmall();
  if (too_small_) {
    DrawNotice();
    return;
  }
  werase(stdscr);
  redraw_all_ = true;
  if (have_grid_) {
    Draw();
  } else {
    wrefresh(stdscr);
  }
}

bool TerminalBackend::ReadInput(int wait_ms) {
  std::string bytes;
  wtimeout(stdscr, wait_ms);
  while (true) {
    int c = wgetch(stdscr);
    if (c == ERR) break;
    if (c == KEY_RESIZE) {
      HandleResize();
      if (bytes.empty()) return true;  // woken: the caller looks again
      break;
    }
    if (c >= 0 && c <= 0xFF) bytes.push_back(static_cast<char>(c));
    wtimeout(stdscr, 0);  // take the rest of what has arrived
  }
  if (bytes.empty()) {
    if (wait_ms < 0 && TerminalGone()) gone_ = true;
    return false;
  }
  decoder_.Feed(bytes, NowMs());
  return true;
}

bool TerminalBackend::TerminalGone() const {
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) == 1 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void TerminalBackend::TitleFrame() {
  if (!title_frames_ || titled_frame_ == frames_) return;
  titled_frame_ = frames_;
  WriteAll("\x1b]2;frame " + std::to_string(frames_) + "\x07");
}

int TerminalBackend::ReadKey() {
  while (true) {
    if (!live_ || gone_) return keys::kCtrlEsc;
    if (!too_small_) {
      int key = decoder_.Next(NowMs());
      if (key != keys::kNone) return key;
    }
    if (ReadInput(0)) continue;
    TitleFrame();
    int wait = too_small_ ? -1 : decoder_.WaitMs(NowMs());
    ReadInput(wait);
  }
}

int TerminalBackend::PollKey() {
  // A terminal that hung up has nobody typing at it: no key waits. (Only
  // ReadKey, which must give a key, unwinds with Ctrl-Esc; here a phantom
  // Ctrl-Esc would cut the report short before the log is emptied.)
  if (!live_ || gone_) return keys::kNone;
  while (ReadInput(0)) {
  }
  if (too_small_) return keys::kNone;
  int key = decoder_.Next(NowMs());
  // A lone ESC is settled within the escape delay: wait that long for it.
  while (key == keys::kNone) {
    int wait = decoder_.WaitMs(NowMs());
    if (wait < 0) break;
    ReadInput(wait);
    if (too_small_) return keys::kNone;
    key = decoder_.Next(NowMs());
  }
  return key;
}

}  // namespace

std::unique_ptr<Backend> MakeTerminalBackend(std::string* error, bool* cannot_draw) {
  auto backend = std::make_unique<TerminalBackend>();
  if (cannot_draw != nullptr) *cannot_draw = false;
  if (!backend->Start(error)) {
    if (cannot_draw != nullptr) *cannot_draw = backend->TypeRefused();
    return nullptr;
  }
  return backend;
}

}  // namespace numbrook
