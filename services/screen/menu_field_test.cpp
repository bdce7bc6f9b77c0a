// The menu rules, through Accept on the virtual backend: a one-row menu on
// the form and the main menu's own.
#include "services/screen/menu_field.h"

#include <gtest/gtest.h>

#include <string>

#include "services/screen/screen_test_fixture.h"

namespace numbrook {
namespace {

// ---- fields: menus -----------------------------------------------------------------

struct MenuCase {
  // Streamed into the expectations, so a failure inside the loop names its row of the table.
  const char* label;
  int field;
  std::string preset;
  Script keys;
  // The field that Accept ended on. It differs from `field` when the menu was left backwards: 6
  // for the form's menu 7, 2 for the main menu's 3.
  int completed;
  int last_key;
  // Counted from 1; the cases that leave the menu without choosing expect 0.
  int choice;
  std::string stored;
};

// Fields 7 and 8 offer the same row, no, yes, maybe; 7 is the required one and 8 the free one,
// which shows at the ends. Three Tabs from "no" go 2, 3 and back to 1 in field 7, but stop on 3 in
// field 8. Where Up or Esc leaves field 7, Accept goes on in entry 6, so the Enter that follows
// completes that entry and is the last key, while field 7's variable keeps "yes".
TEST(MenuRuleTest, RowMenu) {
  const MenuCase cases[] = {
      {"highlight starts on the variable", 7, "yes", {kEnter}, 7, kEnter, 2, "yes"},
      {"no match starts on the first", 7, "xyz", {kEnter}, 7, kEnter, 1, "no"},
      {"Right", 7, "", {keys::kRight, kEnter}, 7, kEnter, 2, "yes"},
      {"Left wraps in the row", 7, "", {keys::kLeft, kEnter}, 7, kEnter, 3, "maybe"},
      {"Right wraps in the row", 7, "maybe", {keys::kRight, kEnter}, 7, kEnter, 1, "no"},
      {"required Tab wraps",
       7,
       "",
       {keys::kTab, keys::kTab, keys::kTab, kEnter},
       7,
       kEnter,
       1,
       "no"},
      {"required Shift-Tab wraps", 7, "", {keys::kShiftTab, kEnter}, 7, kEnter, 3, "maybe"},
      {"free Tab stops at the end",
       8,
       "",
       {keys::kTab, keys::kTab, keys::kTab, kEnter},
       8,
       kEnter,
       3,
       "maybe"},
      {"free Shift-Tab stops at the start", 8, "", {keys::kShiftTab, kEnter}, 8, kEnter, 1, "no"},
      {"a letter moves", 7, "", T("m") + Script{kEnter}, 7, kEnter, 3, "maybe"},
      {"either case", 7, "", T("Y") + Script{kEnter}, 7, kEnter, 2, "yes"},
      {"a letter no item starts with", 7, "yes", T("z") + Script{kEnter}, 7, kEnter, 2, "yes"},
      {"required Down with nothing below chooses",
       7,
       "yes",
       {keys::kDown},
       7,
       keys::kDown,
       2,
       "yes"},
      {"free Down with nothing below stays", 8, "", {keys::kDown, kEnter}, 8, kEnter, 1, "no"},
      {"Up with nothing above goes back to the entry",
       7,
       "yes",
       {keys::kUp, kEnter},
       6,
       kEnter,
       0,
       "yes"},
      {"Esc goes back to the entry", 7, "yes", {kEsc, kEnter}, 6, kEnter, 0, "yes"},
  };
  for (const MenuCase& c : cases) {
    VirtualBackend backend;
    StartScreen(&backend);
    PresetForm();
    // Both menus' variables get the preset, so a case can pick field 7 or 8 without a setup of its
    // own.
    answer = c.preset;
    answer_free = c.preset;
    {
      // The inner block ends the form's scope before StopScreen runs and before this case's
      // backend is destroyed.
      ScreenScope form = OpenScreen(kForm);
      Feed(backend, c.keys);
      SelectField(c.field);
      Accept();
      EXPECT_EQ(CompletedField(), c.completed) << c.label;
      EXPECT_EQ(LastKey(), c.last_key) << c.label;
      EXPECT_EQ(MenuChoice(), c.choice) << c.label;
      EXPECT_EQ(Trimmed(VariableOf(c.field).AsText()), c.stored) << c.label;
      // A leftover key would mean that Accept completed earlier than the script expects, even if
      // the stored value happened to match.
      EXPECT_EQ(backend.keys_left(), 0) << c.label;
    }
    StopScreen();
  }
}

// Samples the same cells twice: while the menu waits for a key, and after it has completed. Row 7
// holds the field's value and row 8 its items.
TEST_F(ScreenTest, ActiveMenuHighlightsItsItemAndHidesItsValue) {
  answer = "yes";
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  std::uint8_t no = 0, yes = 0, value = 0;
  // The call stands in the script ahead of Left, so it sees the menu with "yes" still highlighted.
  backend_.Call([&] {
    no = AttrAt(backend_.screen(), FormRow(8), FormColumn(10));
    yes = AttrAt(backend_.screen(), FormRow(8), FormColumn(14));
    value = AttrAt(backend_.screen(), FormRow(7), FormColumn(10));
  });
  backend_.Keys({keys::kLeft, kEnter});
  SelectField(7);
  Accept();
  EXPECT_EQ(no, 0x3F);
  EXPECT_EQ(yes, 0x1F);
  // Both halves of 0x33 are the same colour, so the value is on the screen but cannot be seen
  // while the menu is active.
  EXPECT_EQ(value, 0x33);
  EXPECT_EQ(RenderText(TEST_Grid(), FormRow(7), FormColumn(10), 5), "no   ");
  EXPECT_EQ(AttrAt(TEST_Grid(), FormRow(7), FormColumn(10)), 0x3F);
  // "no" was highlighted when Enter came, yet its item is back to the plain colour: the highlight
  // goes when the menu completes, and the value in row 7 becomes visible instead.
  EXPECT_EQ(AttrAt(TEST_Grid(), FormRow(8), FormColumn(10)), 0x3F);
}

// The main menu's behaviours, one Accept at a time, as the menu procedure
// drives them.
TEST_F(ScreenTest, MainMenuPlaceholdersCompleteAtOnce) {
  ScreenScope menu = OpenScreen(kMainMenu);
  Accept();
  EXPECT_EQ(CompletedField(), 1);
  EXPECT_EQ(LastKey(), 0);
  Accept();
  EXPECT_EQ(CompletedField(), 2);
  EXPECT_TRUE(backend_.presents().empty());  // no key was read
  std::string item1, item2;
  std::uint8_t lit = 0, unlit = 0;
  // Queued before Enter, so the colours are read while the menu is still active and item 1 has the
  // highlight.
  backend_.Call([&] {
    item1 = RenderText(backend_.screen(), 10, 27, 28);
    item2 = RenderText(backend_.screen(), 12, 27, 4);
    lit = AttrAt(backend_.screen(), 10, 27);
    unlit = AttrAt(backend_.screen(), 12, 27);
  });
  backend_.Key(kEnter);
  SelectField(3);
  Accept();
  EXPECT_EQ(item1, "Request and Do Math Problems");
  EXPECT_EQ(item2, "Quit");
  EXPECT_EQ(lit, 0x1F);
  EXPECT_EQ(unlit, 0x3F);
  EXPECT_FALSE(backend_.cursor().visible);
  EXPECT_EQ(MenuChoice(), 1);
  // The item's text has 28 characters, so the variable holds it with four blanks after it.
  EXPECT_EQ(menu_choice.Str(), Fitted("Request and Do Math Problems", 32));
}

// Two items, one above the other. In "Down, Down" the first key moves to Quit and the second finds
// nothing below and chooses it, so the last key is Down, not Enter. Leaving backwards ends on
// placeholder 2, which completes without reading a key, so Esc or Up remains the last key.
TEST(MainMenuTest, KeysInTheMenu) {
  const MenuCase cases[] = {
      {"Esc leaves backwards to field 2", 3, "", {kEsc}, 2, kEsc, 0, ""},
      {"Up on item 1 leaves backwards", 3, "", {keys::kUp}, 2, keys::kUp, 0, ""},
      {"Down, Down chooses Quit", 3, "", {keys::kDown, keys::kDown}, 3, keys::kDown, 2, "Quit"},
      {"Down, Up, Enter",
       3,
       "",
       {keys::kDown, keys::kUp, kEnter},
       3,
       kEnter,
       1,
       "Request and Do Math Problems"},
      {"Q moves the highlight", 3, "", T("Q") + Script{kEnter}, 3, kEnter, 2, "Quit"},
      {"q then r", 3, "", T("qr") + Script{kEnter}, 3, kEnter, 1, "Request and Do Math Problems"},
      {"starts on the variable's item", 3, "Quit", {kEnter}, 3, kEnter, 2, "Quit"},
  };
  for (const MenuCase& c : cases) {
    VirtualBackend backend;
    StartScreen(&backend);
    menu_choice = c.preset;
    {
      ScreenScope menu = OpenScreen(kMainMenu);
      Feed(backend, c.keys);
      SelectField(c.field);
      Accept();
      EXPECT_EQ(CompletedField(), c.completed) << c.label;
      EXPECT_EQ(LastKey(), c.last_key) << c.label;
      EXPECT_EQ(MenuChoice(), c.choice) << c.label;
      EXPECT_EQ(Trimmed(menu_choice.View()), c.stored) << c.label;
      EXPECT_EQ(backend.keys_left(), 0) << c.label;
    }
    StopScreen();
  }
}

TEST_F(ScreenTest, EscInTheMainMenuLeavesThroughBothPlaceholders) {
  ScreenScope menu = OpenScreen(kMainMenu);
  backend_.Key(kEsc);
  SelectField(3);
  Accept();
  // An ASSERT, since selecting field 1 next makes sense only once Esc has led to field 2.
  ASSERT_EQ(CompletedField(), 2);
  SelectField(1);  // what the menu procedure does on Esc in field 2
  Accept();
  EXPECT_EQ(CompletedField(), 1);
  EXPECT_EQ(LastKey(), kEsc);  // a placeholder leaves the last key as it was
  // The script held a single Esc, so this shows that the second Accept asked for no further key.
  EXPECT_FALSE(backend_.ran_out());
}

}  // namespace
}  // namespace numbrook
