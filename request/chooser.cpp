/*
 * Describes the request screen as tables and runs the loop that takes its fields as they are
 * completed. The tables bind the entry and menu fields to global variables, so a value is stored
 * before CHOOSER's switch sees it; the switch then derives the operator, checks ranges and passes
 * the time and date to the system. Completing the last placeholder runs the drill, the history and
 * the report in that order and ends the visit.
 */
#include "request/chooser.h"

#include <string_view>

#include "drill/domath.h"
#include "history/save.h"
#include "program/answer_log.h"
#include "program/globals.h"
#include "program/screen_pass.h"
#include "report/graderpt2.h"
#include "services/audio/speaker.h"
#include "services/cells/keys.h"
#include "services/platform/clock.h"
#include "services/screen/narration.h"
#include "services/screen/screen.h"
#include "values/product.h"

namespace numbrook {
namespace {

// The dates a run may carry: 1 January 1992 to 31 December 2079.
constexpr std::int32_t kFirstDay = 69765;
constexpr std::int32_t kLastDay = 101906;
// 23:59 as a clock reading.
constexpr std::int32_t kLatestTime = 8634001;
// The same ranges in words, for a display that says what it refuses (the
// count's is the hint drawn beside it).
constexpr std::string_view kTimesTaken = "a time as hh:mm, 00:00 thru 23:59";
constexpr std::string_view kDatesTaken = "a date as mm/dd/yy, 1992 thru 2079";

constexpr BoxDesc kBoxes[] = {{1, 1, 21, 59, true}};

constexpr std::string_view kTitleSuffix = " Request Screen";

// Rows and columns here and in the fields count from 1 inside the window, whose corner
// kRequestScreen puts at row 3, column 11: the title at row 3 lands on screen row 3 + 3 - 1 = 5.
// The range written beside the count is text only; CHOOSER checks 20 and 100 for itself.
constexpr TextDesc kTexts[] = {
    {3, 14, Joined<kProductTitle, kTitleSuffix>::kText},
    {5, 16, "your name:"},
    {7, 16, "type of problem:"},
    {10, 23, "what series:"},
    {13, 20, "print grade report:"},
    {16, 13, "how many problems:"},
    {16, 37, "(20 thru 100)"},
    {18, 22, "time:"},
    {19, 22, "date:"},
    {20, 17, "F1 for help, Esc to quit."},
};

// The item texts are also the values stored in PROBTYPE, which CHOOSER compares by their text; an
// item renamed here must be renamed there too.
constexpr MenuItemDesc kTypes[] = {
    {8, 5, "addition"},  {8, 14, "subtraction"}, {8, 26, "multiplication"},
    {8, 41, "division"}, {8, 50, "assorted"},
};

constexpr MenuItemDesc kSeries[] = {
    {11, 15, "0"},  {11, 17, "1"},  {11, 19, "2"},  {11, 21, "3"},   {11, 23, "4"},
    {11, 25, "5"},  {11, 27, "6"},  {11, 29, "7"},  {11, 31, "8"},   {11, 33, "9"},
    {11, 35, "10"}, {11, 38, "11"}, {11, 41, "12"}, {11, 44, "all"},
};

constexpr MenuItemDesc kReport[] = {{14, 26, "no"}, {14, 32, "yes"}};

constexpr std::uint8_t kWindow = kWhiteOnCyan;
constexpr std::uint8_t kEditing = kWhiteOnBlue;
constexpr std::uint8_t kMenuActive = kCyanOnCyan;  // the value area hides

// The fields by number, in tab order (kFields), as CHOOSER tests them.
enum RequestField : int {
  // Counting starts at 1, so kCountField, 6, is the sixth entry of kFields; a field added or moved
  // there must be added or moved here.
  kFirstPlaceholder = 1,
  kNameField,
  kTypeField,
  kSeriesField,
  kReportField,
  kCountField,
  kTimeField,
  kDateField,
  kLastPlaceholder,
};

// The placeholders hold no variable and mark the two ends: CHOOSER can leave on the first and
// starts the run on the last. Time and date are not marked required, unlike the fields before
// them, and arrive filled in.
const FieldDesc kFields[] = {
    {.kind = FieldKind::kPlaceholder,
     .row = 4,
     .column = 46,
     .picture = {},
     .variable = nullptr,
     .options = {}},
    {.kind = FieldKind::kEntry,
     .row = 5,
     .column = 27,
     .picture = {PictureKind::kText, 15},
     .variable = &PUPILNAME,
     .options = {.required = true, .left_justify = true},
     .colour = kWindow,
     .active_colour = kEditing},
    {.kind = FieldKind::kMenu,
     .row = 7,
     .column = 33,
     .picture = {PictureKind::kText, 15},
     .variable = &PROBTYPE,
     .options = {.required = true},
     .colour = kWindow,
     .active_colour = kMenuActive,
     .items = kTypes,
     .item_colour = kWindow,
     .highlight_colour = kEditing},
    {.kind = FieldKind::kMenu,
     .row = 10,
     .column = 36,
     .picture = {PictureKind::kText, 3},
     .variable = &SERIES,
     .options = {.required = true},
     .colour = kWindow,
     .active_colour = kMenuActive,
     .items = kSeries,
     .item_colour = kWindow,
     .highlight_colour = kEditing},
    {.kind = FieldKind::kMenu,
     .row = 13,
     .column = 40,
     .picture = {PictureKind::kText, 3},
     .variable = &PRINTRPT,
     .options = {.required = true},
     .colour = kWindow,
     .active_colour = kMenuActive,
     .items = kReport,
     .item_colour = kWindow,
     .highlight_colour = kEditing},
    {.kind = FieldKind::kEntry,
     .row = 16,
     .column = 32,
     .picture = {PictureKind::kNumeric, 3, true},
     .variable = &HOWMANY,
     .options = {.required = true, .num_lock = true, .insert_mode = true},
     .colour = kWindow,
     .active_colour = kEditing},
    {.kind = FieldKind::kEntry,
     .row = 18,
     .column = 28,
     .picture = {PictureKind::kTime, 5},
     .variable = &RUNCLOCK,
     .options = {.num_lock = true, .insert_mode = true},
     .colour = kWindow,
     .active_colour = kEditing,
     .takes = kTimesTaken},
    {.kind = FieldKind::kEntry,
     .row = 19,
     .column = 28,
     .picture = {PictureKind::kDate, 8},
     .variable = &RUNDATE,
     .options = {.num_lock = true, .insert_mode = true},
     .colour = kWindow,
     .active_colour = kEditing,
     .takes = kDatesTaken},
    {.kind = FieldKind::kPlaceholder,
     .row = 19,
     .column = 36,
     .picture = {},
     .variable = nullptr,
     .options = {}},
};

const ScreenDesc kRequestScreen = {
    .rows = 21,
    .columns = 59,
    .top = 3,
    .left = 11,
    .colour = kWindow,
    .help = "CHOOSER",
    .boxes = kBoxes,
    .texts = kTexts,
    .elements = {},
    .fields = kFields,
};

// A value out of its range: the tone, and the pupil back in the field
// with the wrong value still in its variable.
void RefuseValue(int field) {
  NarrateRefusal(field);
  Tone();
  SelectField(field);
}

}  // namespace

void CHOOSER() {
  // The scope lives until CHOOSER returns, so the request screen is still open beneath the drill
  // and the report.
  ScreenScope screen = OpenScreen(kRequestScreen);
  SetCursorHidden();
  RIGHTCOUNT = 0;
  ATTEMPTS = 0;
  DONEFLAG = 0;
  // Taken afresh at every visit and before DisplayFields, which shows them; the name and the menu
  // choices keep their last values.
  RUNDATE = TodayDayNumber();
  RUNCLOCK = ClockReading();
  DisplayFields();
  for (;;) {
    const Pass pass = AcceptPass();
    if (pass == Pass::kLeave) return;
    if (pass == Pass::kAgain) continue;
    switch (CompletedField()) {
      case kFirstPlaceholder:
        // Another key that completes this placeholder only sends the loop round again.
        if (LastKey() == keys::kEsc) return;
        break;
      case kTypeField:
        // The default comes first because two types rely on it: subtraction and assorted match
        // none of the tests below.
        OPSYMBOL = "-";
        if (PROBTYPE == "multiplication") OPSYMBOL = "x";
        if (PROBTYPE == "division") OPSYMBOL = "/";
        if (PROBTYPE == "addition") OPSYMBOL = "+";
        break;
      case kCountField:
        if (!InRange(HOWMANY, 20, 100)) RefuseValue(kCountField);
        break;
      case kTimeField:
        // The latest reading is 23 x 360000 + 59 x 6000 + 1 = 8634001, so 24:00, at 8640001, is
        // refused.
        if (!InRange(RUNCLOCK, 0, kLatestTime)) {
          RefuseValue(kTimeField);
        } else {
          SetSystemTime(RUNCLOCK);
        }
        break;
      case kDateField:
        if (!InRange(RUNDATE, kFirstDay, kLastDay)) {
          RefuseValue(kDateField);
        } else {
          SetSystemDate(RUNDATE);
        }
        break;
      case kLastPlaceholder:
        // Records left behind by a run that was cut off must not be
        // reported under this pupil's name, nor block this run's attempts.
        EmptyAnswerLog();
        DOMATH();
        // The history is saved ahead of the report, so it does not wait on the printer or on what
        // the pupil decides about it.
        SaveRunHistory();
        // The answers stay in the log until their report went out or the
        // pupil gave it up.
        if (GRADERPT2()) EmptyAnswerLog();
        return;
      default:
        break;
    }
  }
}

}  // namespace numbrook
