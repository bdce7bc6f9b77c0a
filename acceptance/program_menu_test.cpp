// The real program's start: the answer log it opens, creates or cannot
// open, and the main menu with every key that moves in it or ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "acceptance/program_driver.h"

namespace numbrook::acceptance {
namespace {

// Screen rows of the two menu items and the column they start in.
constexpr int kItemRows[] = {10, 12};
// The first item has 28 characters, so it fills columns 27 to 54. Highlighted looks at this first
// cell alone.
constexpr int kItemColumn = 27;
constexpr const char* kItemTexts[] = {"Request and Do Math Problems", "Quit"};

// Which item is highlighted: 1 or 2, 0 for none or both.
int Highlighted(const Screen& s) {
  // A second blue item resets the answer to 0, so a screen with both items lit matches neither 1
  // nor 2.
  int found = 0;
  for (int item = 0; item < 2; ++item) {
    if (s.Cell(kItemRows[item], kItemColumn).background == kBlue) {
      if (found != 0) return 0;
      found = item + 1;
    }
  }
  return found;
}

// To be called once the program has ended; before that, the modes read would be those the program
// set for itself. The checks do not stop at the first failure, so one run names every mode left
// wrong.
void ExpectTerminalRestored(TmuxSession& session) {
  TerminalModes left = session.Modes();
  EXPECT_FALSE(left.alternate_screen);
  EXPECT_TRUE(left.cursor_visible);
  EXPECT_FALSE(left.keypad);
  EXPECT_FALSE(left.cursor_keys);
  EXPECT_FALSE(left.mouse);
  EXPECT_FALSE(left.insert);
}

// Each test gets a new fixture and so an empty folder of its own. Programs started one after
// another in dir_ find the files the earlier ones left, which the tests of the key file, the lock
// and the read-only log build on.
class ProgramMenuTest : public ::testing::Test {
 protected:
  // Starts the program in dir and waits for the main menu.
  std::unique_ptr<ProgramRun> StartAtMenu(const TempDir& dir) {
    auto run = std::make_unique<ProgramRun>(dir, 1);
    EXPECT_TRUE(run->started()) << run->error();
    // A function that returns a value cannot use ASSERT, so the failure is recorded above and null
    // tells the caller to stop.
    if (!run->started()) return nullptr;
    // A menu that never shows is recorded as a failure, but the run is still returned: null means
    // only that the program did not start.
    EXPECT_TRUE(run->WaitFor([](const Screen& s) { return OnMainMenu(s) && Highlighted(s) == 1; }))
        << run->last().Dump();
    return run;
  }

  TempDir dir_;
};

TEST_F(ProgramMenuTest, MenuWindowColoursAndNoCursor) {
  std::unique_ptr<ProgramRun> run = StartAtMenu(dir_);
  ASSERT_NE(run, nullptr);
  Screen s = run->last();
  struct {
    const char* what;
    int row, column;
    const char* text;
    int foreground, background;
  } cases[] = {
      {"frame top left", 2, 15, "╔", kWhite, kCyan},
      {"frame bottom right", 24, 63, "╝", kWhite, kCyan},
      {"title", 4, 30, "Q", kWhite, kCyan},
      {"inner box", 8, 23, "┌", kWhite, kCyan},
      {"help line", 14, 27, "F", kWhite, kCyan},
      {"item 1, highlighted", 10, 27, "R", kWhite, kBlue},
      {"item 1, last letter", 10, 54, "s", kWhite, kBlue},
      {"item 2", 12, 27, "Q", kWhite, kCyan},
      {"outside the window", 1, 1, " ", kLightGrey, kBlack},
      {"row 25", 25, 40, " ", kLightGrey, kBlack},
  };
  for (const auto& c : cases) {
    TerminalCell cell = s.Cell(c.row, c.column);
    EXPECT_EQ(cell.text, c.text) << c.what;
    EXPECT_EQ(cell.foreground, c.foreground) << c.what;
    EXPECT_EQ(cell.background, c.background) << c.what;
  }
  for (int item = 0; item < 2; ++item) {
    // 28 is the length of the longer item; for "Quit" the blanks after it are trimmed away.
    EXPECT_EQ(s.Trimmed(kItemRows[item], kItemColumn, 28), kItemTexts[item]);
  }
  // tmux reports 0 here while the cursor is hidden.
  EXPECT_EQ(run->session().Query("#{cursor_flag}"), "0");
}

// The main menu's colours as sent in each mode: the PC's own values by
// default, the terminal's palette when asked (by the variable, as a
// teacher would set it once), none with NO_COLOR, where reverse video
// marks the highlight.
TEST_F(ProgramMenuTest, MenuColoursInEachMode) {
  struct Cells {
    // Colour numbers as tmux reads them from the cells; -1 is a cell that was given no colour.
    int window_fg, window_bg, highlight_bg, outside_fg, outside_bg;
  };
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    Cells want;
  } modes[] = {
      {"the PC's colours", {}, {}, {231, 37, 19, 248, 16}},
      {"the terminal's palette", {}, {"NUMBROOK_COLOURS=terminal"}, {15, 6, 4, 7, 0}},
      {"the option over the variable",
       {"--colours=pc"},
       {"NUMBROOK_COLOURS=terminal"},
       {231, 37, 19, 248, 16}},
      {"NO_COLOR", {}, {"NO_COLOR=1"}, {-1, -1, -1, -1, -1}},
  };
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.what);
    // Declared before the run, so the folder outlives the program that has its files open.
    TempDir dir;
    RunOptions run_options;
    run_options.extra_args = mode.args;
    run_options.environment = mode.environment;
    ProgramRun run(dir, 1, run_options);
    ASSERT_TRUE(run.started()) << run.error();
    // Waits for the menu alone: Highlighted looks for a blue background, which a program under
    // NO_COLOR does not send.
    ASSERT_TRUE(run.WaitFor([](const Screen& s) { return OnMainMenu(s); }));
    const Screen& s = run.last();
    EXPECT_EQ(s.Cell(2, 15).foreground, mode.want.window_fg);
    EXPECT_EQ(s.Cell(2, 15).background, mode.want.window_bg);
    EXPECT_EQ(s.Cell(4, 30).foreground, mode.want.window_fg);
    EXPECT_EQ(s.Cell(10, 27).background, mode.want.highlight_bg);
    // Reverse video is expected exactly where the highlight has no colour: not for 19 or 4, but
    // for -1.
    EXPECT_EQ(s.Cell(10, 27).reverse, mode.want.highlight_bg == -1);
    EXPECT_EQ(s.Cell(12, 27).reverse, false);
    EXPECT_EQ(s.Cell(1, 1).foreground, mode.want.outside_fg);
    EXPECT_EQ(s.Cell(1, 1).background, mode.want.outside_bg);
  }
}

// Each step's keys, then the item the highlight must be on.
TEST_F(ProgramMenuTest, KeysMoveTheHighlight) {
  std::unique_ptr<ProgramRun> run = StartAtMenu(dir_);
  ASSERT_NE(run, nullptr);
  // The steps share one program, and each starts on the item where the one before ended, so their
  // order matters. "Q", "Q" must stay on item 2: a letter only moves the highlight and does not
  // choose Quit. Down comes singly, from item 1, because a second one would end the program.
  const struct {
    std::vector<std::string_view> keys;
    int item;
  } steps[] = {
      {{"Up", "Up"}, 1}, {{"Q"}, 2}, {{"R"}, 1},      {{"q"}, 2},   {{"Up"}, 1},
      {{"Down"}, 2},     {{"r"}, 1}, {{"Q", "Q"}, 2}, {{"Tab"}, 1},
  };
  for (const auto& step : steps) {
    std::string what;
    // Names the step in a failure message, such as "Up Up ".
    for (std::string_view key : step.keys) what += std::string(key) + " ";
    for (std::string_view key : step.keys) ASSERT_TRUE(run->Key(key)) << what;
    // Help opened and closed again shows that the keys before it were
    // taken, whether or not they changed the screen.
    ASSERT_TRUE(run->Key("F1"));
    ASSERT_TRUE(run->WaitFor([](const Screen& s) { return s.Contains("Help: AUTHOR"); })) << what;
    ASSERT_TRUE(run->Key("Escape"));
    EXPECT_TRUE(run->WaitFor([&](const Screen& s) {
      return OnMainMenu(s) && Highlighted(s) == step.item;
    })) << what
        << "\n"
        << run->last().Dump();
  }
}

TEST_F(ProgramMenuTest, HelpReturnsToTheSameMenu) {
  std::unique_ptr<ProgramRun> run = StartAtMenu(dir_);
  ASSERT_NE(run, nullptr);
  for (std::string_view key : {"F1", "C-g"}) {
    // Taken anew for each key, because the whole screen is compared afterwards: every cell must
    // come back as it was, not just the menu's text.
    Screen before = run->Capture();
    ASSERT_TRUE(run->Key(key));
    ASSERT_TRUE(run->WaitFor([](const Screen& s) { return s.Contains("Help: AUTHOR"); }))
        << key << "\n"
        << run->last().Dump();
    // Help has to replace the menu; if the menu still counted as shown, the wait after Escape
    // could succeed at once.
    EXPECT_FALSE(OnMainMenu(run->last())) << key;
    ASSERT_TRUE(run->Key("Escape"));
    EXPECT_TRUE(run->WaitFor([&](const Screen& s) { return s == before; })) << key << "\n"
                                                                            << run->last().Dump();
  }
  // Still the menu, not ended by the Esc that closed the help.
  ASSERT_TRUE(run->Key("Q"));
  EXPECT_TRUE(run->WaitFor([](const Screen& s) { return Highlighted(s) == 2; }));
}

// One way to end the program and the status it must leave. An end by signal has no exit code and
// is expected as -1 with the signal's number; an end by key has signal 0.
struct Ending {
  const char* what;
  std::vector<std::string_view> keys;  // none: SIGTERM ends it
  int code;
  int signal;
};

// Each ending starts a new program in a new folder, so none depends on the one before. Ctrl-Enter
// and Ctrl-J first need Down, since on item 1 they would open the request screen; the second Down
// in "Down, Down" leaves from the last item.
TEST_F(ProgramMenuTest, EveryWayOutEndsAndRestoresTheTerminal) {
  const Ending endings[] = {
      {"Esc", {"Escape"}, 0, 0},
      {"Down, Down", {"Down", "Down"}, 0, 0},
      {"Down, Ctrl-Enter", {"Down", "C-Enter"}, 0, 0},
      {"Down, Ctrl-J", {"Down", "C-j"}, 0, 0},
      {"Ctrl-Esc", {"C-Escape"}, 0, 0},
      {"Ctrl-X", {"C-x"}, 0, 0},
      {"SIGTERM", {}, -1, SIGTERM},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    TempDir dir;
    std::unique_ptr<ProgramRun> run = StartAtMenu(dir);
    ASSERT_NE(run, nullptr);
    // With the signal sent, the loop over the keys has nothing to do.
    if (ending.keys.empty()) {
      ASSERT_TRUE(run->session().Signal(SIGTERM));
    }
    for (std::string_view key : ending.keys) ASSERT_TRUE(run->Key(key));
    ExitStatus status = run->session().WaitForExit();
    // Without an end there is no code or signal to compare, and the program would still hold the
    // terminal.
    ASSERT_TRUE(status.ended);
    EXPECT_EQ(status.code, ending.code);
    // SIGTERM must still be what the program dies of, even though it puts the terminal back first:
    // a plain exit after the cleanup would fail here.
    EXPECT_EQ(status.signal, ending.signal);
    ExpectTerminalRestored(run->session());
  }
}

// Ctrl-Enter on item 1 does what Enter does: the request screen opens.
TEST_F(ProgramMenuTest, CtrlEnterChoosesTheHighlightedItem) {
  std::unique_ptr<ProgramRun> run = StartAtMenu(dir_);
  ASSERT_NE(run, nullptr);
  ASSERT_TRUE(run->Key("C-Enter"));
  EXPECT_TRUE(run->WaitFor(OnRequestScreen)) << run->last().Dump();
}

// No key is pressed: both files must be there by the time the menu shows.
TEST_F(ProgramMenuTest, FirstStartCreatesTheLogAndItsKeyFile) {
  std::unique_ptr<ProgramRun> run = StartAtMenu(dir_);
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("NUMBROOK.DAT")));
  EXPECT_TRUE(std::filesystem::exists(dir_.File("NUMBROOK.KEY")));
}

TEST_F(ProgramMenuTest, DeletedKeyFileIsRebuiltAndStartGoesOn) {
  {
    // The block ends this run before the key file is removed, so the second start meets a folder
    // that nobody is using, with the log still in it.
    std::unique_ptr<ProgramRun> run = StartAtMenu(dir_);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(run->Key("Escape"));
    ASSERT_EQ(run->session().WaitForExit().code, 0);
  }
  ASSERT_TRUE(std::filesystem::remove(dir_.File("NUMBROOK.KEY")));
  std::unique_ptr<ProgramRun> run = StartAtMenu(dir_);
  ASSERT_NE(run, nullptr);
  // The stop box begins with this word; its absence shows that the missing key file was not taken
  // for an error.
  EXPECT_FALSE(run->last().Contains("Cannot"));
  EXPECT_TRUE(std::filesystem::exists(dir_.File("NUMBROOK.KEY")));
  ASSERT_TRUE(run->Key("Escape"));
  EXPECT_EQ(run->session().WaitForExit().code, 0);
}

// Two pupils in one folder: the second program gets the stop box and
// changes neither file; once the first was killed the next start is normal.
TEST_F(ProgramMenuTest, ASecondProgramInTheSameFolderStops) {
  std::unique_ptr<ProgramRun> first = StartAtMenu(dir_);
  ASSERT_NE(first, nullptr);
  // Read while the first program is running and compared after the second has gone; the first gets
  // no keys in between, so a difference would come from the second.
  const auto data = ReadBytes(dir_.File("NUMBROOK.DAT")),
             key = ReadBytes(dir_.File("NUMBROOK.KEY"));
  {
    ProgramRun second(dir_, 1);
    ASSERT_TRUE(second.started()) << second.error();
    const std::string message = "'Cannot Open NUMBROOK.DAT - Error: FILE IN USE'";
    ASSERT_TRUE(second.WaitFor([&](const Screen& s) { return s.Contains(message); }))
        << second.last().Dump();
    EXPECT_TRUE(second.last().Contains("Press Esc to quit program, Enter to continue"));
    ASSERT_TRUE(second.Key("Escape"));
    const ExitStatus status = second.session().WaitForExit();
    ASSERT_TRUE(status.ended);
    EXPECT_EQ(status.code, 1);
    ExpectTerminalRestored(second.session());
  }
  EXPECT_EQ(ReadBytes(dir_.File("NUMBROOK.DAT")), data);
  EXPECT_EQ(ReadBytes(dir_.File("NUMBROOK.KEY")), key);
  // Counts the folder's entries up to the end iterator: the log and its key file, and no lock file
  // beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            2)
      << "no file was added";

  // SIGKILL cannot be caught, so the program has no chance to unlock anything itself: the lock has
  // to vanish with the process.
  ASSERT_TRUE(first->session().Signal(SIGKILL));
  // The next start must wait for this end, or it could still find the log in use.
  ASSERT_TRUE(first->session().WaitForExit().ended);
  std::unique_ptr<ProgramRun> next = StartAtMenu(dir_);
  ASSERT_NE(next, nullptr) << "the killed program's lock ended with it";
  ASSERT_TRUE(next->Key("Escape"));
  EXPECT_EQ(next->session().WaitForExit().code, 0);
}

TEST_F(ProgramMenuTest, ReadOnlyLogStopsTheProgram) {
  {
    // This first run creates the log that is then made read-only.
    std::unique_ptr<ProgramRun> run = StartAtMenu(dir_);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(run->Key("Escape"));
    ASSERT_EQ(run->session().WaitForExit().code, 0);
  }
  ASSERT_EQ(chmod(dir_.File("NUMBROOK.DAT").c_str(), 0444), 0);
  ProgramRun run(dir_, 1);
  ASSERT_TRUE(run.started()) << run.error();
  // The blank before the closing quote belongs to the message: "Cannot Open NUMBROOK.DAT - Error:
  // " takes 34 of the 46 characters, which leaves 12 for "FILE OPENED ". The "FILE IN USE" message
  // has 45 and fits whole.
  const std::string message = "'Cannot Open NUMBROOK.DAT - Error: FILE OPENED '";
  auto stopped = [&](const Screen& s) { return s.Contains(message); };
  // The whole box: the program waits for a key under it.
  ASSERT_TRUE(run.WaitForFrame(stopped)) << run.last().Dump();
  Screen s = run.last();
  EXPECT_TRUE(s.Contains("Press Esc to quit program, Enter to continue"));
  EXPECT_FALSE(s.Contains("FILE OPENED R"));  // cut to 46 characters
  // The line the open left on row 25 shows under the box.
  EXPECT_EQ(s.Row(25), std::string(27, ' ') + "OPENING FILE: NUMBROOK.DAT" + std::string(27, ' '));
  // Column 28 holds the first letter, after 27 blanks; 27 + 26 + 27 makes the full row of 80.
  EXPECT_EQ(s.Cell(25, 28).foreground, kLightGrey);
  EXPECT_EQ(s.Cell(25, 28).background, kBlack);

  ASSERT_TRUE(run.Key("Enter"));
  // Here the wait is meant to run out: no end within 300 ms passes. Despite the prompt's "Enter to
  // continue", the box must still be there afterwards and only Esc leaves.
  EXPECT_FALSE(run.session().WaitForExit(milliseconds(300)).ended) << "Enter ended the program";
  EXPECT_TRUE(run.WaitFor(stopped));
  ASSERT_TRUE(run.Key("Escape"));
  ExitStatus status = run.session().WaitForExit();
  ASSERT_TRUE(status.ended);
  // Quitting from the stop box gives 1, unlike the 0 of leaving from the menu, so a caller can
  // tell that the log was never opened.
  EXPECT_EQ(status.code, 1);
  EXPECT_EQ(status.signal, 0);
  ExpectTerminalRestored(run.session());
}

}  // namespace
}  // namespace numbrook::acceptance
