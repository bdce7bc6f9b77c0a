// Test-only: what the screen runtime's tests share.
//
// Two screens on the virtual backend: one like the main menu (a frame, a
// box, a required menu after two placeholders) and a form with an entry of
// every picture, a required and a free one-row menu and display elements;
// the globals they edit, reset by PresetForm; key script helpers; and the
// fixture that starts the runtime on a fresh virtual backend with a
// recording speaker.
#ifndef NUMBROOK_SERVICES_SCREEN_SCREEN_TEST_FIXTURE_H_
#define NUMBROOK_SERVICES_SCREEN_SCREEN_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "services/audio/speaker.h"
#include "services/cells/colours.h"
#include "services/cells/keys.h"
#include "services/screen/screen.h"
#include "services/virtual/virtual_backend.h"
#include "values/values.h"

namespace numbrook {

using Script = std::vector<int>;

inline Script T(std::string_view text) {
  Script keys;
  for (char c : text) keys.push_back(static_cast<unsigned char>(c));
  return keys;
}

inline Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::string Repeat(std::string_view glyph, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += glyph;
  return out;
}

inline void Feed(VirtualBackend& backend, const Script& keys) {
  for (int key : keys) backend.Key(key);
}

// ---- a screen that mirrors the main menu -----------------------------------------

inline Text<32> menu_choice;

inline constexpr BoxDesc kMenuBoxes[] = {{1, 1, 23, 49, true}, {7, 9, 8, 34, false}};
inline constexpr TextDesc kMenuTexts[] = {{3, 16, "Quizzlewhumpster 2.2"},
                                          {13, 13, "F1 for help, Esc to quit."}};
inline constexpr MenuItemDesc kMenuItems[] = {{9, 13, "Request and Do Math Problems"},
                                              {11, 13, "Quit"}};
inline const FieldDesc kMenuFields[] = {
    {FieldKind::kPlaceholder, 22, 34, {}, nullptr, {}},
    {FieldKind::kPlaceholder, 22, 34, {}, nullptr, {}},
    {FieldKind::kMenu,
     22,
     34,
     {},
     &menu_choice,
     {.required = true},
     kWhiteOnCyan,
     kWhiteOnCyan,
     kMenuItems,
     kWhiteOnCyan,
     kWhiteOnBlue},
};
inline const ScreenDesc kMainMenu = {23,       49,         2,          15, kWhiteOnCyan,
                                     "AUTHOR", kMenuBoxes, kMenuTexts, {}, kMenuFields};

// ---- a form with every kind of entry and a one-row menu --------------------------

inline Text<10> name;
inline Decimal<3, 0> count;
inline Long clock;
inline Long day;
inline Long clock_s;
inline Text<5> answer;
inline Text<5> answer_free;

inline constexpr TextDesc kFormTexts[] = {{1, 2, "form"}};
inline constexpr MenuItemDesc kRowItems[] = {{8, 10, "no"}, {8, 14, "yes"}, {8, 19, "maybe"}};
inline constexpr Picture kCount{PictureKind::kNumeric, 3, true};
inline constexpr Picture kClockPicture{PictureKind::kTime, 8};
inline const FieldDesc kFormFields[] = {
    /* 1 */ {FieldKind::kPlaceholder, 2, 2, {}, nullptr, {}},
    /* 2 */
    {FieldKind::kEntry,
     2,
     10,
     {PictureKind::kText, 10},
     &name,
     {.required = true, .left_justify = true},
     0,
     kWhiteOnBlue,
     {},
     0,
     0,
     "NAME"},
    /* 3 */
    {FieldKind::kEntry,
     3,
     10,
     kCount,
     &count,
     {.required = true, .insert_mode = true},
     0,
     kWhiteOnBlue},
    /* 4 */ {FieldKind::kEntry, 4, 10, {PictureKind::kTime, 5}, &clock, {}, 0, kWhiteOnBlue},
    /* 5 */ {FieldKind::kEntry, 5, 10, {PictureKind::kDate, 8}, &day, {}, 0, kWhiteOnBlue},
    /* 6 */
    {FieldKind::kEntry, 6, 10, kClockPicture, &clock_s, {}, 0, kWhiteOnBlue, {}, 0, 0, "LONG"},
    /* 7 */
    {FieldKind::kMenu,
     7,
     10,
     {PictureKind::kText, 5},
     &answer,
     {.required = true},
     0,
     kCyanOnCyan,
     kRowItems,
     0,
     kWhiteOnBlue},
    /* 8 */
    {FieldKind::kMenu,
     7,
     30,
     {PictureKind::kText, 5},
     &answer_free,
     {},
     0,
     kCyanOnCyan,
     kRowItems,
     0,
     kWhiteOnBlue},
    /* 9 */ {FieldKind::kPlaceholder, 9, 2, {}, nullptr, {}},
};
inline const ElementDesc kFormElements[] = {
    {10, 2, kCount, &count},
    {10, 8, kClockPicture, &clock_s},
    {11, 2, {PictureKind::kText, 12}, nullptr},
};
inline const ScreenDesc kForm = {
    12, 40, 5, 20, kWhiteOnCyan, "FORM", {}, kFormTexts, kFormElements, kFormFields};

// Screen cell of a form position (window row, column).
constexpr int FormRow(int row) { return 5 + row - 1; }
constexpr int FormColumn(int column) { return 20 + column - 1; }

inline void PresetForm() {
  name = "Alice";
  count = 20;
  clock = 8634001;  // 23:59
  day = 69765;      // 01/01/92
  clock_s = 3273001;
  answer = "";
  answer_free = "";
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartScreen(&backend_);
    InstallSpeaker(&speaker_);
    PresetForm();
    menu_choice = "";
  }
  void TearDown() override {
    StopScreen();
    InstallSpeaker(nullptr);
  }

  std::string Row(int row) const { return RenderRow(TEST_Grid(), row); }
  std::string Seen(int row, int column, int length) const {
    return RenderText(backend_.screen(), row, column, length);
  }

  VirtualBackend backend_;
  RecordingSpeaker speaker_;
};

// The variable a form field edits.
inline Variable& VariableOf(int field) { return *kFormFields[field - 1].variable; }

inline constexpr int kEnter = keys::kEnter;
inline constexpr int kEsc = keys::kEsc;

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_SCREEN_SCREEN_TEST_FIXTURE_H_
