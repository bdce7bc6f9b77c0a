// The help window over a screen on the virtual backend: topics, scrolling,
// what closing gives back, and help files that are no files.
#include "services/screen/help_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "services/screen/screen_test_fixture.h"

namespace numbrook {
namespace {

// ---- help ----------------------------------------------------------------------------------

class HelpTest : public ScreenTest {
 protected:
  // Writes a new help file for each test. FORM and NAME hold one line each; LONG has 40, more than
  // the window's 19 text rows, so it can scroll. The stream is closed before the path is handed
  // over, so the file is complete when the first F1 reads it.
  void SetUp() override {
    ScreenTest::SetUp();
    path_ = (std::filesystem::temp_directory_path() /
             ("screen_help_" + std::to_string(::getpid()) + ".hlp"))
                .string();
    std::ofstream out(path_);
    out << "# test topics\n[FORM]\nthe form's own help\n[NAME]\ntype your name\n[LONG]\n";
    for (int i = 1; i <= 40; ++i) out << "line " << i << "\n";
    out.close();
    HelpFile(path_);
  }
  void TearDown() override {
    std::filesystem::remove(path_);
    ScreenTest::TearDown();
  }
  // The help window's first text line, as presented.
  std::string HelpLine(int line) const { return Seen(3 + line, 7, 20); }

  // Holds the process id in its name; some tests rewrite the file under this path to change its
  // topics.
  std::string path_;
};

// Keys and callbacks are queued first and played back while Accept runs, each callback after the
// keys queued ahead of it. The captured values are therefore filled in only once Accept has
// returned, which is why the expectations come last.
TEST_F(HelpTest, HelpOverAFieldGivesBackTheScreenAndTheEntry) {
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  Grid before, after;
  Cursor cursor_before, cursor_after;
  std::string title, text;
  backend_.Text("Bo").Call([&] {
    before = backend_.screen();
    cursor_before = backend_.cursor();
  });
  backend_.Key(keys::kF1).Call([&] {
    // Seen counts from 1, so row 3, column 5 is the window's top left corner, kHelpTop 2 and
    // kHelpLeft 4 in the drawing code.
    title = Seen(3, 5, 72);
    text = HelpLine(1);
  });
  backend_.Key(kEsc).Call([&] {
    after = backend_.screen();
    cursor_after = backend_.cursor();
  });
  // Finishes the word begun before the help: the field holds "Bob" only if the window left both
  // the entry and its typing position alone.
  backend_.Text("b").Key(kEnter);
  SelectField(2);
  Accept();
  EXPECT_NE(title.find(" Help: NAME "), std::string::npos) << title;
  EXPECT_EQ(text, "type your name      ");
  EXPECT_EQ(after, before);
  EXPECT_EQ(cursor_after, cursor_before);
  // Help hides the cursor, so the equality above proves that it was restored only if it was
  // visible before.
  EXPECT_TRUE(cursor_before.visible);
  EXPECT_EQ(name.Str(), Fitted("Bob", 10));
  EXPECT_EQ(LastKey(), kEnter);
}

TEST_F(HelpTest, TopicsAndMessages) {
  struct Case {
    const char* label;
    int field;
    std::string path;  // empty: the test's file
    std::string first_line;
  };
  // The order matters: the third case rewrites the file without NAME, so the cases that need the
  // original topics come before it.
  const Case cases[] = {
      {"the field's topic", 2, "", "type your name"},
      {"else the screen's", 3, "", "the form's own help"},
      {"a missing topic", 2, "", "There is no help on \"NAME\""},
      {"a missing file", 2, "/nonexistent/NUMBROOK.HLP", "The help file /nonexistent/NUMBROOK"},
  };
  for (const Case& c : cases) {
    if (std::string(c.label) == "a missing topic") {
      std::ofstream(path_) << "[FORM]\nonly this\n";
    }
    // Setting the path anew in each round makes the next F1 read the file again; otherwise the
    // text kept from an earlier case would be shown.
    HelpFile(c.path.empty() ? path_ : c.path);
    ScreenScope form = OpenScreen(kForm);
    DisplayFields();
    std::string line;
    // Reads only as many cells as the expected text has, so the longer messages are compared by
    // their beginning.
    backend_.Key(keys::kF1).Call([&] { line = Seen(4, 7, c.first_line.size()); });
    backend_.Keys({kEsc, kEnter});
    SelectField(c.field);
    Accept();
    EXPECT_EQ(line, c.first_line) << c.label;
    EXPECT_EQ(CompletedField(), c.field) << c.label;
  }
}

TEST_F(HelpTest, ALongTopicScrolls) {
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  std::vector<std::pair<std::string, std::string>> seen;  // first and last line shown
  // Rows 4 and 22 are the first and last of the 19 text rows.
  auto look = [&] { seen.push_back({Seen(4, 7, 7), Seen(22, 7, 7)}); };
  backend_.Key(keys::kF1).Call(look);
  for (int key : {keys::kDown, keys::kPageDown, keys::kEnd, keys::kDown, keys::kPageUp, keys::kHome,
                  keys::kUp}) {
    backend_.Key(key).Call(look);
  }
  backend_.Keys({keys::kF1, kEnter});
  SelectField(6);
  Accept();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"line 1 ", "line 19"}, {"line 2 ", "line 20"}, {"line 20", "line 38"},
      {"line 22", "line 40"}, {"line 22", "line 40"}, {"line 4 ", "line 22"},
      {"line 1 ", "line 19"}, {"line 1 ", "line 19"},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(CompletedField(), 6);
}

TEST_F(HelpTest, HelpWhileKeysAreOnlyLookedFor) {
  ScreenScope form = OpenScreen(kForm);
  std::string in_poll;
  backend_.Key(keys::kF1).Call([&] { in_poll = HelpLine(1); }).Key(kEsc).Key('x');
  // The poll meets F1, runs the help to its Esc and reports no key; the 'x' behind it is left for
  // the next poll.
  EXPECT_EQ(KeyWaiting(), 0) << "the help is no key for the procedure";
  EXPECT_EQ(in_poll, "the form's own help ");
  EXPECT_EQ(KeyWaiting(), 'x');
  EXPECT_EQ(LastKey(), 0);
}

// Resident memory in KiB, from /proc/self/status.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The number starts after the six characters of the label; stol skips the blanks before it and
    // stops at the unit behind it.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST_F(HelpTest, AHelpFileThatIsNoFileShowsNoHelpAndTheProgramGoesOn) {
  const std::string fifo = path_ + ".fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::alarm(30);  // a FIFO opened the plain way would wait for a writer for ever
  for (const std::string& path : {std::string("/dev/zero"), fifo}) {
    HelpFile(path);
    ScreenScope form = OpenScreen(kForm);
    DisplayFields();
    const long before = ResidentKiB();
    std::string line;
    backend_.Key(keys::kF1).Call([&] { line = Seen(4, 7, 68); });
    // The second F1 checks that a refused file can be asked for again without trouble; with no
    // keys left at the end, each one was consumed.
    backend_.Keys({kEsc, keys::kF1, kEsc, kEnter});
    SelectField(2);
    Accept();
    EXPECT_EQ(Trimmed(line), "The help file " + path + " cannot be read.") << path;
    EXPECT_EQ(CompletedField(), 2) << path;
    // The allowance of 16 MiB is far above the 1 MiB cap, yet reading an endless device into
    // memory would soon pass it.
    EXPECT_LT(ResidentKiB() - before, 16 * 1024) << path;
    EXPECT_EQ(backend_.keys_left(), 0) << path;
  }
  ::alarm(0);
  std::filesystem::remove(fifo);
}

TEST_F(HelpTest, TheHelpFileIsReadOnce) {
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  std::vector<std::string> seen;
  backend_.Key(keys::kF1).Call([&] { seen.push_back(HelpLine(1)); }).Key(kEsc);
  // Rewrites the file between the two openings; seeing the old line again shows that the second F1
  // used the kept text.
  backend_.Call([&] { std::ofstream(path_) << "[NAME]\nchanged since\n"; });
  backend_.Key(keys::kF1).Call([&] { seen.push_back(HelpLine(1)); }).Keys({kEsc, kEnter});
  SelectField(2);
  Accept();
  EXPECT_EQ(seen, (std::vector<std::string>{"type your name      ", "type your name      "}));
}

TEST_F(HelpTest, CtrlEscClosesHelpAndStillLeaves) {
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  // With Ctrl-Esc alerted, the single press must both close the help and end the field, so two
  // queued keys are enough for the whole run.
  AlertKey(keys::kCtrlEsc);
  backend_.Keys({keys::kF1, keys::kCtrlEsc});
  SelectField(2);
  Accept();
  EXPECT_EQ(LastKey(), keys::kCtrlEsc);
  EXPECT_EQ(CompletedField(), 2);
  EXPECT_EQ(backend_.keys_left(), 0);
  EXPECT_FALSE(backend_.ran_out());
}

}  // namespace
}  // namespace numbrook
