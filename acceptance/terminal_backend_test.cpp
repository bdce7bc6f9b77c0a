// The terminal backend end to end: term_probe in tmux, seen and typed at
// as a user would.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "acceptance/programs.h"
#include "acceptance/tmux_session.h"

namespace numbrook::acceptance {
namespace {

constexpr const char* kReady = "term probe:";

class TerminalBackendTest : public ::testing::Test {
 protected:
  // Starts the probe (unless options name another command) and waits for
  // the text given and, when the backend draws, for its first frame to be
  // on the screen whole (the title comes after it).
  std::unique_ptr<TmuxSession> Launch(LaunchOptions options = {}, std::string_view ready = kReady,
                                      bool draws = true) {
    if (options.argv.empty()) options.argv = {kTermProbePath};
    options.environment.push_back("NUMBROOK_TEST_TITLE=1");
    std::string error;
    std::unique_ptr<TmuxSession> session = TmuxSession::Start(options, &error);
    EXPECT_NE(session, nullptr) << error;
    if (session != nullptr) {
      EXPECT_TRUE(session->WaitForText(ready)) << "the probe did not start";
      if (draws) {
        EXPECT_TRUE(session->WaitForTitle("frame 1"));
      }
    }
    return session;
  }

  // The code the probe echoes for the next key, or -1 if none came.
  int NextEcho(TmuxSession& session) {
    std::string mark = "#" + std::to_string(++echoes_) + " ";
    if (!session.WaitForText(mark)) return -1;
    std::string row = session.Rows().at(1);
    return std::atoi(row.c_str() + mark.size());
  }

  long echoes_ = 0;
};

struct KeyCase {
  const char* what;
  std::string send;  // a key name, or the bytes when raw
  bool raw;
  int code;
};

TEST_F(TerminalBackendTest, KeysDecodeToTheirCodes) {
  const KeyCase cases[] = {
      // tmux's own keys, by name.
      {"Escape", "Escape", false, 256},
      {"Enter", "Enter", false, 257},
      {"Up", "Up", false, 262},
      {"Down", "Down", false, 269},
      {"Left", "Left", false, 260},
      {"Right", "Right", false, 261},
      {"Tab", "Tab", false, 258},
      {"BTab", "BTab", false, 259},
      {"BSpace", "BSpace", false, 267},
      {"DC", "DC", false, 266},
      {"IC", "IC", false, 265},
      {"Home", "Home", false, 263},
      {"End", "End", false, 264},
      {"PPage", "PPage", false, 270},
      {"NPage", "NPage", false, 271},
      {"F1", "F1", false, 2049},
      {"C-Enter", "C-Enter", false, 280},
      {"C-j", "C-j", false, 280},
      {"C-g", "C-g", false, 2049},
      // What other terminals send.
      {"xterm modifyOtherKeys Ctrl-Enter", "\x1b[27;5;13~", true, 280},
      {"kitty Ctrl-Enter", "\x1b[13;5u", true, 280},
      {"kitty Ctrl-J", "\x1b[106;5u", true, 280},
      {"kitty Esc", "\x1b[27u", true, 256},
      {"kitty Shift-Tab", "\x1b[9;2u", true, 259},
      {"kitty F1", "\x1b[P", true, 2049},
      {"xterm F1", "\x1bOP", true, 2049},
      {"Linux console F1", "\x1b[[A", true, 2049},
      {"rxvt F1", "\x1b[11~", true, 2049},
      {"xterm Home", "\x1b[H", true, 263},
      {"xterm keypad End", "\x1bOF", true, 264},
      {"xterm keypad Up", "\x1bOA", true, 262},
      {"Backspace 08", "\x08", true, 267},
  };
  std::unique_ptr<TmuxSession> session = Launch();
  ASSERT_NE(session, nullptr);
  for (const KeyCase& c : cases) {
    ASSERT_TRUE(c.raw ? session->SendBytes(c.send) : session->SendKey(c.send)) << c.what;
    EXPECT_EQ(NextEcho(*session), c.code) << c.what;
  }
}

TEST_F(TerminalBackendTest, TypedTextArrivesAsCodePage437) {
  const std::pair<const char*, int> cases[] = {
      {"a", 'a'},         {"\xc3\xa9", 0x82},     {"\xc3\xbc", 0x81},
      {"\xc2\xa3", 0x9C}, {"\xe2\x82\xac", 4094},  // the euro sign has no glyph
  };
  std::unique_ptr<TmuxSession> session = Launch();
  ASSERT_NE(session, nullptr);
  for (auto [text, code] : cases) {
    ASSERT_TRUE(session->SendText(text));
    EXPECT_EQ(NextEcho(*session), code) << text;
  }
}

TEST_F(TerminalBackendTest, UnknownSequencesTypeNothing) {
  std::unique_ptr<TmuxSession> session = Launch();
  ASSERT_NE(session, nullptr);
  for (const char* bytes : {"\x1b[15~", "\x1b[1;5A", "\x1b[<0;3;4M", "\x1bOQ"}) {
    ASSERT_TRUE(session->SendBytes(bytes));
  }
  ASSERT_TRUE(session->SendKey("z"));
  EXPECT_EQ(NextEcho(*session), 'z');
}

// What one cell must show; unset fields are not checked.
struct CellExpectation {
  int row;
  int column;
  const char* text;
  std::optional<int> foreground = {};
  std::optional<int> background = {};
  std::optional<bool> bold = {};
  std::optional<bool> reverse = {};
  std::optional<bool> line_drawing = {};
};

void ExpectCells(TmuxSession& session, std::span<const CellExpectation> cases) {
  std::vector<std::vector<TerminalCell>> cells = session.Cells();
  for (const CellExpectation& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
    ASSERT_LT(c.row, static_cast<int>(cells.size()));
    ASSERT_LT(c.column, static_cast<int>(cells[c.row].size()));
    const TerminalCell& cell = cells[c.row][c.column];
    EXPECT_EQ(cell.text, c.text);
    if (c.foreground) {
      EXPECT_EQ(cell.foreground, *c.foreground);
    }
    if (c.background) {
      EXPECT_EQ(cell.background, *c.background);
    }
    if (c.bold) {
      EXPECT_EQ(cell.bold, *c.bold);
    }
    if (c.reverse) {
      EXPECT_EQ(cell.reverse, *c.reverse);
    }
    if (c.line_drawing) {
      EXPECT_EQ(cell.line_drawing, *c.line_drawing);
    }
  }
}

TEST_F(TerminalBackendTest, BoxGlyphsAndColours) {
  std::unique_ptr<TmuxSession> session = Launch();
  ASSERT_NE(session, nullptr);
  std::vector<std::string> rows = session->Rows();
  ASSERT_EQ(rows.size(), 25u);
  std::string top = "╔";
  for (int i = 0; i < 38; ++i) top += "═";
  top += "╗";
  EXPECT_EQ(rows[3], std::string(10, ' ') + top + std::string(30, ' '));
  EXPECT_EQ(rows[10], std::string(10, ' ') + "║         ☺é£░█α" + std::string(23, ' ') + "║" +
                          std::string(30, ' '));
  EXPECT_EQ(rows[24].substr(70), "bottom end");
  // The PC's own colours from the 256-colour palette: white 231 on cyan
  // 37 for the window, on blue 19 for the highlight, light grey 248 on
  // black 16 outside, cyan on cyan unseen, black on grey 248, white on red
  // 124.
  const CellExpectation cases[] = {
      {3, 10, "╔", 231, 37, false, false},  {3, 49, "╗", 231, 37, false, false},
      {12, 10, "╚", 231, 37, false, false}, {12, 49, "╝", 231, 37, false, false},
      {4, 10, "║", 231, 37, false, false},  {6, 21, "H", 231, 19, false, false},
      {6, 29, " ", 231, 37, false, false},  {8, 20, "s", 37, 37, false, false},
      {0, 0, "t", 248, 16, false, false},   {24, 79, "d", 248, 16, false, false},
      {14, 11, "R", 16, 248, false, false}, {14, 18, "A", 231, 124, false, false},
  };
  ExpectCells(*session, cases);
}

TEST_F(TerminalBackendTest, TerminalPaletteWhenAskedFor) {
  LaunchOptions options;
  options.argv = {kTermProbePath, "--colours=terminal"};
  std::unique_ptr<TmuxSession> session = Launch(options);
  ASSERT_NE(session, nullptr);
  // ANSI numbers: bright white 15 on cyan 6 for the window, on blue 4 for
  // the highlight; light grey 7 on black 0 outside.
  const CellExpectation cases[] = {
      {3, 10, "╔", 15, 6, false, false},  {3, 49, "╗", 15, 6, false, false},
      {12, 10, "╚", 15, 6, false, false}, {12, 49, "╝", 15, 6, false, false},
      {4, 10, "║", 15, 6, false, false},  {6, 21, "H", 15, 4, false, false},
      {6, 29, " ", 15, 6, false, false},  {8, 20, "s", 6, 6, false, false},
      {0, 0, "t", 7, 0, false, false},    {24, 79, "d", 7, 0, false, false},
      {14, 11, "R", 0, 7, false, false},  {14, 18, "A", 15, 1, false, false},
  };
  ExpectCells(*session, cases);
}

TEST_F(TerminalBackendTest, EightColourTerminalShowsBrightAsBold) {
  LaunchOptions options;
  options.environment = {"TERM=xterm"};  // 8 colours, 64 pairs
  std::unique_ptr<TmuxSession> session = Launch(options);
  ASSERT_NE(session, nullptr);
  const CellExpectation cases[] = {
      {3, 10, "╔", 7, 6, true}, {6, 21, "H", 7, 4, true},   {8, 20, "s", 6, 6, false},
      {0, 0, "t", 7, 0, false}, {24, 79, "d", 7, 0, false},
  };
  ExpectCells(*session, cases);
}

TEST_F(TerminalBackendTest, WithoutColourReverseVideoMarksTheHighlight) {
  LaunchOptions options;
  options.environment = {"NO_COLOR=1"};
  std::unique_ptr<TmuxSession> session = Launch(options);
  ASSERT_NE(session, nullptr);
  const CellExpectation cases[] = {
      {6, 21, "H", -1, -1, {}, true},    // white on blue
      {4, 12, " ", -1, -1, {}, false},   // the window
      {0, 0, "t", -1, -1, {}, false},    // the black screen
      {8, 20, " ", -1, -1, {}, false},   // cyan on cyan stays unseen
      {14, 11, "R", -1, -1, {}, true},   // black on grey
      {14, 18, "A", -1, -1, {}, false},  // white on red
  };
  ExpectCells(*session, cases);
}

TEST_F(TerminalBackendTest, CLocaleDrawsBoxesWithTheLineDrawingSet) {
  LaunchOptions options;
  options.environment = {"LANG=C"};
  std::unique_ptr<TmuxSession> session = Launch(options);
  ASSERT_NE(session, nullptr);
  // tmux reports line-drawing cells by their VT100 letters.
  const CellExpectation cases[] = {
      {3, 10, "l", {}, {}, {}, {}, true},   {3, 11, "q", {}, {}, {}, {}, true},
      {3, 49, "k", {}, {}, {}, {}, true},   {4, 10, "x", {}, {}, {}, {}, true},
      {12, 10, "m", {}, {}, {}, {}, true},  {12, 49, "j", {}, {}, {}, {}, true},
      {10, 21, "e", {}, {}, {}, {}, false},  // é: the nearest ASCII letter
  };
  ExpectCells(*session, cases);
  EXPECT_EQ(session->Rows().at(10).substr(20, 6), "oe}h0a");
}

TEST_F(TerminalBackendTest, CursorShowsOnlyWhereAsked) {
  std::unique_ptr<TmuxSession> session = Launch();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->Query("#{cursor_flag}"), "0");
  ASSERT_TRUE(session->SendKey("c"));
  ASSERT_TRUE(session->WaitForTitle("frame 2"));
  EXPECT_EQ(session->Query("#{cursor_flag} #{cursor_x},#{cursor_y}"), "1 30,6");
  ASSERT_TRUE(session->SendKey("c"));
  ASSERT_TRUE(session->WaitForTitle("frame 3"));
  EXPECT_EQ(session->Query("#{cursor_flag}"), "0");
}

TEST_F(TerminalBackendTest, SmallWindowShowsANoticeAndKeepsKeys) {
  LaunchOptions options;
  options.rows = 24;
  std::unique_ptr<TmuxSession> session =
      Launch(options, "numbrook needs 80x25, this window is 80x24");
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(session->SendKey("x"));
  // The key must wait: the notice stays alone on the screen.
  EXPECT_FALSE(session->WaitForText("term probe", milliseconds(200)));
  ASSERT_TRUE(session->Resize(80, 25));
  EXPECT_EQ(NextEcho(*session), 'x');
  EXPECT_TRUE(session->WaitForText(kReady));

  // Larger: the screen at the top-left, the rest clear.
  ASSERT_TRUE(session->Resize(100, 30));
  ASSERT_TRUE(session->SendKey("y"));
  EXPECT_EQ(NextEcho(*session), 'y');
  std::vector<std::string> rows = session->Rows();
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(rows[3].substr(10, 3), "╔");
  // Cells tmux never had written come back as nothing: past the grid,
  // every cell there is must be blank.
  std::vector<std::vector<TerminalCell>> cells = session->Cells();
  ASSERT_EQ(cells.size(), 30u);
  for (int row = 0; row < 30; ++row) {
    for (int column = row < 25 ? 80 : 0; column < static_cast<int>(cells[row].size()); ++column) {
      EXPECT_EQ(cells[row][column].text, " ") << "row " << row << " column " << column;
    }
  }
}

TEST_F(TerminalBackendTest, TitleCountsFramesOnlyWhenTestsAskForIt) {
  std::unique_ptr<TmuxSession> session = Launch();  // switch on, frame 1 seen
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(session->SendKey("a"));
  EXPECT_TRUE(session->WaitForTitle("frame 2"));

  LaunchOptions options;
  options.argv = {kTermProbePath};
  std::string error;
  std::unique_ptr<TmuxSession> plain = TmuxSession::Start(options, &error);
  ASSERT_NE(plain, nullptr) << error;
  ASSERT_TRUE(plain->WaitForText(kReady));
  EXPECT_FALSE(plain->WaitForTitle("frame 1", milliseconds(200)));
}

TEST_F(TerminalBackendTest, RefusesToStartWithoutAUsableTerminal) {
  const struct {
    const char* what;
    const char* script;
    const char* message;
  } cases[] = {
      {"input not a terminal", "exec \"$0\" < /dev/null", "numbrook needs a terminal"},
      {"output not a terminal", "exec \"$0\" > /dev/null", "numbrook needs a terminal"},
      {"no cursor addressing", "TERM=dumb exec \"$0\"", "'dumb' cannot place the cursor"},
      {"unknown terminal type", "TERM=nosuchterm exec \"$0\"", "terminal type 'nosuchterm'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LaunchOptions options;
    options.argv = {"sh", "-c", c.script, kTermProbePath};
    options.keep_pane_after_exit = true;  // else tmux may drop the last output
    std::unique_ptr<TmuxSession> session = Launch(options, c.message, /*draws=*/false);
    ASSERT_NE(session, nullptr);
    ExitStatus status = session->WaitForExit();
    EXPECT_TRUE(status.ended);
    EXPECT_EQ(status.code, 2);
    EXPECT_FALSE(session->Modes().alternate_screen);
  }
}

// Whether a process still runs (a zombie nobody reaps has ended).
bool Running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST_F(TerminalBackendTest, ClosedTerminalEndsTheProgramEvenWithHangupIgnored) {
  LaunchOptions options;
  options.argv = {"sh", "-c", "trap '' HUP; exec \"$0\"", kTermProbePath};
  options.environment = {WithoutLeakCheck()};
  std::unique_ptr<TmuxSession> session = Launch(options);
  ASSERT_NE(session, nullptr);
  int pid = session->ProgramPid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(session->ClosePane());
  auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
  while (Running(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  bool ended = !Running(pid);
  if (!ended) kill(pid, SIGKILL);  // it would spin on the dead terminal
  EXPECT_TRUE(ended);
}

struct EndingCase {
  const char* what;
  std::string key;  // a key name or raw bytes; empty when a signal ends it
  bool raw;
  int signal_number;  // sent when there is no key
  int code;           // expected exit status, or -1
  int signal;         // expected ending signal, or 0
};

const std::vector<EndingCase>& Endings() {
  static const std::vector<EndingCase> cases = {
      {"q", "q", false, 0, 0, 0},
      {"Ctrl-Esc", "C-Escape", false, 0, 3, 0},
      {"Ctrl-X", "C-x", false, 0, 3, 0},
      {"modifyOtherKeys Ctrl-Esc", "\x1b[27;5;27~", true, 0, 3, 0},
      {"SIGTERM", "", false, SIGTERM, -1, SIGTERM},
      {"SIGHUP", "", false, SIGHUP, -1, SIGHUP},
      {"SIGINT", "", false, SIGINT, -1, SIGINT},
      {"SIGSEGV", "", false, SIGSEGV, -1, SIGSEGV},
      // Every other signal whose default ends the process.
      {"SIGQUIT", "", false, SIGQUIT, -1, SIGQUIT},
      {"SIGUSR1", "", false, SIGUSR1, -1, SIGUSR1},
      {"SIGUSR2", "", false, SIGUSR2, -1, SIGUSR2},
      {"SIGALRM", "", false, SIGALRM, -1, SIGALRM},
      {"SIGPIPE", "", false, SIGPIPE, -1, SIGPIPE},
      {"SIGVTALRM", "", false, SIGVTALRM, -1, SIGVTALRM},
      {"SIGPROF", "", false, SIGPROF, -1, SIGPROF},
      {"SIGXCPU", "", false, SIGXCPU, -1, SIGXCPU},
      {"SIGRTMIN", "", false, SIGRTMIN, -1, SIGRTMIN},
  };
  return cases;
}

void End(TmuxSession& session, const EndingCase& c) {
  if (!c.key.empty()) {
    ASSERT_TRUE(c.raw ? session.SendBytes(c.key) : session.SendKey(c.key));
  } else {
    ASSERT_TRUE(session.Signal(c.signal_number));
  }
}

TEST_F(TerminalBackendTest, ExitStatuses) {
  for (const EndingCase& c : Endings()) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TmuxSession> session = Launch();
    ASSERT_NE(session, nullptr);
    End(*session, c);
    ExitStatus status = session->WaitForExit();
    ASSERT_TRUE(status.ended);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.signal, c.signal);
  }
}

TEST_F(TerminalBackendTest, EveryWayOutLeavesNoModesOn) {
  for (const EndingCase& c : Endings()) {
    SCOPED_TRACE(c.what);
    LaunchOptions options;
    options.keep_pane_after_exit = true;
    std::unique_ptr<TmuxSession> session = Launch(options);
    ASSERT_NE(session, nullptr);
    TerminalModes running = session->Modes();
    EXPECT_TRUE(running.alternate_screen);
    EXPECT_FALSE(running.cursor_visible);
    End(*session, c);
    ExitStatus status = session->WaitForExit();
    ASSERT_TRUE(status.ended);
    EXPECT_EQ(status.signal, c.signal);
    TerminalModes left = session->Modes();
    EXPECT_FALSE(left.alternate_screen);
    EXPECT_TRUE(left.cursor_visible);
    EXPECT_FALSE(left.keypad);
    EXPECT_FALSE(left.cursor_keys);
    EXPECT_FALSE(left.mouse);
    EXPECT_FALSE(left.insert);
  }
}

}  // namespace
}  // namespace numbrook::acceptance

namespace numbrook::acceptance {
namespace {

// Under a small file size limit (ulimit -f 1: 1 KiB, less than one full
// frame) the screen is drawn whole, and SIGXFSZ does not end the program.
TEST_F(TerminalBackendTest, FileSizeLimitSignalIsIgnored) {
  LaunchOptions options;
  options.argv = {"sh", "-c", "ulimit -f 1; exec \"$0\"", kTermProbePath};
  std::unique_ptr<TmuxSession> session = Launch(options);
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->WaitForText("bottom end"));
  EXPECT_EQ(session->Rows().at(3).substr(10, 3), "╔");
  ASSERT_TRUE(session->Signal(SIGXFSZ));
  ASSERT_TRUE(session->SendKey("a"));
  EXPECT_EQ(NextEcho(*session), 'a');
  ASSERT_TRUE(session->SendKey("q"));
  ExitStatus status = session->WaitForExit();
  ASSERT_TRUE(status.ended);
  EXPECT_EQ(status.code, 0);
}

// Polls until the terminal's alternate screen is as wanted.
bool WaitForAlternateScreen(TmuxSession& session, bool on) {
  auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
  while (session.Modes().alternate_screen != on) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// Stopped from outside under a shell with job control, the probe gives
// the terminal back to the shell; `fg` brings it back whole.
TEST_F(TerminalBackendTest, StopGivesTheTerminalBackAndContinueDrawsItAll) {
  LaunchOptions options;
  options.argv = {"bash", "--norc", "--noprofile", "-i"};
  options.environment = {"PS1=shell> "};
  std::unique_ptr<TmuxSession> session = Launch(options, "shell>", /*draws=*/false);
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(session->SendText(kTermProbePath));
  ASSERT_TRUE(session->SendKey("Enter"));
  ASSERT_TRUE(session->WaitForTitle("frame 1"));
  // The shell's child is the probe.
  std::ifstream children("/proc/" + std::to_string(session->ProgramPid()) + "/task/" +
                         std::to_string(session->ProgramPid()) + "/children");
  int probe = 0;
  ASSERT_TRUE(children >> probe);
  ASSERT_EQ(kill(probe, SIGTSTP), 0);
  ASSERT_TRUE(WaitForAlternateScreen(*session, false));
  EXPECT_TRUE(session->Modes().cursor_visible);
  ASSERT_TRUE(session->WaitForText("Stopped"));
  ASSERT_TRUE(session->SendText("fg"));
  ASSERT_TRUE(session->SendKey("Enter"));
  ASSERT_TRUE(WaitForAlternateScreen(*session, true));
  ASSERT_TRUE(session->WaitForText("bottom end"));
  EXPECT_FALSE(session->Modes().cursor_visible);
  std::vector<std::string> rows = session->Rows();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[3].substr(10, 3), "╔");
  std::vector<std::vector<TerminalCell>> cells = session->Cells();
  ASSERT_EQ(cells.at(0).size(), 80u);
  EXPECT_EQ(cells[0][79].background, 16);
  EXPECT_EQ(cells[3][10].background, 37);
  ASSERT_TRUE(session->SendKey("a"));
  EXPECT_EQ(NextEcho(*session), 'a');
  ASSERT_TRUE(session->SendKey("q"));
  EXPECT_TRUE(WaitForAlternateScreen(*session, false));
}

TEST_F(TerminalBackendTest, WithoutAnAlternateScreenTheLastScreenIsCleared) {
  const struct {
    const char* what;
    std::vector<std::string> configuration;
    std::vector<std::string> environment;
  } cases[] = {
      {"the terminal has none (tmux told so)", {"set -g alternate-screen off"}, {}},
      {"the terminal type has none", {}, {"TERM=linux"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LaunchOptions options;
    options.keep_pane_after_exit = true;
    options.configuration = c.configuration;
    options.environment = c.environment;
    std::unique_ptr<TmuxSession> session = Launch(options);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->SendKey("q"));
    ExitStatus status = session->WaitForExit();
    ASSERT_TRUE(status.ended);
    for (const std::string& row : session->Rows()) {
      EXPECT_EQ(row.find_first_not_of(' '), std::string::npos) << row;
    }
  }
}

}  // namespace
}  // namespace numbrook::acceptance

namespace numbrook::acceptance {
namespace {

// GNU screen keeps only what fitted a smaller window: after 70x20 and back
// every cell must be drawn again, the top row's black ones included (it
// stayed in the terminal's default colour when the repaint began from
// where ncurses thought the cursor was).
TEST_F(TerminalBackendTest, ResizeInGnuScreenDrawsEveryCellAgain) {
  if (std::system("command -v screen > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "GNU screen is not installed";
  }
  LaunchOptions options;
  options.argv = {"screen", "-c", "/dev/null", kTermProbePath};
  std::unique_ptr<TmuxSession> session = Launch(options, "bottom end", /*draws=*/false);
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(session->Resize(70, 20));
  ASSERT_TRUE(session->WaitForText("numbrook needs 80x25"));
  ASSERT_TRUE(session->Resize(80, 25));
  ASSERT_TRUE(session->WaitForText("bottom end"));
  auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
  TerminalCell corner;
  while (std::chrono::steady_clock::now() < deadline) {
    corner = session->CellAt(0, 79);
    if (corner.background == 0) break;
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_EQ(corner.background, 0) << "the top row's last cell was not drawn again";
  EXPECT_EQ(session->CellAt(3, 10).text, "╔");
  ASSERT_TRUE(session->SendKey("q"));
}

}  // namespace
}  // namespace numbrook::acceptance
