// Windows on the virtual backend, checked by picture: where a window is
// drawn, what closing it gives back, and fields and elements shown by
// picture.
#include "services/screen/window.h"

#include <gtest/gtest.h>

#include <string>

#include "services/screen/screen_test_fixture.h"

namespace numbrook {
namespace {

// ---- windows ---------------------------------------------------------------------

TEST_F(ScreenTest, MainMenuWindowIsDrawnAtItsPlace) {
  // The window has 23 rows and 49 columns from row 2, column 15, so it covers rows 2 to 24 and
  // columns 15 to 63. That leaves 14 blanks on the left and 17 on the right of each 80-column row.
  ScreenScope menu = OpenScreen(kMainMenu);
  const std::string left(14, ' ');
  EXPECT_EQ(Row(1), std::string(80, ' '));
  EXPECT_EQ(Row(2), left + "╔" + Repeat("═", 47) + "╗" + std::string(17, ' '));
  // Window row 3, column 16 is screen row 4, column 30. The border stands in column 15, so 14
  // blanks precede the 20-character title and 13 follow it.
  EXPECT_EQ(Row(4), left + "║" + std::string(14, ' ') + "Quizzlewhumpster 2.2" +
                        std::string(13, ' ') + "║" + std::string(17, ' '));
  EXPECT_EQ(Row(8), left + "║" + std::string(7, ' ') + "┌" + Repeat("─", 32) + "┐" +
                        std::string(6, ' ') + "║" + std::string(17, ' '));
  EXPECT_EQ(Row(10), left + "║" + std::string(7, ' ') + "│   Request and Do Math Problems " + "│" +
                         std::string(6, ' ') + "║" + std::string(17, ' '));
  EXPECT_EQ(Row(24), left + "╚" + Repeat("═", 47) + "╝" + std::string(17, ' '));
  EXPECT_EQ(Row(25), std::string(80, ' '));
  EXPECT_EQ(AttrAt(TEST_Grid(), 2, 15), 0x3F);
  EXPECT_EQ(AttrAt(TEST_Grid(), 13, 40), 0x3F);  // cleared to the window colour
  // Columns 14 and 64 lie just outside the window and must keep the bare screen's colour.
  EXPECT_EQ(AttrAt(TEST_Grid(), 2, 14), 0x07);
  EXPECT_EQ(AttrAt(TEST_Grid(), 24, 64), 0x07);
}

TEST_F(ScreenTest, ClosingNestedWindowsGivesBackTheScreenBeneath) {
  // Text in a colour of its own, spread over the rows, makes a wrong restore show in characters as
  // well as attributes.
  ColourOverride(14, 1);
  BlankArea();
  for (int row = 1; row <= 25; row += 3) Show(row, row, "beneath " + std::to_string(row));
  ColourOverrideOff();
  const Grid bare = TEST_Grid();
  {
    ScreenScope menu = OpenScreen(kMainMenu);
    const Grid with_menu = TEST_Grid();
    {
      ScreenScope form = OpenScreen(kForm);
      DisplayFields();
      EXPECT_NE(TEST_Grid(), with_menu);
    }
    EXPECT_EQ(TEST_Grid(), with_menu);
    // "beneath 10" starts in column 10 and the window in column 15, so its first letters stay
    // visible.
    EXPECT_EQ(Row(10).substr(0, 13), "         bene");  // beside the window
  }
  EXPECT_EQ(TEST_Grid(), bare);
}

TEST_F(ScreenTest, AMovedScopeClosesItsScreenOnce) {
  const Grid bare = TEST_Grid();
  ScreenScope outer = OpenScreen(kMainMenu);
  const Grid with_menu = TEST_Grid();
  {
    ScreenScope inner = OpenScreen(kForm);
    // The new scope is destroyed first and closes the form; the emptied one then has nothing to
    // do.
    ScreenScope moved = std::move(inner);
  }
  EXPECT_EQ(TEST_Grid(), with_menu);
  { ScreenScope gone = std::move(outer); }
  // The screen is already closed although outer is still in scope, since its depth went to gone.
  EXPECT_EQ(TEST_Grid(), bare);
}

TEST_F(ScreenTest, AScreenBeneathKeepsItsOwnEntryState) {
  ScreenScope menu = OpenScreen(kMainMenu);
  SelectField(3);
  // Keys are queued before Accept reads them. The empty variable starts the highlight on the first
  // item, so one Down reaches the second, which MenuChoice counts as 2.
  Feed(backend_, {keys::kDown, keys::kEnter});
  Accept();
  ASSERT_EQ(MenuChoice(), 2);
  {
    ScreenScope form = OpenScreen(kForm);
    // The new window starts with its own zero, not the Enter that ended the menu.
    EXPECT_EQ(LastKey(), 0);
    Feed(backend_, {keys::kEsc});
    SelectField(2);
    Accept();
    EXPECT_EQ(LastKey(), keys::kEsc);
  }
  EXPECT_EQ(LastKey(), keys::kEnter);
  EXPECT_EQ(CompletedField(), 3);
}

// ---- fields: display ----------------------------------------------------------------

TEST_F(ScreenTest, DisplayFieldsAndElementsShowTheVariablesByPicture) {
  ScreenScope form = OpenScreen(kForm);
  EXPECT_TRUE(backend_.presents().empty());
  // The name is already "Alice", but opening a screen leaves its entries blank until
  // DisplayFields.
  EXPECT_EQ(RenderText(TEST_Grid(), FormRow(2), FormColumn(10), 10), std::string(10, ' '));
  answer = "yes";
  DisplayFields();
  DisplayElement(1);
  DisplayElement(2);
  DisplayElement(3, "a computed text");
  struct Case {
    int row;
    int column;
    std::string shown;
  };
  // The value 3273001 shows as 09:05:30: less 1 it is 9 x 360000 + 5 x 6000 + 30 x 100 hundredths
  // of a second.
  const Case cases[] = {
      {2, 10, "Alice     "}, {3, 10, " 20"},      {4, 10, "23:59"},
      {5, 10, "01/01/92"},   {6, 10, "09:05:30"}, {7, 10, "yes  "},
      {10, 2, " 20"},        {10, 8, "09:05:30"}, {11, 2, "a computed t"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RenderText(TEST_Grid(), FormRow(c.row), FormColumn(c.column), c.shown.size()),
              c.shown)
        << c.row << "," << c.column;
  }
  count = 0;
  DisplayFields();
  EXPECT_EQ(RenderText(TEST_Grid(), FormRow(3), FormColumn(10), 3), "   ");  // blank when zero
  // Both menus draw the same items. The free one is empty, so its highlight is on "no", the item
  // in this cell, and would show here if it were drawn as active.
  EXPECT_EQ(AttrAt(TEST_Grid(), FormRow(8), FormColumn(10)), 0x3F);          // no highlight at rest
}

// ---- colour override and drawing ------------------------------------------------------------

TEST_F(ScreenTest, ColourOverrideReplacesEveryColourDrawn) {
  ColourOverride(7, 0);
  {
    ScreenScope menu = OpenScreen(kMainMenu);
    DisplayFields();
    EXPECT_EQ(AttrAt(TEST_Grid(), 2, 15), 0x07);
    EXPECT_EQ(AttrAt(TEST_Grid(), 10, 27), 0x07);
    // The substring counts bytes: 14 one-byte blanks, then a frame glyph that takes three bytes in
    // UTF-8.
    EXPECT_EQ(Row(2).substr(14, 3), "╔");
  }
  ColourOverride(0, 7);
  Show(25, 3, "message");
  EXPECT_EQ(AttrAt(TEST_Grid(), 25, 3), 0x70);
  EXPECT_EQ(AttrAt(TEST_Grid(), 25, 2), 0x07);
  BlankArea(25, 1, 1, 80);
  // Blanking colours the whole row, including cells that Show did not touch.
  EXPECT_EQ(AttrAt(TEST_Grid(), 25, 80), 0x70);
  EXPECT_EQ(Row(25), std::string(80, ' '));
  ColourOverrideOff();
  ScreenScope menu = OpenScreen(kMainMenu);
  EXPECT_EQ(AttrAt(TEST_Grid(), 2, 15), 0x3F);
  // Row 25 is below the menu window, which ends at row 24, yet the text still takes the top
  // window's colour.
  Show(25, 1, "x");  // no override: the window's colour
  EXPECT_EQ(AttrAt(TEST_Grid(), 25, 1), 0x3F);
}

}  // namespace
}  // namespace numbrook
