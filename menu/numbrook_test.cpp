/*
 * Drives the main menu with scripted keys on a virtual screen and checks what is drawn and which
 * keys end it. A test queues keys, and callbacks that look at the screen between them, before it
 * calls NUMBROOK or NBKMENU, since these return only when the menu ends or the script runs out.
 * The expectations then read what the callbacks stored.
 */
#include "menu/numbrook.h"

#include <gtest/gtest.h>

#include <string>

#include "program/program_fixture.h"
#include "services/cells/keys.h"

namespace numbrook {
namespace {

using keys::kCtrlEnter;
using keys::kCtrlEsc;
using keys::kDown;
using keys::kEnter;
using keys::kEsc;
using keys::kUp;

// Window positions moved by its top 2 and left 15: item 2 is at row 11 + 2 - 1 = 12, column 13 +
// 15 - 1 = 27.
constexpr int kItem1Row = 10, kItem2Row = 12, kItemColumn = 27;  // screen cells

class MainMenu : public ProgramTest {
 protected:
  // True when any frame so far showed the request screen.
  bool RequestScreenShown() const {
    // Searches the frames presented so far, because the last screen no longer tells whether a
    // window was opened and closed.
    for (const auto& frame : screen.presents()) {
      if (RenderRow(frame.grid, 5).find("Request Screen") != std::string::npos) return true;
    }
    return false;
  }
  std::uint8_t Item1() const { return AttrAt(screen.screen(), kItem1Row, kItemColumn); }
  std::uint8_t Item2() const { return AttrAt(screen.screen(), kItem2Row, kItemColumn); }
};

TEST_F(MainMenu, StartsClearedThenShowsTheMenuWithItem1Highlighted) {
  std::vector<std::string> rows;
  screen.Call([&] { rows = RenderRows(screen.screen()); }).Key(kEsc);
  NUMBROOK();
  ASSERT_FALSE(rows.empty());
  const std::string blanks(80, ' ');
  EXPECT_EQ(rows[0], blanks);
  EXPECT_EQ(
      rows[1], std::string(14, ' ') + "╔" + [] {
        std::string s;
        for (int i = 0; i < 47; ++i) s += "═";
        return s;
      }() + "╗" + std::string(17, ' '));
  // The offset counts bytes; the 14 cells skipped are blanks of one byte each, so the frame
  // character after them stays whole.
  EXPECT_EQ(rows[3].substr(14),
            "║              Quizzlewhumpster 2.2             ║" + std::string(17, ' '));
  EXPECT_NE(rows[9].find("Request and Do Math Problems"), std::string::npos);
  EXPECT_EQ(rows[24], blanks) << "the opening message is cleared";
  EXPECT_TRUE(disk.Exists("NUMBROOK.DAT"));
  EXPECT_FALSE(screen.ran_out());
}

TEST_F(MainMenu, KeysThatEndTheProgram) {
  struct Case {
    const char* name;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"Esc", {kEsc}},
      {"Down, Down", {kDown, kDown}},
      {"Down, Enter", {kDown, kEnter}},
      {"Q, Enter", {'Q', kEnter}},
      {"Ctrl-Esc", {kCtrlEsc}},
      {"Down, Ctrl-Enter", {kDown, kCtrlEnter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualBackend fresh;
    // Each case gets a backend of its own, and the fixture's screen is put back before that
    // backend goes out of scope.
    StopScreen();
    StartScreen(&fresh);
    for (int key : c.keys) fresh.Key(key);
    NBKMENU();
    EXPECT_FALSE(fresh.ran_out()) << "the menu ended by itself";
    EXPECT_EQ(fresh.keys_left(), 0);
    StopScreen();
    StartScreen(&screen);
  }
  EXPECT_FALSE(RequestScreenShown());
}

TEST_F(MainMenu, HighlightMovesWithoutChoosing) {
  std::vector<std::pair<int, int>> seen;  // item 1 and item 2 attributes
  auto look = [&] { seen.push_back({Item1(), Item2()}); };
  screen.Call(look)
      .Keys({kUp, kUp})
      .Call(look)
      .Key('q')
      .Call(look)
      .Key('R')
      .Call(look)
      .Key(kDown)
      .Call(look);
  NBKMENU();
  EXPECT_TRUE(screen.ran_out()) << "none of these keys chooses";
  // 0x1F is the highlight, white on blue, and 0x3F the plain item, white on cyan.
  const std::pair<int, int> on1{0x1F, 0x3F}, on2{0x3F, 0x1F};
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], on1);
  EXPECT_EQ(seen[1], on1) << "Up, Up stays on item 1";
  EXPECT_EQ(seen[2], on2) << "q";
  EXPECT_EQ(seen[3], on1) << "R";
  EXPECT_EQ(seen[4], on2) << "Down";
  EXPECT_FALSE(screen.cursor().visible);
  EXPECT_FALSE(RequestScreenShown());
}

TEST_F(MainMenu, EnterOpensTheRequestScreenAndComesBackToItem1) {
  clock.script = {100, 101};
  clock.now = 5000;
  std::int32_t start_after_visit = 0;
  std::pair<int, int> after{};
  screen.Key(kEnter)
      .Key(kEsc)  // leaves the request screen from its name field
      .Call([&] {
        start_after_visit = STARTTIME;
        after = {Item1(), Item2()};
      })
      .Key(kDown)
      .Key(kDown);
  // The script's first Down after the visit moves to Quit and the second chooses it, so the menu
  // ends before the keys run out.
  NBKMENU();
  EXPECT_FALSE(screen.ran_out());
  EXPECT_TRUE(RequestScreenShown());
  EXPECT_EQ(after, (std::pair<int, int>{0x1F, 0x3F}));
  EXPECT_EQ(start_after_visit, 100) << "the run initialisation ran once, when the menu opened";
  EXPECT_NE(RenderRow(screen.screen(), 4).find("Quizzlewhumpster 2.2"), std::string::npos);
  EXPECT_EQ(RenderRow(screen.screen(), 5).find("Request Screen"), std::string::npos)
      << "the request screen's window is gone";
}

}  // namespace
}  // namespace numbrook
