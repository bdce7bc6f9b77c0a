// The ncursesw terminal backend (see terminal_backend.h): setting the
// terminal up and back, and drawing on it. The only file that includes
// <curses.h>; the frame writer, the signals and the key reader it uses
// know nothing of ncurses.
#include "services/term/terminal_backend.h"

#include <langinfo.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "services/cells/cp437.h"
#include "services/cells/keys.h"
#include "services/platform/ending.h"
#include "services/term/cell_style.h"
#include "services/term/frame_writer.h"
#include "services/term/key_reader.h"
#include "services/term/terminal_signals.h"

// Last, so that its macros (OK, ERR, move, clear...) cannot reach the
// headers above.
#include <curses.h>

namespace numbrook {
namespace {

// Keyboard modes: kitty's protocol (flag 1, disambiguate) pushed on its
// stack, and xterm's modifyOtherKeys level 2 (level 1 sends Ctrl-Esc as a
// plain Esc; level 2 sends it, and every key with a modifier, as
// CSI 27;mod;code~, which the decoder reads). Terminals ignore what they
// lack. Leaving pops kitty's stack and gives modifyOtherKeys back to the
// terminal's own setting.
constexpr std::string_view kKeyModesOn = "\x1b[>1u\x1b[>4;2m";
constexpr std::string_view kKeyModesOff = "\x1b[<u\x1b[>4m";

Backend* g_live_backend = nullptr;

void ShutdownAtExit() {
  if (g_live_backend != nullptr) g_live_backend->Shutdown();
}

// A terminfo string capability of the terminal, or null when it has none.
const char* Capability(const char* name) {
  const char* value = tigetstr(name);
  // terminfo's own mark for "not a string capability" is (char*)-1.
  return value == reinterpret_cast<const char*>(-1)  // NOLINT(performance-no-int-to-ptr)
             ? nullptr
             : value;
}

void AppendCapability(std::string* out, const char* name) {
  if (const char* value = Capability(name)) out->append(value);
}

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The line-drawing character for a box-drawing glyph's lines, or 0 when
// they are none of the box's (the A_ALTCHARSET bit is set in every one).
chtype LineGlyph(std::uint8_t lines) {
  using namespace cp437;
  switch (lines) {
    case kLineUp | kLineDown:
      return ACS_VLINE;
    case kLineLeft | kLineRight:
      return ACS_HLINE;
    case kLineDown | kLineRight:
      return ACS_ULCORNER;
    case kLineDown | kLineLeft:
      return ACS_URCORNER;
    case kLineUp | kLineRight:
      return ACS_LLCORNER;
    case kLineUp | kLineLeft:
      return ACS_LRCORNER;
    case kLineUp | kLineDown | kLineRight:
      return ACS_LTEE;
    case kLineUp | kLineDown | kLineLeft:
      return ACS_RTEE;
    case kLineLeft | kLineRight | kLineDown:
      return ACS_TTEE;
    case kLineLeft | kLineRight | kLineUp:
      return ACS_BTEE;
    case kLineUp | kLineDown | kLineLeft | kLineRight:
      return ACS_PLUS;
    default:
      return 0;
  }
}

// The line-drawing character for a glyph when the locale cannot show it.
chtype FallbackGlyph(std::uint8_t byte) {
  if (chtype line = LineGlyph(cp437::kCp437[byte].lines)) return line;
  switch (byte) {
    case 0xB0:
      return ACS_BOARD;
    case 0xB1:
    case 0xB2:
      return ACS_CKBOARD;
    case 0xDB:
      return ACS_BLOCK;
    case 0xF8:
      return ACS_DEGREE;
    case 0xF1:
      return ACS_PLMINUS;
    case 0xF2:
      return ACS_GEQUAL;
    case 0xF3:
      return ACS_LEQUAL;
    case 0xE3:
      return ACS_PI;
    case 0x9C:
      return ACS_STERLING;
    case 0x04:
      return ACS_DIAMOND;
    case 0x07:
    case 0xF9:
    case 0xFA:
      return ACS_BULLET;
    case 0x18:
    case 0x1E:
      return ACS_UARROW;
    case 0x19:
    case 0x1F:
      return ACS_DARROW;
    case 0x1A:
    case 0x10:
      return ACS_RARROW;
    case 0x1B:
    case 0x11:
      return ACS_LARROW;
    default:
      return static_cast<chtype>(static_cast<unsigned char>(cp437::ToAscii(byte)));
  }
}

// Which bytes' glyphs take one column in the user's locale.
void NoteNarrowGlyphs(bool (&narrow)[256]) {
  for (int byte = 0; byte < 256; ++byte) {
    auto glyph = static_cast<wchar_t>(cp437::ToUnicode(static_cast<std::uint8_t>(byte)));
    narrow[byte] = wcwidth(glyph) == 1;
  }
}

class TerminalBackend : public Backend {
 public:
  explicit TerminalBackend(TerminalColours colours) : colours_(colours) {}
  ~TerminalBackend() override { Shutdown(); }

  bool Start(std::string* error);
  bool TypeRefused() const { return type_refused_; }
  void Present(const Grid& grid, const Cursor& cursor) override;
  int ReadKey() override;
  int PollKey() override;
  void Shutdown() override;

 private:
  // Start's steps once ncurses has the terminal.
  void RefuseType(std::string* error);
  void SetModes();
  void ChooseColours();
  void NoteCapabilities();
  std::string RestoreString() const;

  bool WindowTooSmall() const { return LINES < kScreenRows || COLS < kScreenColumns; }
  // Reads what the terminal has sent, waiting at most wait_ms (-1: until
  // something comes). True when bytes came or the window was set anew (a
  // change of size, a return from a stop): the caller looks again.
  bool ReadInput(int wait_ms);
  // Acts on what the signal handlers noted; true when there was anything.
  bool TakeNotes();
  void HandleResize();
  void Resume();
  // Runs draw with ncurses' output gathered, then sends it in one write.
  template <typename Draw>
  void Frame(Draw draw);
  void Draw();
  void DrawRow(int row);  // the row's changed cells (every cell: redraw_all_)
  void DrawCell(int row, int column, const Cell& cell);
  // Puts the cursor at the top-left by an absolute move when its place is
  // not known, so ncurses knows it again.
  void FindCursor();
  void DrawNotice();
  // A cell as ncurses holds it, in a UTF-8 locale.
  const cchar_t& GlyphOf(const Cell& cell);
  // The colour pair of a cell's PC colours, allocated the first time.
  short PairOf(std::uint8_t attr, const CellStyle& style);
  void TitleFrame();

  KeyReader keys_;
  SCREEN* screen_ = nullptr;
  FrameWriter writer_;
  bool live_ = false;
  bool utf8_ = false;
  bool narrow_[256] = {};  // the byte's glyph takes one column in this locale
  cchar_t glyph_;          // GlyphOf's last answer, for glyph_cell_
  Cell glyph_cell_;
  bool have_glyph_ = false;
  bool title_frames_ = false;
  ColourDepth depth_ = ColourDepth::kNone;
  short pairs_[16][8] = {};  // by PC foreground and background: allocated pair + 1; 0 = not yet
  TerminalColours colours_ = TerminalColours::kPc;

  bool too_small_ = false;
  bool have_grid_ = false;
  Grid grid_;  // what the runtime last asked to show
  Cursor cursor_;
  Grid drawn_;  // what stdscr holds
  bool redraw_all_ = true;
  bool cursor_lost_ = false;
  int cursor_shown_ = -1;  // curs_set state last asked for
  long frames_ = 0;
  long titled_frame_ = 0;
  bool type_refused_ = false;      // Start failed on the terminal's type
  std::string cursor_normal_;      // cnorm, for after endwin
  std::string cursor_hidden_;      // civis
  std::string enter_;              // smcup and the keyboard modes, for a return from a stop
  std::string clear_;              // clear, for leaving a terminal without an alternate screen
  bool alternate_screen_ = false;  // the terminal type has one to leave (rmcup)
};

bool TerminalBackend::Start(std::string* error) {
  if (TerminalClaimed()) {
    *error = "the terminal is already in use by this program";
    return false;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *error = "numbrook needs a terminal: standard input and output must be one";
    return false;
  }
  if (!SaveTerminalModes()) {
    *error = std::string("cannot read the terminal modes: ") + std::strerror(errno);
    return false;
  }
  // The dispositions from before ncurses puts its own handlers in: they
  // come back at Shutdown, so a signal after it acts as it would have.
  SaveDispositions();
  // ncurses gets a descriptor of its own for the terminal, so that a frame
  // goes out in one write.
  if (!writer_.Open()) {
    *error = std::string("cannot use the terminal: ") + std::strerror(errno);
    return false;
  }
  // Only the character set is the user's: it decides how cells are
  // written. The rest of the locale (numbers, messages, time) the program
  // never uses, and loading it cost eleven more files at every start.
  std::setlocale(LC_CTYPE, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  NoteNarrowGlyphs(narrow_);
  screen_ = newterm(nullptr, writer_.Output(), stdin);
  if (screen_ == nullptr || Capability("cup") == nullptr) {
    RefuseType(error);
    return false;
  }
  live_ = true;
  SetModes();
  const char* title = std::getenv("NUMBROOK_TEST_TITLE");  // test-only switch
  title_frames_ = title != nullptr && std::strcmp(title, "1") == 0;
  ChooseColours();
  NoteCapabilities();
  // newterm has entered the alternate screen: hidden only now, the cursor
  // stays visible in what the terminal keeps of the main screen. The first
  // frame clears the screen (a refresh of the blank window here costs a pass).
  Frame([this] {
    curs_set(0);
    cursor_shown_ = 0;
  });
  too_small_ = WindowTooSmall();
  if (too_small_) DrawNotice();
  WriteToTerminal(kKeyModesOn);
  g_live_backend = this;
  static bool at_exit_registered = false;
  if (!at_exit_registered) at_exit_registered = std::atexit(ShutdownAtExit) == 0;
  // A change of window size and a return from a stop are noted by their
  // handlers, which also wake the reader: a note that comes just before
  // the wait, or to another thread (the speech thread starts before the
  // terminal), still wakes it.
  ClaimTerminal(RestoreString());
  return true;
}

void TerminalBackend::RefuseType(std::string* error) {
  const char* term = std::getenv("TERM");
  type_refused_ = true;
  if (screen_ == nullptr) {
    *error = std::string("cannot use the terminal type '") + (term ? term : "") + "'";
  } else {
    *error = std::string("the terminal type '") + (term ? term : "") + "' cannot place the cursor";
    delscreen(screen_);  // nothing was drawn yet
    screen_ = nullptr;
    RestoreSavedModes();
    PutBackDispositions();  // ncurses' own
  }
  writer_.Close();
}

void TerminalBackend::SetModes() {
  raw();
  noecho();
  nonl();                 // Enter arrives as 0d alone, so Ctrl-J (0a) can be told apart
  keypad(stdscr, FALSE);  // raw bytes: KeyDecoder knows the sequences
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  leaveok(stdscr, TRUE);
  typeahead(-1);  // a frame is drawn whole, keys waiting or not
}

void TerminalBackend::ChooseColours() {
  if (!EnvironmentSet("NO_COLOR") && has_colors() && start_color() == OK) {
    depth_ = DepthOfColours(COLORS, colours_ == TerminalColours::kPc);
  }
}

void TerminalBackend::NoteCapabilities() {
  AppendCapability(&cursor_normal_, "cnorm");
  AppendCapability(&cursor_hidden_, "civis");
  AppendCapability(&clear_, "clear");
  alternate_screen_ = Capability("rmcup") != nullptr;
  AppendCapability(&enter_, "smcup");
  enter_.append(kKeyModesOn);
}

std::string TerminalBackend::RestoreString() const {
  // Cleared before it is left: a terminal that has no alternate screen
  // (the Linux console, GNU screen as it comes) would otherwise keep the
  // last screen above the shell's prompt.
  std::string restore(kKeyModesOff);
  AppendCapability(&restore, "sgr0");
  AppendCapability(&restore, "cnorm");
  AppendCapability(&restore, "rmkx");
  restore.append(clear_);
  AppendCapability(&restore, "rmcup");
  AppendCapability(&restore, "cnorm");  // again: leaving rmcup may restore a hidden one
  return restore;
}

void TerminalBackend::Shutdown() {
  if (!live_) return;
  live_ = false;
  g_live_backend = nullptr;
  ReleaseTerminal();
  // Whatever the C library still holds for the terminal (ncurses writes a
  // few things through stdout) goes while the program's screen is up:
  // after rmcup nothing but what restores the terminal.
  std::fflush(stdout);
  WriteToTerminal(kKeyModesOff);
  // Cleared before it is left (see RestoreString); a terminal type that
  // has no alternate screen to leave is cleared after endwin, which moves
  // the cursor to the bottom line, so the shell's prompt comes at the top.
  if (alternate_screen_) WriteToTerminal(clear_);
  curs_set(1);
  endwin();
  if (!alternate_screen_) WriteToTerminal(clear_);
  WriteToTerminal(cursor_normal_);
  RestoreSavedModes();
  delscreen(screen_);
  screen_ = nullptr;
  writer_.Close();
}

template <typename DrawFunction>
void TerminalBackend::Frame(DrawFunction draw) {
  if (!writer_.Begin(static_cast<long>(LINES) * COLS)) {
    draw();  // straight to the terminal, in ncurses' own writes
    return;
  }
  draw();
  // A stop that came while the frame was made has given the terminal back
  // to the shell: the frame would land there. The return draws it all.
  writer_.End(!ResumeNoted());
}

void TerminalBackend::Present(const Grid& grid, const Cursor& cursor) {
  if (!live_) return;
  TakeNotes();
  grid_ = grid;
  cursor_ = cursor;
  have_grid_ = true;
  if (!too_small_) Draw();
}

void TerminalBackend::Draw() {
  Frame([this] {
    FindCursor();
    for (int row = 0; row < kScreenRows; ++row) DrawRow(row);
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
  });
  ++frames_;
}

void TerminalBackend::DrawRow(int row) {
  int column = 0;
  while (column < kScreenColumns) {
    const Cell& cell = grid_[row][column];
    if (!redraw_all_ && cell == drawn_[row][column]) {
      ++column;
      continue;
    }
    if (!utf8_ || !narrow_[cell.ch]) {
      DrawCell(row, column, cell);
      ++column;
      continue;
    }
    // A run of changed cells goes into the window in one call, as wadd_wch
    // would have put them one by one (every glyph in it one column wide, so
    // nothing wraps or joins).
    int first = column;
    cchar_t run[kScreenColumns];
    while (column < kScreenColumns) {
      const Cell& next = grid_[row][column];
      if ((!redraw_all_ && next == drawn_[row][column]) || !narrow_[next.ch]) break;
      run[column - first] = GlyphOf(next);
      ++column;
    }
    mvwadd_wchnstr(stdscr, row, first, run, column - first);
  }
}

void TerminalBackend::FindCursor() {
  if (!cursor_lost_) return;
  cursor_lost_ = false;
  // mvcur from an unknown place sets ncurses' belief, but writes its move
  // through the C library's stdout, not ncurses' own output: held there, it
  // would go out at exit, after the alternate screen is left, and put the
  // shell's prompt at the top-left. So what it wrote, and only that (the
  // stream is flushed first), is dropped, and the move goes first in the
  // frame, which a stop drops with it.
  std::fflush(stdout);
  mvcur(-1, -1, 0, 0);
  __fpurge(stdout);
  if (const char* home = Capability("cup")) writer_.Prefix(tiparm(home, 0, 0));
}

const cchar_t& TerminalBackend::GlyphOf(const Cell& cell) {
  // Neighbouring cells are mostly alike (a row of blanks, a frame's edge).
  if (have_glyph_ && cell == glyph_cell_) return glyph_;
  CellStyle style = StyleOf(cell.attr, depth_);
  attr_t attrs = A_NORMAL;
  if (style.bold) attrs |= A_BOLD;
  if (style.blink) attrs |= A_BLINK;
  if (style.reverse) attrs |= A_REVERSE;
  short pair = PairOf(cell.attr, style);
  std::uint8_t byte = style.blank ? ' ' : cell.ch;
  wchar_t text[2] = {static_cast<wchar_t>(cp437::ToUnicode(byte)), L'\0'};
  setcchar(&glyph_, text, attrs, pair, nullptr);
  glyph_cell_ = cell;
  have_glyph_ = true;
  return glyph_;
}

void TerminalBackend::DrawCell(int row, int column, const Cell& cell) {
  // The bottom-right cell reports ERR although it is drawn: not a failure.
  if (utf8_) {
    mvwadd_wch(stdscr, row, column, &GlyphOf(cell));
  } else {
    CellStyle style = StyleOf(cell.attr, depth_);
    attr_t attrs = A_NORMAL;
    if (style.bold) attrs |= A_BOLD;
    if (style.blink) attrs |= A_BLINK;
    if (style.reverse) attrs |= A_REVERSE;
    short pair = PairOf(cell.attr, style);
    std::uint8_t byte = style.blank ? ' ' : cell.ch;
    mvwaddch(stdscr, row, column, FallbackGlyph(byte) | attrs | COLOR_PAIR(pair));
  }
}

// Every colour, light grey on black included, comes from a pair of its own:
// pair 0 is the terminal's default colours, which on a light theme are not
// the PC's, and telling ncurses otherwise (assume_default_colors) gets dark
// text on black there. A terminal with 64 pairs has 63 to give; alloc_pair
// reuses the longest unused one should a screen ever need all 64.
short TerminalBackend::PairOf(std::uint8_t attr, const CellStyle& style) {
  if (depth_ == ColourDepth::kNone) return 0;
  short& slot = pairs_[attr & 0x0F][(attr >> 4) & 0x07];
  if (slot == 0) {
    int pair = alloc_pair(style.foreground, style.background);
    slot = static_cast<short>(pair > 0 ? pair + 1 : 1);  // none at all: pair 0
  }
  return static_cast<short>(slot - 1);
}

void TerminalBackend::DrawNotice() {
  Frame([this] {
    FindCursor();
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
  });
  ++frames_;
}

void TerminalBackend::HandleResize() {
  struct winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  too_small_ = WindowTooSmall();
  // What the terminal shows now is not known (GNU screen keeps only what
  // fitted the smaller window): every cell is drawn again, not only those
  // ncurses thinks have changed.
  clearok(curscr, TRUE);
  // Nor is the cursor where ncurses thinks: a repaint that starts from
  // there leaves the top row unpainted (GNU screen again).
  cursor_lost_ = true;
  if (too_small_) {
    DrawNotice();
    return;
  }
  werase(stdscr);
  redraw_all_ = true;
  if (have_grid_) {
    Draw();
  } else {
    Frame([this] {
      FindCursor();
      wrefresh(stdscr);
    });
  }
}

void TerminalBackend::Resume() {
  // The shell had the terminal: its modes, the alternate screen, the
  // keyboard modes, the cursor and every cell are set again.
  RestoreProgramModes();
  std::string enter = enter_;
  enter.append(cursor_shown_ == 1 ? cursor_normal_ : cursor_hidden_);
  WriteToTerminal(enter);
  Frame([] { vidattr(A_NORMAL); });  // the terminal's attributes were reset
  HandleResize();
}

bool TerminalBackend::TakeNotes() {
  bool noted = false;
  if (TakeResumeNote()) {
    Resume();
    noted = true;
  }
  if (TakeResizeNote()) {
    HandleResize();
    noted = true;
  }
  return noted;
}

bool TerminalBackend::ReadInput(int wait_ms) {
  return keys_.Read(wait_ms, [this] { return TakeNotes(); });
}

void TerminalBackend::TitleFrame() {
  if (!title_frames_ || titled_frame_ == frames_) return;
  titled_frame_ = frames_;
  WriteToTerminal("\x1b]2;frame " + std::to_string(frames_) + "\x07");
}

int TerminalBackend::ReadKey() {
  while (true) {
    // An end asked for by a signal is the caller's to carry out.
    if (!live_ || keys_.Gone() || EndRequested() != 0) return keys::kCtrlEsc;
    if (!too_small_) {
      int key = keys_.Next();
      if (key != keys::kNone) return key;
    }
    if (ReadInput(0)) continue;
    TitleFrame();
    int wait = too_small_ ? -1 : keys_.WaitMs();
    ReadInput(wait);
  }
}

int TerminalBackend::PollKey() {
  // A terminal that hung up has nobody typing at it: no key waits. (Only
  // ReadKey, which must give a key, unwinds with Ctrl-Esc; here a phantom
  // Ctrl-Esc would cut the report short before the log is emptied.)
  if (!live_ || keys_.Gone()) return keys::kNone;
  while (ReadInput(0)) {
  }
  if (too_small_) return keys::kNone;
  int key = keys_.Next();
  // A lone ESC is settled within the escape delay: wait that long for it.
  while (key == keys::kNone) {
    int wait = keys_.WaitMs();
    if (wait < 0) break;
    ReadInput(wait);
    if (too_small_) return keys::kNone;
    key = keys_.Next();
  }
  return key;
}

}  // namespace

std::unique_ptr<Backend> MakeTerminalBackend(std::string* error, bool* cannot_draw,
                                             TerminalColours colours) {
  auto backend = std::make_unique<TerminalBackend>(colours);
  if (cannot_draw != nullptr) *cannot_draw = false;
  if (!backend->Start(error)) {
    if (cannot_draw != nullptr) *cannot_draw = backend->TypeRefused();
    return nullptr;
  }
  return backend;
}

}  // namespace numbrook
