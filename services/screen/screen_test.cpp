// The screen runtime on the virtual backend, checked by picture: whole rows
// of text, attributes at chosen cells, and what Accept reports.
#include "services/screen/screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "services/platform/speaker.h"
#include "services/screen/keys.h"
#include "services/virtual/virtual_backend.h"
#include "values/values.h"

namespace numbrook {
namespace {

using Script = std::vector<int>;

// Each character becomes one key code. The cast through unsigned char keeps bytes above 127
// positive, where a signed char would turn them into negative codes.
Script T(std::string_view text) {
  Script keys;
  for (char c : text) keys.push_back(static_cast<unsigned char>(c));
  return keys;
}

// Lets a case table join typed text and named keys in one expression. The left side is taken by
// value, so it can be extended and returned without touching the caller's script. A bare braced
// list cannot be an operand of +, which is why the tables write Script{...}.
Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// `glyph` is a string because a box-drawing character takes several bytes in UTF-8; `count` counts
// glyphs, not bytes. A count of 0 gives an empty string.
std::string Repeat(std::string_view glyph, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += glyph;
  return out;
}

// Queues the keys behind whatever the backend already holds. Nothing is acted on until the runtime
// reads a key, so a test can queue a whole dialogue before it calls Accept.
void Feed(VirtualBackend& backend, const Script& keys) {
  for (int key : keys) backend.Key(key);
}

// ---- a screen that mirrors the main menu -----------------------------------------

Text<32> menu_choice;

// The outer frame runs along the window's edge, 23 by 49. The inner one covers window rows 7 to 14
// and columns 9 to 42, which leaves columns 10 to 41 free for the items.
constexpr BoxDesc kMenuBoxes[] = {{1, 1, 23, 49, true}, {7, 9, 8, 34, false}};
constexpr TextDesc kMenuTexts[] = {{3, 16, "Quizzlewhumpster 2.2"},
                                   {13, 13, "F1 for help, Esc to quit."}};
// The items share a column and lie on rows 9 and 11, so Up and Down move between them. The longer
// text has 28 characters and fills columns 13 to 40, inside the inner frame.
constexpr MenuItemDesc kMenuItems[] = {{9, 13, "Request and Do Math Problems"}, {11, 13, "Quit"}};
// The two placeholders in front of the menu give Esc somewhere to go: moving back from field 3
// completes field 2 at once. The menu's picture is left empty, so its choice shows as the
// highlight, 0x1F against 0x3F, and not in a value area.
const FieldDesc kMenuFields[] = {
    {FieldKind::kPlaceholder, 22, 34, {}, nullptr, {}},
    {FieldKind::kPlaceholder, 22, 34, {}, nullptr, {}},
    {FieldKind::kMenu,
     22,
     34,
     {},
     &menu_choice,
     {.required = true},
     0x3F,
     0x3F,
     kMenuItems,
     0x3F,
     0x1F},
};
// With its top-left cell at screen row 2, column 15, the window covers rows 2 to 24 and columns 15
// to 63. A window position (r, c) is therefore screen cell (r + 1, c + 14): item 1 at (9, 13) is
// looked for at (10, 27).
const ScreenDesc kMainMenu = {23,       49,         2,          15, 0x3F,
                              "AUTHOR", kMenuBoxes, kMenuTexts, {}, kMenuFields};

// ---- a form with every kind of entry and a one-row menu --------------------------

Text<10> name;
// The pictures of count, the clocks and day decide how each is shown and what its entry takes; the
// variables themselves hold plain numbers.
Decimal<3, 0> count;
Long clock;
Long day;
Long clock_s;
// Two variables for two menus over the same items: answer belongs to the required menu (field 7),
// answer_free to the one that is not required (field 8).
Text<5> answer;
Text<5> answer_free;

constexpr TextDesc kFormTexts[] = {{1, 2, "form"}};
// Both row menus use these items, so a difference in behaviour between fields 7 and 8 comes from
// `required` alone. With every item on row 8, Up and Down find no item above or below.
constexpr MenuItemDesc kRowItems[] = {{8, 10, "no"}, {8, 14, "yes"}, {8, 19, "maybe"}};
// Three places wide and blank when zero: 20 shows as " 20" and 0 as three blanks. Field 3 and
// element 1 share it.
constexpr Picture kCount{PictureKind::kNumeric, 3, true};
constexpr Picture kClockPicture{PictureKind::kTime, 8};
// The tests rely on this order. Field 1 is a placeholder, so moving back from the name completes
// it; field 6 is an entry, so moving back from menu 7 lands where a key is awaited; field 9 is a
// placeholder that completes by itself at the end. Fields 2 and 6 name their own help topic, the
// others fall back to the screen's.
const FieldDesc kFormFields[] = {
    /* 1 */ {FieldKind::kPlaceholder, 2, 2, {}, nullptr, {}},
    /* 2 */
    {FieldKind::kEntry,
     2,
     10,
     {PictureKind::kText, 10},
     &name,
     {.required = true, .left_justify = true},
     0,
     0x1F,
     {},
     0,
     0,
     "NAME"},
    /* 3 */
    {FieldKind::kEntry, 3, 10, kCount, &count, {.required = true, .insert_mode = true}, 0, 0x1F},
    /* 4 */ {FieldKind::kEntry, 4, 10, {PictureKind::kTime, 5}, &clock, {}, 0, 0x1F},
    /* 5 */ {FieldKind::kEntry, 5, 10, {PictureKind::kDate, 8}, &day, {}, 0, 0x1F},
    /* 6 */
    {FieldKind::kEntry, 6, 10, kClockPicture, &clock_s, {}, 0, 0x1F, {}, 0, 0, "LONG"},
    /* 7 */
    {FieldKind::kMenu,
     7,
     10,
     {PictureKind::kText, 5},
     &answer,
     {.required = true},
     0,
     0x33,
     kRowItems,
     0,
     0x1F},
    /* 8 */
    {FieldKind::kMenu,
     7,
     30,
     {PictureKind::kText, 5},
     &answer_free,
     {},
     0,
     0x33,
     kRowItems,
     0,
     0x1F},
    /* 9 */ {FieldKind::kPlaceholder, 9, 2, {}, nullptr, {}},
};
// The first two elements show variables that also have a field. The third has none, so its text
// has to be handed to DisplayElement, which fits it to 12 places.
const ElementDesc kFormElements[] = {
    {10, 2, kCount, &count},
    {10, 8, kClockPicture, &clock_s},
    {11, 2, {PictureKind::kText, 12}, nullptr},
};
// Covers screen rows 5 to 16 and columns 20 to 59, wholly inside the main menu's window, so the
// nesting tests can open it on top and check what comes back.
const ScreenDesc kForm = {12, 40, 5, 20, 0x3F, "FORM", {}, kFormTexts, kFormElements, kFormFields};

// Screen cell of a form position (window row, column).
constexpr int FormRow(int row) { return 5 + row - 1; }
// Screen positions from 1, as RenderText and AttrAt take them: form column 10 is screen column 29.
// The cursor counts from 0, so comparisons with it subtract 1 more.
constexpr int FormColumn(int column) { return 20 + column - 1; }

// The variables are globals shared by all tests here, so each run sets them again; otherwise a
// value stored by one test would be the starting text of the next.
void PresetForm() {
  name = "Alice";
  count = 20;
  // A clock reading counts hundredths of a second from midnight, plus 1: 23 * 360000 + 59 * 6000 +
  // 1 = 8634001.
  clock = 8634001;  // 23:59
  day = 69765;      // 01/01/92
  // 09:05:30, as 9 * 360000 + 5 * 6000 + 30 * 100 + 1.
  clock_s = 3273001;
  // Equal to no item, so a menu starts on its first one.
  answer = "";
  answer_free = "";
}

// Gives each test a fresh runtime on a scripted backend and a speaker that records tones. Screens
// opened in a test body close when the body ends, before TearDown stops the runtime.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartScreen(&backend_);
    InstallSpeaker(&speaker_);
    PresetForm();
    menu_choice = "";
  }
  // Runs while backend_ and speaker_ still exist: StopScreen calls the backend's Shutdown, and the
  // speaker is taken out so that no pointer to it outlives the fixture.
  void TearDown() override {
    StopScreen();
    InstallSpeaker(nullptr);
  }

  // Reads the runtime's own grid, which may hold changes the backend has not been given yet. Seen
  // reads what was last presented, so use that one for what the pupil sees at a given key.
  std::string Row(int row) const { return RenderRow(TEST_Grid(), row); }
  std::string Seen(int row, int column, int length) const {
    return RenderText(backend_.screen(), row, column, length);
  }

  VirtualBackend backend_;
  RecordingSpeaker speaker_;
};

// ---- windows ---------------------------------------------------------------------

TEST_F(ScreenTest, MainMenuWindowIsDrawnAtItsPlace) {
  ScreenScope menu = OpenScreen(kMainMenu);
  // The window starts at column 15, so 14 blank columns stand to its left. To its right are 17: 14
  // + 49 + 17 = 80.
  const std::string left(14, ' ');
  EXPECT_EQ(Row(1), std::string(80, ' '));
  EXPECT_EQ(Row(2), left + "╔" + Repeat("═", 47) + "╗" + std::string(17, ' '));
  // The title is at window column 16: the frame, 14 blanks, 20 characters, then 13 blanks up to
  // the frame in column 49.
  EXPECT_EQ(Row(4), left + "║" + std::string(14, ' ') + "Quizzlewhumpster 2.2" +
                        std::string(13, ' ') + "║" + std::string(17, ' '));
  // Screen row 8 is window row 7, where the inner frame begins: 7 blanks after the outer edge put
  // its corner in window column 9.
  EXPECT_EQ(Row(8), left + "║" + std::string(7, ' ') + "┌" + Repeat("─", 32) + "┐" +
                        std::string(6, ' ') + "║" + std::string(17, ' '));
  EXPECT_EQ(Row(10), left + "║" + std::string(7, ' ') + "│   Request and Do Math Problems " + "│" +
                         std::string(6, ' ') + "║" + std::string(17, ' '));
  EXPECT_EQ(Row(24), left + "╚" + Repeat("═", 47) + "╝" + std::string(17, ' '));
  EXPECT_EQ(Row(25), std::string(80, ' '));
  EXPECT_EQ(AttrAt(TEST_Grid(), 2, 15), 0x3F);
  EXPECT_EQ(AttrAt(TEST_Grid(), 13, 40), 0x3F);  // cleared to the window colour
  // The cells just outside the window, column 14 to the left and column 64 to the right, must keep
  // the blank screen's light grey on black.
  EXPECT_EQ(AttrAt(TEST_Grid(), 2, 14), 0x07);
  EXPECT_EQ(AttrAt(TEST_Grid(), 24, 64), 0x07);
}

TEST_F(ScreenTest, ClosingNestedWindowsGivesBackTheScreenBeneath) {
  // Attribute 0x1E differs from both the blank screen's 0x07 and the windows' 0x3F, so a cell
  // given back with the wrong colour shows up in the comparison.
  ColourOverride(14, 1);
  BlankArea();
  for (int row = 1; row <= 25; row += 3) Show(row, row, "beneath " + std::to_string(row));
  ColourOverrideOff();
  // A copy is needed: TEST_Grid returns a reference to the live grid, which would change along
  // with what it is compared to.
  const Grid bare = TEST_Grid();
  {
    ScreenScope menu = OpenScreen(kMainMenu);
    const Grid with_menu = TEST_Grid();
    {
      ScreenScope form = OpenScreen(kForm);
      DisplayFields();
      // Makes sure the form did draw something; without this the next comparison would also pass
      // if opening it had no effect.
      EXPECT_NE(TEST_Grid(), with_menu);
    }
    EXPECT_EQ(TEST_Grid(), with_menu);
    // "beneath 10" starts at column 10 and the window at 15. The 13 columns compared are nine
    // blanks and the first four letters.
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
    // Both scopes end at the closing brace. If the moved-from one closed a screen as well, the
    // menu beneath would go too and the grid would no longer match.
    ScreenScope moved = std::move(inner);
  }
  EXPECT_EQ(TEST_Grid(), with_menu);
  { ScreenScope gone = std::move(outer); }
  EXPECT_EQ(TEST_Grid(), bare);
}

TEST_F(ScreenTest, AScreenBeneathKeepsItsOwnEntryState) {
  ScreenScope menu = OpenScreen(kMainMenu);
  // Goes straight to the menu, past the two placeholders that would otherwise complete first.
  SelectField(3);
  Feed(backend_, {keys::kDown, keys::kEnter});
  Accept();
  ASSERT_EQ(MenuChoice(), 2);
  {
    ScreenScope form = OpenScreen(kForm);
    EXPECT_EQ(LastKey(), 0);
    // Esc on the unchanged name moves back to placeholder 1, which completes at once and leaves
    // Esc as the form's last key. The menu's own last key, Enter, must survive that.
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
  // Opening a screen reads no key, so nothing has been presented; the checks below look at the
  // runtime's grid instead of the backend's.
  EXPECT_TRUE(backend_.presents().empty());
  // The name already holds "Alice", but an entry area stays empty until DisplayFields or Accept
  // fills it.
  EXPECT_EQ(RenderText(TEST_Grid(), FormRow(2), FormColumn(10), 10), std::string(10, ' '));
  answer = "yes";
  DisplayFields();
  DisplayElement(1);
  DisplayElement(2);
  // 15 characters for a 12-place picture; the table expects it cut to "a computed t".
  DisplayElement(3, "a computed text");
  struct Case {
    int row;
    int column;
    std::string shown;
  };
  const Case cases[] = {
      {2, 10, "Alice     "}, {3, 10, " 20"},      {4, 10, "23:59"},
      {5, 10, "01/01/92"},   {6, 10, "09:05:30"}, {7, 10, "yes  "},
      {10, 2, " 20"},        {10, 8, "09:05:30"}, {11, 2, "a computed t"},
  };
  for (const Case& c : cases) {
    // The length of the expected text is also the width read from the grid, which works because
    // all of these texts are plain ASCII, one byte to a cell.
    EXPECT_EQ(RenderText(TEST_Grid(), FormRow(c.row), FormColumn(c.column), c.shown.size()),
              c.shown)
        << c.row << "," << c.column;
  }
  count = 0;
  DisplayFields();
  EXPECT_EQ(RenderText(TEST_Grid(), FormRow(3), FormColumn(10), 3), "   ");  // blank when zero
  EXPECT_EQ(AttrAt(TEST_Grid(), FormRow(8), FormColumn(10)), 0x3F);          // no highlight at rest
}

// ---- fields: entries -------------------------------------------------------------

struct EntryCase {
  const char* label;
  int field;
  // Runs after PresetForm, so it has to change just what the case needs; null leaves the preset
  // values as they are.
  std::function<void()> preset;
  Script keys;
  // May differ from `field`: a case that moves back completes an earlier one.
  int completed;
  int last_key;
  // Read from the variable of `field` even when another field completed. The case that goes up
  // from the count and stores "Z" in the name checks that the count still holds 20.
  std::string stored;  // the field's variable, trailing blanks dropped
  int tones;
};

// Fields are numbered from 1. Must not be called for a placeholder (1 or 9), whose variable is
// null.
Variable& VariableOf(int field) { return *kFormFields[field - 1].variable; }

// Every case gets its own backend, speaker and runtime, so no keys, tones or entry state carry
// over. The inner block matters: the form's scope must close before StopScreen, and the runtime
// must stop before the backend it uses goes away.
void CheckEntryCases(const std::vector<EntryCase>& cases) {
  for (const EntryCase& c : cases) {
    VirtualBackend backend;
    RecordingSpeaker speaker;
    StartScreen(&backend);
    InstallSpeaker(&speaker);
    PresetForm();
    if (c.preset) c.preset();
    {
      ScreenScope form = OpenScreen(kForm);
      Feed(backend, c.keys);
      // Needed because a new screen starts at field 1, and that placeholder would complete before
      // a key is read.
      SelectField(c.field);
      Accept();
      EXPECT_EQ(CompletedField(), c.completed) << c.label;
      EXPECT_EQ(LastKey(), c.last_key) << c.label;
      EXPECT_EQ(Trimmed(VariableOf(c.field).AsText()), c.stored) << c.label;
      EXPECT_EQ(static_cast<int>(speaker.played.size()), c.tones) << c.label;
      // With ran_out below this pins the number of keys taken: none left over, and none asked for
      // beyond the script.
      EXPECT_EQ(backend.keys_left(), 0) << c.label;
      EXPECT_FALSE(backend.ran_out()) << c.label;
      EXPECT_FALSE(TEST_Cursor().visible) << c.label;
    }
    StopScreen();
    InstallSpeaker(nullptr);
  }
}

constexpr int kEnter = keys::kEnter;
constexpr int kEsc = keys::kEsc;

TEST(EntryRuleTest, CompletingRestoringAndMovingBack) {
  // Esc works in two steps. After "Bob" the first Esc puts "Alice" back and stays; a second finds
  // nothing changed and moves back to placeholder 1, which completes with Esc as last key. Of
  // eleven letters typed into ten places, the last is refused with one tone, while a refused blank
  // makes none.
  CheckEntryCases({
      {"typed then Enter", 2, nullptr, T("Bob") + Script{kEnter}, 2, kEnter, "Bob", 0},
      {"Down completes", 2, nullptr, T("Bob") + Script{keys::kDown}, 2, keys::kDown, "Bob", 0},
      {"Tab completes", 2, nullptr, T("Bob") + Script{keys::kTab}, 2, keys::kTab, "Bob", 0},
      {"Enter keeps the value", 2, nullptr, {kEnter}, 2, kEnter, "Alice", 0},
      {"Esc unchanged moves back", 2, nullptr, {kEsc}, 1, kEsc, "Alice", 0},
      {"Esc restores, stays", 2, nullptr, T("Bob") + Script{kEsc, kEnter}, 2, kEnter, "Alice", 0},
      {"Esc twice moves back", 2, nullptr, T("Bob") + Script{kEsc, kEsc}, 1, kEsc, "Alice", 0},
      {"Up restores, moves back", 2, nullptr, T("Bob") + Script{keys::kUp}, 1, keys::kUp, "Alice",
       0},
      {"Up from the count goes on in the name", 3, nullptr,
       T("55") + Script{keys::kUp} + T("Z") + Script{kEnter}, 2, kEnter, "20", 0},
      {"left-justified", 2, nullptr, T("  Al") + Script{kEnter}, 2, kEnter, "Al", 0},
      {"required blank refused silently", 2, [] { name = ""; },
       Script{kEnter} + T("A") + Script{kEnter}, 2, kEnter, "A", 0},
      {"required blank after rubbing out", 2, nullptr,
       Script(5, keys::kBackspace) + Script{kEnter} + T("Z") + Script{kEnter}, 2, kEnter, "Z", 0},
      {"untypeable key refused with a tone",
       2,
       nullptr,
       {keys::kUntypeable, kEnter},
       2,
       kEnter,
       "Alice",
       1},
      {"a full field refuses more", 2, [] { name = ""; }, T("ABCDEFGHIJK") + Script{kEnter}, 2,
       kEnter, "ABCDEFGHIJ", 1},
  });
}

TEST(EntryRuleTest, EditingKeysEditInPlace) {
  // The name starts in overwrite mode with the cursor behind its text. A first key that edits or
  // moves keeps the old text, so Home, Right, X gives "AXice" where X alone would replace
  // everything. Left twice from behind "Alice" stands on the c, hence "AliZe".
  CheckEntryCases({
      {"Backspace at the end", 2, nullptr, {keys::kBackspace, kEnter}, 2, kEnter, "Alic", 0},
      {"Home, Delete", 2, nullptr, {keys::kHome, keys::kDelete, kEnter}, 2, kEnter, "lice", 0},
      {"Home, Right, overwrite", 2, nullptr,
       Script{keys::kHome, keys::kRight} + T("X") + Script{kEnter}, 2, kEnter, "AXice", 0},
      {"Insert toggles insert mode", 2, nullptr,
       Script{keys::kHome, keys::kInsert} + T("X") + Script{kEnter}, 2, kEnter, "XAlice", 0},
      {"Left, Left, overwrite", 2, nullptr,
       Script{keys::kLeft, keys::kLeft} + T("Z") + Script{kEnter}, 2, kEnter, "AliZe", 0},
      {"End after Home", 2, nullptr, Script{keys::kHome, keys::kEnd} + T("S") + Script{kEnter}, 2,
       kEnter, "AliceS", 0},
      {"Backspace at the start does nothing",
       2,
       nullptr,
       {keys::kHome, keys::kBackspace, kEnter},
       2,
       kEnter,
       "Alice",
       0},
  });
}

TEST(EntryRuleTest, NumericEntries) {
  // The count starts in insert mode: 5, Home, 1 gives 15. After Insert the 1 overwrites instead,
  // so 55 becomes 15 as well. In the full field "123" an inserted 9 has no room and sounds one
  // tone. A typed 0 is refused silently and stays in the field, so Backspace must remove it before
  // 25 is typed.
  CheckEntryCases({
      {"typed number", 3, nullptr, T("45") + Script{kEnter}, 3, kEnter, "45", 0},
      {"Backspace edits the shown number",
       3,
       nullptr,
       {keys::kBackspace, kEnter},
       3,
       kEnter,
       "2",
       0},
      {"required zero refused silently", 3, [] { count = 0; },
       Script{kEnter} + T("7") + Script{kEnter}, 3, kEnter, "7", 0},
      {"typed zero refused", 3, nullptr,
       T("0") + Script{kEnter, keys::kBackspace} + T("25") + Script{kEnter}, 3, kEnter, "25", 0},
      {"a letter is refused with a tone", 3, nullptr, T("a5") + Script{kEnter}, 3, kEnter, "5", 1},
      {"sign and point as typed", 3, nullptr, T("-7") + Script{kEnter}, 3, kEnter, "-7", 0},
      {"insert mode inserts", 3, nullptr, T("5") + Script{keys::kHome} + T("1") + Script{kEnter}, 3,
       kEnter, "15", 0},
      {"Insert switches to overwrite", 3, nullptr,
       T("55") + Script{keys::kHome, keys::kInsert} + T("1") + Script{kEnter}, 3, kEnter, "15", 0},
      {"insert into a full field refused", 3, nullptr,
       T("123") + Script{keys::kHome} + T("9") + Script{kEnter}, 3, kEnter, "123", 1},
  });
}

TEST(EntryRuleTest, TimeAndDateEntriesTakeDigitsIntoTheirPlaces) {
  // Digits skip the separators: from the start of 23:59, Right twice reaches the tens of the
  // minutes, and 0 makes it 23:09. 09:30 is stored as 9 * 360000 + 30 * 6000 + 1 = 3420001.
  // Minutes are checked when Enter is pressed, hours are not: 12:60 sounds a tone and stays, 25:00
  // is stored as 9000001. After a refusal, Esc brings back the old value for Enter to store.
  CheckEntryCases({
      {"time digits", 4, nullptr, T("0930") + Script{kEnter}, 4, kEnter, "3420001", 0},
      {"time with its separator typed", 4, nullptr, T("09:30") + Script{kEnter}, 4, kEnter,
       "3420001", 0},
      {"minutes past 59 refused, then mended", 4, nullptr,
       T("1260") + Script{kEnter, keys::kBackspace, keys::kBackspace} + T("30") + Script{kEnter}, 4,
       kEnter, "4500001", 1},
      {"hours 24 to 99 stored as typed", 4, nullptr, T("2500") + Script{kEnter}, 4, kEnter,
       "9000001", 0},
      {"a part-typed time refused", 4, nullptr, T("12") + Script{kEnter, kEsc, kEnter}, 4, kEnter,
       "8634001", 1},
      {"editing one place", 4, nullptr,
       Script{keys::kRight, keys::kRight} + T("0") + Script{kEnter}, 4, kEnter,
       std::to_string(23 * 360000 + 9 * 6000 + 1), 0},
      {"a year 00 is 2000", 5, nullptr, T("010100") + Script{kEnter}, 5, kEnter,
       std::to_string(DayNumber(2000, 1, 1)), 0},
      {"12/31/91", 5, nullptr, T("123191") + Script{kEnter}, 5, kEnter,
       std::to_string(DayNumber(1991, 12, 31)), 0},
      {"02/30/24 refused", 5, nullptr, T("023024") + Script{kEnter, kEsc, kEnter}, 5, kEnter,
       "69765", 1},
      {"time with seconds", 6, nullptr, T("093005") + Script{kEnter}, 6, kEnter, "3420501", 0},
  });
}

TEST_F(ScreenTest, RefusedKeysThatArriveTogetherSoundOneTone) {
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  std::vector<std::string> field_at_tone;
  // Records the presented name field at the moment of each tone, which shows both how many tones
  // there were and that the screen was brought up to date before them.
  speaker_.on_tone = [&] { field_at_tone.push_back(Seen(FormRow(2), FormColumn(10), 10)); };
  std::string paste;
  // Ten of the 310 letters fit the field, A to J; the other 300 are refused.
  for (int i = 0; i < 310; ++i) paste += static_cast<char>('A' + i % 26);
  backend_.Text(paste).Pause();                                     // pasted at once
  // The x finds the field full and is refused, Backspace removes the J and Z takes its place.
  backend_.Text("x").Key(keys::kBackspace).Text("Z").Key(kEnter);  // typed on later
  SelectField(2);
  Accept();
  EXPECT_EQ(name.Str(), "ABCDEFGHIZ");
  // The paste's 300 refused characters sound once, on the screen they left;
  // the x typed later sounds again, and the keys behind it were all taken.
  EXPECT_EQ(field_at_tone, (std::vector<std::string>{"ABCDEFGHIJ", "ABCDEFGHIZ"}));
  EXPECT_EQ(backend_.keys_left(), 0);
  EXPECT_FALSE(backend_.ran_out());
}

TEST_F(ScreenTest, TheCursorShowsOnlyInTheEntryBeingEdited) {
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  Cursor editing;
  std::uint8_t active = 0;
  // The Call step runs at its place in the key script, here after "Bo" has been taken and shown
  // and before Enter, so it sees the entry in the middle of editing.
  backend_.Text("Bo").Call([&] {
    editing = backend_.cursor();
    active = AttrAt(backend_.screen(), FormRow(2), FormColumn(10));
  });
  backend_.Key(kEnter);
  SelectField(2);
  Accept();
  // The cursor counts from 0: screen row 6 is 5, and column 29 is 28, plus 2 for the letters
  // typed.
  EXPECT_EQ(editing, (Cursor{true, FormRow(2) - 1, FormColumn(10) - 1 + 2}));
  EXPECT_EQ(active, 0x1F);
  EXPECT_FALSE(TEST_Cursor().visible);
  // The field's own colour is 0, so once completed it goes back to the window's colour.
  EXPECT_EQ(AttrAt(TEST_Grid(), FormRow(2), FormColumn(10)), 0x3F);
  EXPECT_EQ(RenderText(TEST_Grid(), FormRow(2), FormColumn(10), 10), "Bo        ");

  // Starts as true so that the check fails if the step below never runs.
  bool visible_in_menu = true;
  backend_.Call([&] { visible_in_menu = backend_.cursor().visible; }).Key(kEnter);
  SelectField(7);
  Accept();
  EXPECT_FALSE(visible_in_menu);
}

// ---- fields: menus -----------------------------------------------------------------

struct MenuCase {
  const char* label;
  int field;
  // Goes into the variables of both row menus; `field` then decides which one is tried.
  std::string preset;
  Script keys;
  int completed;
  int last_key;
  // 0 when nothing was chosen, as after moving back out of the menu.
  int choice;
  std::string stored;
};

TEST(MenuRuleTest, RowMenu) {
  // Three Tabs over three items tell the two menus apart: from the first item the required one
  // wraps round to it again, the free one stops at the third. Where a case goes back, the Enter
  // behind it completes entry 6, so the choice is 0 and the menu's variable keeps its text.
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
    // Set after PresetForm, which empties both.
    answer = c.preset;
    answer_free = c.preset;
    {
      ScreenScope form = OpenScreen(kForm);
      Feed(backend, c.keys);
      SelectField(c.field);
      Accept();
      EXPECT_EQ(CompletedField(), c.completed) << c.label;
      EXPECT_EQ(LastKey(), c.last_key) << c.label;
      EXPECT_EQ(MenuChoice(), c.choice) << c.label;
      EXPECT_EQ(Trimmed(VariableOf(c.field).AsText()), c.stored) << c.label;
      EXPECT_EQ(backend.keys_left(), 0) << c.label;
    }
    StopScreen();
  }
}

TEST_F(ScreenTest, ActiveMenuHighlightsItsItemAndHidesItsValue) {
  answer = "yes";
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  std::uint8_t no = 0, yes = 0, value = 0;
  backend_.Call([&] {
    no = AttrAt(backend_.screen(), FormRow(8), FormColumn(10));
    yes = AttrAt(backend_.screen(), FormRow(8), FormColumn(14));
    // The active value colour 0x33 has the same foreground and background, so the value cannot be
    // read while the menu is active, though its text may still be in the cells.
    value = AttrAt(backend_.screen(), FormRow(7), FormColumn(10));
  });
  // Left moves the highlight from "yes" to "no", and Enter stores that. The checks on the grid
  // below see the field at rest again, with its value shown and the highlight gone.
  backend_.Keys({keys::kLeft, kEnter});
  SelectField(7);
  Accept();
  EXPECT_EQ(no, 0x3F);
  EXPECT_EQ(yes, 0x1F);
  EXPECT_EQ(value, 0x33);
  EXPECT_EQ(RenderText(TEST_Grid(), FormRow(7), FormColumn(10), 5), "no   ");
  EXPECT_EQ(AttrAt(TEST_Grid(), FormRow(7), FormColumn(10)), 0x3F);
  EXPECT_EQ(AttrAt(TEST_Grid(), FormRow(8), FormColumn(10)), 0x3F);
}

// The main menu's behaviours, one Accept at a time, as the menu procedure
// drives them.
TEST_F(ScreenTest, MainMenuPlaceholdersCompleteAtOnce) {
  ScreenScope menu = OpenScreen(kMainMenu);
  // Nothing was selected, so entry starts at field 1; the second Accept goes on at field 2 by
  // itself.
  Accept();
  EXPECT_EQ(CompletedField(), 1);
  EXPECT_EQ(LastKey(), 0);
  Accept();
  EXPECT_EQ(CompletedField(), 2);
  EXPECT_TRUE(backend_.presents().empty());  // no key was read
  std::string item1, item2;
  std::uint8_t lit = 0, unlit = 0;
  backend_.Call([&] {
    // Screen cell (10, 27) is window position (9, 13), the first item.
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
  // The variable is 32 wide and Str gives all of it, so the expected text is padded to match.
  // Elsewhere Trimmed removes those blanks instead.
  EXPECT_EQ(menu_choice.Str(), Fitted("Request and Do Math Problems", 32));
}

TEST(MainMenuTest, KeysInTheMenu) {
  // Down, Down shows the rule for a required menu: the first moves to Quit, the second finds no
  // item below and chooses it, with Down as last key. Esc and Up on item 1 move back to field 2, a
  // placeholder that completes at once, so no further key is needed.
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
    // The main menu uses no other variable, so PresetForm is not needed here.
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
  // Asserted because the rest makes no sense unless the menu was left backwards.
  ASSERT_EQ(CompletedField(), 2);
  SelectField(1);  // what the menu procedure does on Esc in field 2
  Accept();
  EXPECT_EQ(CompletedField(), 1);
  EXPECT_EQ(LastKey(), kEsc);  // a placeholder leaves the last key as it was
  EXPECT_FALSE(backend_.ran_out());
}

// ---- select all and alerted keys -------------------------------------------------------

// The loop every screen procedure runs; returns the completed fields in turn.
std::vector<int> RunScreenLoop(int last_field) {
  std::vector<int> completed;
  // The limit of 40 passes ends a loop that never reaches the last field, so a broken rule fails
  // the test instead of hanging it.
  for (int pass = 0; pass < 40; ++pass) {
    // Cleared before the two keys are added, so repeated passes do not use up the 16 places for
    // alerted keys.
    AlertKeys();
    AlertKey(keys::kCtrlEsc);
    AlertKey(keys::kCtrlEnter);
    Accept();
    if (LastKey() == keys::kCtrlEsc) break;
    if (LastKey() == keys::kCtrlEnter) {
      // The order of these three calls matters. The alerted key stored nothing, so the shown text
      // must first go into its variable. Then the completed field is selected again, and last
      // comes SelectAll: selecting the completed field after it would end select all at once.
      UpdateVariables();
      SelectCompletedField(0);
      SelectAll();
      // The last key must be 0 here. Select all completes fields without reading a key, so a
      // remaining Ctrl-Enter would be seen again on the next pass and the loop would never get
      // past this field.
      EXPECT_EQ(LastKey(), 0);
      continue;
    }
    completed.push_back(CompletedField());
    if (CompletedField() == last_field) break;
  }
  return completed;
}

TEST_F(ScreenTest, CtrlEnterTakesTheWholeScreen) {
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  backend_.Text("Bob").Key(keys::kCtrlEnter);
  SelectField(2);
  // Field 2 is listed once though Accept completes it twice: the pass that ends with Ctrl-Enter is
  // not recorded, the one under select all is.
  EXPECT_EQ(RunScreenLoop(9), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(name.Str(), Fitted("Bob", 10));
  EXPECT_EQ(answer.Str(), "no   ");  // a menu takes its highlighted item
  EXPECT_EQ(count.Value(), 20);
  EXPECT_FALSE(backend_.ran_out());
  // Passing the last field ended select all: the next Accept waits again.
  backend_.Text("Al").Key(kEnter);
  SelectField(2);
  Accept();
  EXPECT_EQ(name.Str(), Fitted("Al", 10));
  EXPECT_EQ(backend_.keys_left(), 0);
}

TEST_F(ScreenTest, ARefusedRequiredEntryStopsSelectAll) {
  count = 0;
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  backend_.Key(keys::kCtrlEnter).Text("30");
  // Six Enters, one each for fields 3 to 8. The refused count ends select all for good, so every
  // later entry and menu waits for its own key; placeholder 9 needs none.
  backend_.Keys({kEnter, kEnter, kEnter, kEnter, kEnter, kEnter});
  SelectField(2);
  EXPECT_EQ(RunScreenLoop(9), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(count.Value(), 30);
  EXPECT_EQ(backend_.keys_left(), 0);
  EXPECT_TRUE(speaker_.played.empty());
}

TEST_F(ScreenTest, SelectingTheCompletedFieldEndsSelectAllAnotherDoesNot) {
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  backend_.Text("Zo").Key(kEnter);
  SelectField(2);
  SelectAll();
  Accept();
  EXPECT_EQ(CompletedField(), 2);
  // Z, o and Enter are all still waiting.
  EXPECT_EQ(backend_.keys_left(), 3);  // completed without a key
  SelectField(1);                      // another field: select all goes on
  Accept();
  // The first of these two calls completes placeholder 1, the second field 2, still without a key.
  Accept();
  EXPECT_EQ(CompletedField(), 2);
  EXPECT_EQ(backend_.keys_left(), 3);
  SelectCompletedField(0);  // the completed field itself: select all ends
  Accept();
  EXPECT_EQ(CompletedField(), 2);
  // With select all ended, the entry reads the three waiting keys as ordinary typing.
  EXPECT_EQ(backend_.keys_left(), 0);
  EXPECT_EQ(name.Str(), Fitted("Zo", 10));
}

TEST_F(ScreenTest, AnAlertedKeyEndsTheFieldAndStoresNothing) {
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  // Set once for the whole test: alerted keys stay alerted over later Accepts until AlertKeys
  // clears them.
  AlertKey(keys::kCtrlEnter);
  backend_.Text("Zed").Key(keys::kCtrlEnter);
  SelectField(2);
  Accept();
  EXPECT_EQ(CompletedField(), 2);
  EXPECT_EQ(LastKey(), keys::kCtrlEnter);
  // The variable keeps its old value while the field shows the typed text. UpdateVariables below
  // is what brings the two together.
  EXPECT_EQ(name.Str(), Fitted("Alice", 10));
  EXPECT_EQ(RenderText(TEST_Grid(), FormRow(2), FormColumn(10), 10), "Zed       ");
  UpdateVariables();
  EXPECT_EQ(name.Str(), Fitted("Zed", 10));

  // The menu opens on "no", and Right moves to "yes". The alerted key chooses nothing, so the
  // highlight is the one trace of the move until UpdateVariables stores it.
  backend_.Keys({keys::kRight, keys::kCtrlEnter});
  SelectField(7);
  Accept();
  EXPECT_EQ(CompletedField(), 7);
  EXPECT_EQ(MenuChoice(), 0);
  EXPECT_EQ(answer.Str(), "no   ");  // as the last UpdateVariables left it
  UpdateVariables();
  EXPECT_EQ(answer.Str(), "yes  ");

  // A date left half typed is not a date: the variable keeps its day.
  backend_.Text("0230").Key(keys::kCtrlEnter);
  SelectField(5);
  Accept();
  EXPECT_EQ(RenderText(TEST_Grid(), FormRow(5), FormColumn(10), 8), "02/30/  ");
  UpdateVariables();
  EXPECT_EQ(day.Value(), 69765);
}

TEST_F(ScreenTest, CtrlEnterInTheMainMenuActsOnTheHighlightedItem) {
  ScreenScope menu = OpenScreen(kMainMenu);
  // Moves the highlight to Quit. Ctrl-Enter then ends the menu with no choice made and the
  // variable still empty.
  backend_.Key(keys::kDown);
  SelectField(3);
  AlertKey(keys::kCtrlEnter);
  backend_.Key(keys::kCtrlEnter);
  Accept();
  EXPECT_EQ(MenuChoice(), 0);
  EXPECT_EQ(Trimmed(menu_choice.View()), "");
  UpdateVariables();
  EXPECT_EQ(Trimmed(menu_choice.View()), "Quit");
  // Same order as in RunScreenLoop. The menu now starts on the item its variable names, Quit, and
  // takes it without a key, so the choice is 2 and the last key stays 0.
  SelectCompletedField(0);
  SelectAll();
  Accept();
  EXPECT_EQ(CompletedField(), 3);
  EXPECT_EQ(MenuChoice(), 2);
  EXPECT_EQ(LastKey(), 0);
  EXPECT_FALSE(backend_.ran_out());
}

TEST_F(ScreenTest, AtMostSixteenKeysAreAlerted) {
  ScreenScope form = OpenScreen(kForm);
  // Seventeen keys, a to q. The sixteenth is p; q is one too many and is ignored.
  for (int i = 0; i < 17; ++i) AlertKey('a' + i);
  struct Case {
    int key;
    bool alerted;
  };
  for (Case c : {Case{'a', true}, Case{'p', true}, Case{'q', false}}) {
    // Keeps the required name from being blank, so that the Enter left waiting after an alerted
    // key can complete the field.
    name = "x";
    backend_.Key(c.key).Key(kEnter);
    SelectField(2);
    Accept();
    // An alerted letter ends the entry by itself. The q is typed as text and it is the Enter
    // behind it that completes the field.
    EXPECT_EQ(LastKey(), c.alerted ? c.key : kEnter) << char(c.key);
    if (c.alerted) {  // the Enter is still waiting
      SelectField(2);
      Accept();
    }
    EXPECT_EQ(backend_.keys_left(), 0) << char(c.key);
  }
  AlertKeys();
  backend_.Key('a').Key(kEnter);
  SelectField(2);
  Accept();
  EXPECT_EQ(LastKey(), kEnter);
  EXPECT_EQ(Trimmed(name.View()), "a");
}

// ---- help ----------------------------------------------------------------------------------

class HelpTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The process id in the name keeps test programs running side by side from overwriting each
    // other's help file.
    path_ = (std::filesystem::temp_directory_path() /
             ("screen_help_" + std::to_string(::getpid()) + ".hlp"))
                .string();
    std::ofstream out(path_);
    out << "# test topics\n[FORM]\nthe form's own help\n[NAME]\ntype your name\n[LONG]\n";
    // Forty lines, more than the 19 the help window shows at a time, so that this topic has to
    // scroll.
    for (int i = 1; i <= 40; ++i) out << "line " << i << "\n";
    // Closed before the path is handed over, so the whole text is in the file whenever the runtime
    // reads it.
    out.close();
    HelpFile(path_);
  }
  void TearDown() override {
    std::filesystem::remove(path_);
    ScreenTest::TearDown();
  }
  // The help window's first text line, as presented.
  std::string HelpLine(int line) const { return Seen(3 + line, 7, 20); }

  std::string path_;
};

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
    title = Seen(3, 5, 72);
    text = HelpLine(1);
  });
  backend_.Key(kEsc).Call([&] {
    after = backend_.screen();
    cursor_after = backend_.cursor();
  });
  // Must add to "Bo" and give "Bob". If help had restarted the entry, this first typed character
  // would replace the old text.
  backend_.Text("b").Key(kEnter);
  SelectField(2);
  Accept();
  // Looks for the title anywhere in the window's top row, so its exact column is not tied down.
  EXPECT_NE(title.find(" Help: NAME "), std::string::npos) << title;
  EXPECT_EQ(text, "type your name      ");
  EXPECT_EQ(after, before);
  EXPECT_EQ(cursor_after, cursor_before);
  // Guards the comparison above, which two hidden cursors could also pass.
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
  const Case cases[] = {
      {"the field's topic", 2, "", "type your name"},
      {"else the screen's", 3, "", "the form's own help"},
      {"a missing topic", 2, "", "There is no help on \"NAME\""},
      {"a missing file", 2, "/nonexistent/NUMBROOK.HLP", "The help file /nonexistent/NUMBROOK"},
  };
  for (const Case& c : cases) {
    if (std::string(c.label) == "a missing topic") {
      // The file now has a topic for the screen but none for the field. A field that names a
      // missing topic gets the message, not the screen's help.
      std::ofstream(path_) << "[FORM]\nonly this\n";
    }
    // Naming the file again makes the runtime take up the rewritten text; as TheHelpFileIsReadOnce
    // shows, it would otherwise keep what it had read.
    HelpFile(c.path.empty() ? path_ : c.path);
    ScreenScope form = OpenScreen(kForm);
    DisplayFields();
    std::string line;
    // Reads as many cells as the expected text is long, so a longer message is compared by its
    // beginning.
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
  // Screen rows 4 and 22 are the first and last text rows of the help window, 19 lines in all.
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

TEST_F(HelpTest, HelpWhereverAKeyIsRead) {
  ScreenScope form = OpenScreen(kForm);
  std::string in_wait, in_poll;
  // No entry or menu is running and field 1 names no topic, so the screen's own help appears.
  backend_.Key(keys::kF1).Call([&] { in_wait = HelpLine(1); }).Key(kEsc).Key('x');
  EXPECT_EQ(WaitKey(), 'x');
  EXPECT_EQ(LastKey(), 'x');
  EXPECT_EQ(in_wait, "the form's own help ");

  backend_.Key(keys::kF1).Call([&] { in_poll = HelpLine(1); }).Key(kEsc);
  // The poll uses up F1 and the Esc that closes the help, then finds nothing else waiting. Neither
  // key is reported, and the last key stays as WaitKey left it.
  EXPECT_EQ(KeyWaiting(), 0);
  EXPECT_EQ(in_poll, "the form's own help ");
  EXPECT_EQ(LastKey(), 'x');
}

// Resident memory in KiB, from /proc/self/status.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The number follows the six characters of the label; stol skips the blanks before it and
    // stops at the unit.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST_F(HelpTest, AHelpFileThatIsNoFileShowsNoHelpAndTheProgramGoesOn) {
  const std::string fifo = path_ + ".fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::alarm(30);  // a FIFO opened the plain way would wait for a writer for ever
  // Two paths that can be opened but never give a finished text: /dev/zero has no end, and the
  // FIFO has no writer.
  for (const std::string& path : {std::string("/dev/zero"), fifo}) {
    HelpFile(path);
    ScreenScope form = OpenScreen(kForm);
    DisplayFields();
    const long before = ResidentKiB();
    std::string line;
    backend_.Key(keys::kF1).Call([&] { line = Seen(4, 7, 68); });
    // Help is opened a second time to show that the failure can be repeated and that the entry
    // still completes afterwards.
    backend_.Keys({kEsc, keys::kF1, kEsc, kEnter});
    SelectField(2);
    Accept();
    EXPECT_EQ(Trimmed(line), "The help file " + path + " cannot be read.") << path;
    EXPECT_EQ(CompletedField(), 2) << path;
    // Reading /dev/zero to its end would fill memory, so growth of 16 MiB or more counts as a
    // failure.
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
  // Rewrites the file between the two openings of help; the second must still show the text read
  // the first time.
  backend_.Call([&] { std::ofstream(path_) << "[NAME]\nchanged since\n"; });
  backend_.Key(keys::kF1).Call([&] { seen.push_back(HelpLine(1)); }).Keys({kEsc, kEnter});
  SelectField(2);
  Accept();
  EXPECT_EQ(seen, (std::vector<std::string>{"type your name      ", "type your name      "}));
}

TEST_F(HelpTest, CtrlEscClosesHelpAndStillLeaves) {
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  AlertKey(keys::kCtrlEsc);
  // Ctrl-Esc is a single key here but does two things: it closes the help window and then reaches
  // the entry, where it is alerted and ends the field.
  backend_.Keys({keys::kF1, keys::kCtrlEsc});
  SelectField(2);
  Accept();
  EXPECT_EQ(LastKey(), keys::kCtrlEsc);
  EXPECT_EQ(CompletedField(), 2);
  EXPECT_EQ(backend_.keys_left(), 0);
  EXPECT_FALSE(backend_.ran_out());
}

// ---- keyboard and presenting ---------------------------------------------------------------

TEST_F(ScreenTest, TheScreenIsPresentedBeforeAKeyIsReadAndOnlyWhenChanged) {
  Show(1, 1, "first");
  backend_.Keys({'a', 'b', 'c'});
  EXPECT_EQ(WaitKey(), 'a');
  ASSERT_EQ(backend_.presents().size(), 1u);
  EXPECT_EQ(RenderText(backend_.screen(), 1, 1, 5), "first");
  EXPECT_EQ(WaitKey(), 'b');
  EXPECT_EQ(backend_.presents().size(), 1u);  // nothing changed
  Show(1, 1, "first");                        // the same cells again
  Show(2, 1, "second");
  EXPECT_EQ(WaitKey(), 'c');
  // One more than before: "second" changed cells, the repeated "first" did not.
  EXPECT_EQ(backend_.presents().size(), 2u);
  EXPECT_EQ(RenderText(backend_.screen(), 2, 1, 6), "second");
}

TEST_F(ScreenTest, KeyWaitingNeverBlocks) {
  // An empty script answers a poll with 0. Unlike a blocking read it does not count as running
  // out, which the last check confirms.
  EXPECT_EQ(KeyWaiting(), 0);
  backend_.Key('k');
  EXPECT_EQ(KeyWaiting(), 'k');
  EXPECT_EQ(KeyWaiting(), 0);
  // A key taken by KeyWaiting does not become the last key; one taken by WaitKey does.
  EXPECT_EQ(LastKey(), 0);
  EXPECT_FALSE(backend_.ran_out());
}

TEST_F(ScreenTest, AnEmptyScriptAnswersCtrlEscAndSaysSo) {
  // A script that is too short therefore ends a test instead of hanging it, and ran_out is how the
  // other tests notice.
  EXPECT_EQ(WaitKey(), keys::kCtrlEsc);
  EXPECT_TRUE(backend_.ran_out());
}

// ---- colour override and drawing ------------------------------------------------------------

TEST_F(ScreenTest, ColourOverrideReplacesEveryColourDrawn) {
  ColourOverride(7, 0);
  {
    ScreenScope menu = OpenScreen(kMainMenu);
    DisplayFields();
    EXPECT_EQ(AttrAt(TEST_Grid(), 2, 15), 0x07);
    EXPECT_EQ(AttrAt(TEST_Grid(), 10, 27), 0x07);
    // The frame's corner is three bytes in UTF-8, after 14 blanks of one byte each.
    EXPECT_EQ(Row(2).substr(14, 3), "╔");
  }
  ColourOverride(0, 7);
  Show(25, 3, "message");
  // Background 7 in the high half and foreground 0 in the low half give 0x70. The cell before the
  // text keeps its old colour.
  EXPECT_EQ(AttrAt(TEST_Grid(), 25, 3), 0x70);
  EXPECT_EQ(AttrAt(TEST_Grid(), 25, 2), 0x07);
  BlankArea(25, 1, 1, 80);
  EXPECT_EQ(AttrAt(TEST_Grid(), 25, 80), 0x70);
  EXPECT_EQ(Row(25), std::string(80, ' '));
  ColourOverrideOff();
  ScreenScope menu = OpenScreen(kMainMenu);
  EXPECT_EQ(AttrAt(TEST_Grid(), 2, 15), 0x3F);
  // Row 25 lies below the window, which ends at row 24. Show takes screen positions, yet still
  // draws in the top window's colour.
  Show(25, 1, "x");  // no override: the window's colour
  EXPECT_EQ(AttrAt(TEST_Grid(), 25, 1), 0x3F);
}

// ---- boxes -----------------------------------------------------------------------------------

TEST_F(ScreenTest, StopBoxShowsTheMessageAndEnterReturns) {
  ScreenScope menu = OpenScreen(kMainMenu);
  const Grid before = TEST_Grid();
  const std::string message = "Cannot Open NUMBROOK.DAT - Error: FILE OPENED READ-ONLY";
  std::vector<std::string> rows;
  std::string help_title;
  // The Call step sees the box as it first waits for a key. The x that follows is neither Esc nor
  // Enter and must leave the box open.
  backend_.Call([&] { rows = RenderRows(backend_.screen()); }).Key('x');
  // F1 works here too, and the Esc that closes the help does not quit.
  backend_.Key(keys::kF1).Call([&] { help_title = Seen(3, 5, 72); }).Key(kEsc);
  backend_.Key(kEnter);
  // The 3 is the exit code for leaving with Esc, as the death test below checks; here Enter
  // returns to the caller and it is not used.
  StopBox(message, 3);
  EXPECT_EQ(TEST_Grid(), before);
  // The box shows the first 46 characters of the message between quotes. The cut falls right after
  // "OPENED", so a blank stands before the closing quote.
  const std::string shown = "'" + message.substr(0, 46) + "'";
  ASSERT_EQ(message.substr(0, 46), "Cannot Open NUMBROOK.DAT - Error: FILE OPENED ");
  int message_row = -1, prompt_row = -1;
  for (int r = 0; r < 25; ++r) {
    if (rows[r].find(shown) != std::string::npos) message_row = r;
    if (rows[r].find("Press Esc to quit program, Enter to continue") != std::string::npos) {
      prompt_row = r;
    }
  }
  EXPECT_GE(message_row, 0);
  EXPECT_GT(prompt_row, message_row);
  // The box names no topic of its own here, so F1 shows the help of the menu screen beneath it.
  EXPECT_NE(help_title.find(" Help: AUTHOR "), std::string::npos) << help_title;
  EXPECT_EQ(backend_.keys_left(), 0);
  EXPECT_FALSE(backend_.ran_out());
}

TEST_F(ScreenTest, ChoiceBoxTakesTheChosenDevice) {
  const std::string_view choices[] = {"Retry", "Abort", "Fail", "Ignore"};
  struct Case {
    Script keys;
    int taken;
  };
  // The result is the choice's index from 0. Left from Retry wraps to Ignore (3), Tab, Tab,
  // Shift-Tab ends on Abort (1), and a letter moves to its choice in either case. Esc and Ctrl-Esc
  // both give 3, the last choice.
  const Case cases[] = {
      {{kEnter}, 0},
      {{keys::kRight, kEnter}, 1},
      {{keys::kLeft, kEnter}, 3},
      {{keys::kTab, keys::kTab, keys::kShiftTab, kEnter}, 1},
      {T("f") + Script{kEnter}, 2},
      {T("I") + Script{kEnter}, 3},
      {{kEsc}, 3},
      {{keys::kCtrlEsc}, 3},
  };
  const Grid before = TEST_Grid();
  for (const Case& c : cases) {
    std::string row;
    // Queued before the keys, so it copies the row of choices while the box is up and before a key
    // moves the highlight.
    backend_.Call([&] {
      for (const std::string& r : RenderRows(backend_.screen())) {
        if (r.find("Retry") != std::string::npos) row = r;
      }
    });
    Feed(backend_, c.keys);
    EXPECT_EQ(ChoiceBox("Printer not ready", choices), c.taken) << c.keys.front();
    EXPECT_NE(row.find(" Retry    Abort    Fail    Ignore "), std::string::npos) << row;
    EXPECT_EQ(TEST_Grid(), before);
  }
}

// A backend that says on standard error when it restores the terminal.
class NoisyBackend final : public Backend {
 public:
  void Present(const Grid&, const Cursor&) override {}
  // Answers Ctrl-Esc when its keys are used up, so a box that asks for one key too many does not
  // block the child process.
  int ReadKey() override { return keys_.empty() ? keys::kCtrlEsc : Pop(); }
  int PollKey() override { return keys::kNone; }
  // Goes to standard error because that is the stream EXPECT_EXIT matches against.
  void Shutdown() override { std::fputs("terminal restored\n", stderr); }
  std::vector<int> keys_;

 private:
  // Needs at least one key; ReadKey checks that before it calls.
  int Pop() {
    int key = keys_.front();
    keys_.erase(keys_.begin());
    return key;
  }
};

TEST(ScreenDeathTest, EscInTheStopBoxEndsTheProgramWithTheTerminalRestored) {
  // The statement runs in a child process, since Esc ends the program. StopScreen is not called
  // here, so the text can come from the stop box's own way out alone.
  EXPECT_EXIT(
      {
        NoisyBackend backend;
        backend.keys_ = {kEsc};
        StartScreen(&backend);
        StopBox("Cannot Create NUMBROOK.DAT", 3);
      },
      ::testing::ExitedWithCode(3), "terminal restored");
}

TEST(ScreenDeathTest, FatalStopRestoresTheTerminalBeforeItSpeaks) {
  // The pattern also fixes the order: the terminal is restored first and the message written after
  // it, so the message lands on the normal terminal and is not lost with the program's screen.
  EXPECT_EXIT(
      {
        NoisyBackend backend;
        StartScreen(&backend);
        FatalStop("ERROR IN ADD: 5 ACCESS DENIED", 4);
      },
      ::testing::ExitedWithCode(4), "terminal restored\nERROR IN ADD: 5 ACCESS DENIED\n");
}

}  // namespace
}  // namespace numbrook
