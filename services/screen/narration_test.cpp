// What a narrating display is told as Accept runs a screen on the virtual
// backend: each entry with its label, value and hint, what a refused entry
// takes, and the prompt that the help window gives back when it closes.
#include "services/screen/narration.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/screen/screen_test_fixture.h"

namespace numbrook {
namespace {

Text<8> who;
Decimal<3, 0> how_many;
Long when;
Text<5> which;

constexpr TextDesc kTexts[] = {{1, 2, "Narrated"},       {2, 2, "who:"},  {3, 2, "how many:"},
                               {3, 17, "(20 thru 100)"}, {4, 2, "when:"}, {5, 2, "which:"}};
constexpr MenuItemDesc kItems[] = {{5, 13, "no"}, {5, 17, "yes"}};
const FieldDesc kFields[] = {
    /* 1 */ {FieldKind::kPlaceholder, 1, 30, {}, nullptr, {}},
    /* 2 */
    {FieldKind::kEntry, 2, 12, {PictureKind::kText, 8}, &who, {.required = true}},
    /* 3 */
    {FieldKind::kEntry,
     3,
     12,
     {PictureKind::kNumeric, 3, true},
     &how_many,
     {.required = true, .insert_mode = true}},
    /* 4 */ {FieldKind::kEntry, 4, 12, {PictureKind::kTime, 5}, &when, {}},
    /* 5 */
    {FieldKind::kMenu,
     5,
     9,
     {PictureKind::kText, 3},
     &which,
     {.required = true},
     0,
     kCyanOnCyan,
     kItems,
     0,
     kWhiteOnBlue},
};
const ScreenDesc kNarrated = {7, 40, 5, 20, kWhiteOnCyan, "NARRATED", {}, kTexts, {}, kFields};

constexpr int kWho = 2, kHowMany = 3, kWhen = 4, kWhich = 5;

class NarrationTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    InstallNarrator(&narrator_);
    who = "Ann";
    how_many = 20;
    when = 3780001;  // 10:30
    which = "";
  }
  void TearDown() override {
    InstallNarrator(nullptr);
    ScreenTest::TearDown();
  }

  // The screen open, with Ctrl-Esc alerted to leave it; what opening it
  // told is forgotten.
  ScreenScope Open() {
    ScreenScope screen = OpenScreen(kNarrated);
    DisplayFields();
    AlertKey(keys::kCtrlEsc);
    narrator_.lines.clear();
    return screen;
  }
  // Accept from `field` over the script so far, then Ctrl-Esc unless the
  // script completes the field itself.
  void AcceptFrom(int field, bool completes = false) {
    if (!completes) backend_.Key(keys::kCtrlEsc);
    SelectField(field);
    Accept();
    EXPECT_FALSE(backend_.ran_out());
  }
  // At this point of the script: the prompt in force.
  void Look(Prompt* into) {
    backend_.Call([this, into] { *into = narrator_.prompt; });
  }

  RecordingNarrator narrator_;
};

TEST_F(NarrationTest, AnEntryIsToldWithItsValueAsTypedAndTheHintBesideIt) {
  const struct {
    const char* label;
    int field;
    Script keys;
    std::string line;
  } cases[] = {
      {"text", kWho, {}, "Who: Ann"},
      {"with the hint drawn to its right", kHowMany, {}, "How many: 20 (20 thru 100)"},
      {"typed, before Enter", kHowMany, T("35"), "How many: 35 (20 thru 100)"},
      {"a whole time", kWhen, {}, "When: 10:30"},
      {"a time half typed", kWhen, T("4"), "When: 4"},
      {"three places of four", kWhen, T("123"), "When: 12:3"},
      {"every place rubbed out", kWhen,
       Script{keys::kEnd, keys::kDelete} + Script(3, keys::kBackspace), "When: (empty)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScreenScope screen = Open();
    Prompt seen;
    Feed(backend_, c.keys);
    Look(&seen);
    AcceptFrom(c.field);
    EXPECT_EQ(seen.kind, Prompt::Kind::kEntry);
    EXPECT_EQ(seen.line, c.line);
  }
}

// One line when an Enter is refused, with what the field takes, and the
// tone exactly where the full screen sounds one.
TEST_F(NarrationTest, ARefusedEntrySaysOnceWhatItTakes) {
  const struct {
    const char* label;
    int field;
    Script keys;
    std::vector<std::string> lines;
    int tones;
  } cases[] = {
      {"required, left blank",
       kWho,
       Script(3, keys::kBackspace) + Script{kEnter},
       {"not taken: 1 to 8 characters"},
       0},
      {"required, 0: the hint beside it",
       kHowMany,
       T("0") + Script{kEnter},
       {"not taken: 20 thru 100"},
       0},
      {"a time with 99 minutes",
       kWhen,
       T("9999") + Script{kEnter},
       {"not taken: a time as hh:mm"},
       1},
      {"a time half typed", kWhen, T("4") + Script{kEnter}, {"not taken: a time as hh:mm"}, 1},
      {"taken: nothing said", kHowMany, T("35") + Script{kEnter}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScreenScope screen = Open();
    speaker_.played.clear();
    std::vector<std::string> told;
    Feed(backend_, c.keys);
    backend_.Call([&] { told = narrator_.lines; });
    AcceptFrom(c.field);
    EXPECT_EQ(told, c.lines);
    EXPECT_EQ(static_cast<int>(speaker_.played.size()), c.tones);
  }
}

// Opened from an entry or a menu, the help holds the keys while it is open
// and gives back the prompt it was opened from; the line after it goes to
// that field.
TEST_F(NarrationTest, HelpClosedGivesBackThePromptItWasOpenedFrom) {
  const struct {
    const char* label;
    int field;
    Script answer;
    std::function<bool()> taken;
  } cases[] = {
      {"an entry", kWho, Script{keys::kTypedLine} + T("Bea") + Script{kEnter},
       [] { return Trimmed(who.View()) == "Bea"; }},
      {"a menu", kWhich, {keys::kTab, kEnter}, [] { return Trimmed(which.View()) == "yes"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScreenScope screen = Open();
    Prompt before, during, after;
    Look(&before);
    backend_.Key(keys::kF1);
    Look(&during);
    backend_.Key(kEsc);
    Look(&after);
    Feed(backend_, c.answer);
    AcceptFrom(c.field, /*completes=*/true);
    EXPECT_EQ(during.kind, Prompt::Kind::kHelp);
    EXPECT_EQ(after.kind, before.kind);
    EXPECT_EQ(after.line, before.line);
    EXPECT_EQ(after.choices, before.choices);
    EXPECT_EQ(LastKey(), kEnter);
    EXPECT_TRUE(c.taken());
    EXPECT_EQ(backend_.keys_left(), 0);
  }
}

}  // namespace
}  // namespace numbrook
