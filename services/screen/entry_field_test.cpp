// The entry rules, through Accept on the virtual backend: completing,
// restoring, moving back, editing in place, pictures, refused keys and the
// cursor.
#include "services/screen/entry_field.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/screen/screen_test_fixture.h"

namespace numbrook {
namespace {

// ---- fields: entries -------------------------------------------------------------

struct EntryCase {
  const char* label;
  // The field Accept starts from. Its variable is the one compared with `stored`, even when entry
  // moves to another field.
  int field;
  // Runs after PresetForm and before the form opens, to change a starting value; null keeps the
  // usual ones.
  std::function<void()> preset;
  Script keys;
  // The field completed last, which is a lower number than `field` when the keys move back.
  int completed;
  int last_key;
  std::string stored;  // the field's variable, trailing blanks dropped
  int tones;
};

// Runs each case on a backend, speaker and form of its own, so no key, tone or value carries over
// to the next. The labels tell which case failed.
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
      SelectField(c.field);
      Accept();
      EXPECT_EQ(CompletedField(), c.completed) << c.label;
      EXPECT_EQ(LastKey(), c.last_key) << c.label;
      EXPECT_EQ(Trimmed(VariableOf(c.field).AsText()), c.stored) << c.label;
      EXPECT_EQ(static_cast<int>(speaker.played.size()), c.tones) << c.label;
      // Together these two show that Accept took exactly the scripted keys: none was left over and
      // none was missing.
      EXPECT_EQ(backend.keys_left(), 0) << c.label;
      EXPECT_FALSE(backend.ran_out()) << c.label;
      EXPECT_FALSE(TEST_Cursor().visible) << c.label;
    }
    StopScreen();
    // The speaker is local to this pass of the loop, so it is uninstalled before it goes out of
    // scope.
    InstallSpeaker(nullptr);
  }
}

// A required field left blank is refused without a tone, while a key the field cannot take sounds
// one. In the case that goes up from the count, Up drops the typed 55, Z and Enter then complete
// the name, and `stored` still checks the count, 20. In the full field the eleventh letter, K, is
// refused, yet Enter stores the ten before it.
TEST(EntryRuleTest, CompletingRestoringAndMovingBack) {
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

// The first typed character replaces the whole text unless an editing key came before it, which is
// why these cases keep the rest of Alice. The cursor starts after the text, at position 5, so Left
// twice puts it on the c at 3 and Z gives AliZe. The name starts in overwrite mode; Insert
// switches it.
TEST(EntryRuleTest, EditingKeysEditInPlace) {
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

// The count holds three characters and starts in insert mode, so 5, Home, 1 gives 15. After 123
// the last place is taken, so inserting a 9 is refused. In "a5" the refused letter does not use up
// the replacing of the old text: the 5 still replaces the 20. A typed zero stays in the field
// after its refusal, hence the Backspace.
TEST(EntryRuleTest, NumericEntries) {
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

// A stored time is hours * 360000 + minutes * 6000 + seconds * 100 + 1, so 09:30 is 3240000 +
// 180000 + 1 = 3420001. The cursor steps over separators: from the first place of 23:59, Right
// twice lands on the 5, and 0 makes it 23:09. After 12:60 is refused, two Backspaces clear the
// minutes and 30 mends them. Where Esc follows a refusal, it brings back the starting value, which
// Enter then stores.
TEST(EntryRuleTest, TimeAndDateEntriesTakeDigitsIntoTheirPlaces) {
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

// The plain display types whole lines: each replaces what the field holds,
// and is taken whole or not at all.
TEST(EntryRuleTest, ALineTypedByThePlainDisplayIsTakenWhole) {
  // Goes before each typed line and makes its first character replace the field's text. If a
  // character is refused, the tone sounds then, and the Enter that ends the line stores nothing
  // and adds no second tone. So "4a" leaves the count alone, whereas the same keys typed singly
  // would store 4.
  const Script line = {keys::kTypedLine};
  CheckEntryCases({
      {"a line replaces a time its picture refused", 4, nullptr,
       line + T("9999") + Script{kEnter} + line + T("1030") + Script{kEnter}, 4, kEnter, "3780001",
       1},
      {"a line replaces a half-typed time", 4, nullptr,
       line + T("4") + Script{kEnter} + line + T("0930") + Script{kEnter}, 4, kEnter, "3420001", 1},
      {"a line with a letter in a number is not taken", 3, nullptr,
       line + T("4a") + Script{kEnter} + line + T("30") + Script{kEnter}, 3, kEnter, "30", 1},
      {"a line too long for the field is not taken", 2, nullptr,
       line + T("ABCDEFGHIJK") + Script{kEnter} + line + T("Al") + Script{kEnter}, 2, kEnter, "Al",
       1},
  });
}

TEST_F(ScreenTest, RefusedKeysThatArriveTogetherSoundOneTone) {
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  // Keeps what the name field shows at the moment each tone sounds, so both the number of tones
  // and their timing can be checked.
  std::vector<std::string> field_at_tone;
  speaker_.on_tone = [&] { field_at_tone.push_back(Seen(FormRow(2), FormColumn(10), 10)); };
  std::string paste;
  // The field holds ten characters, so A to J fit and the other 300 are refused.
  for (int i = 0; i < 310; ++i) paste += static_cast<char>('A' + i % 26);
  backend_.Text(paste).Pause();                                    // pasted at once
  // The field is full, so x is refused; Backspace then rubs out the J and Z takes its place. The
  // second tone finds the Z already shown because it waits for the keys that arrived with the x.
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
  // The call runs between the keys, while Accept is still editing, so it sees the active field and
  // its cursor.
  backend_.Text("Bo").Call([&] {
    editing = backend_.cursor();
    active = AttrAt(backend_.screen(), FormRow(2), FormColumn(10));
  });
  backend_.Key(kEnter);
  SelectField(2);
  Accept();
  // The form helpers count from 1 and the cursor from 0, hence the - 1; the + 2 is for the typed B
  // and o.
  EXPECT_EQ(editing, (Cursor{true, FormRow(2) - 1, FormColumn(10) - 1 + 2}));
  EXPECT_EQ(active, 0x1F);
  EXPECT_FALSE(TEST_Cursor().visible);
  EXPECT_EQ(AttrAt(TEST_Grid(), FormRow(2), FormColumn(10)), 0x3F);
  EXPECT_EQ(RenderText(TEST_Grid(), FormRow(2), FormColumn(10), 10), "Bo        ");

  // Starts as true so that the check below fails if the call never runs.
  bool visible_in_menu = true;
  backend_.Call([&] { visible_in_menu = backend_.cursor().visible; }).Key(kEnter);
  SelectField(7);
  Accept();
  EXPECT_FALSE(visible_in_menu);
}

}  // namespace
}  // namespace numbrook
