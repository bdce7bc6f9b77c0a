#include "practice/practice.h"

#include <cctype>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "drill/domath.h"
#include "drill/problem_source.h"
#include "history/assignment.h"
#include "history/capture.h"
#include "history/class_record.h"
#include "history/fact_record.h"
#include "history/save.h"
#include "history/store.h"
#include "practice/plan.h"
#include "program/answer_log.h"
#include "program/globals.h"
#include "program/screen_pass.h"
#include "report/graderpt2.h"
#include "services/audio/speaker.h"
#include "services/cells/keys.h"
#include "services/platform/clock.h"
#include "services/platform/random.h"
#include "services/screen/narration.h"
#include "services/screen/screen.h"
#include "values/product.h"

namespace numbrook {
namespace {

// The range of both numbers of a fact, as its menu item reads.
Text<7> g_range;

// The teacher's assignment that applies to the pupil, read at the start.
std::optional<Assignment> g_assignment;

constexpr BoxDesc kBoxes[] = {{1, 1, 21, 59, true}};

constexpr std::string_view kTitleSuffix = " Practice";

constexpr TextDesc kTexts[] = {
    {3, 14, Joined<kProductTitle, kTitleSuffix>::kText},
    {5, 16, "your name:"},
    {7, 16, "operation:"},
    {10, 16, "facts with the numbers:"},
    {13, 20, "print grade report:"},
    {16, 13, "how many problems:"},
    {16, 37, "(20 thru 100)"},
    {20, 17, "F1 for help, Esc to quit."},
};

constexpr MenuItemDesc kOperations[] = {
    {8, 5, "addition"},
    {8, 14, "subtraction"},
    {8, 26, "multiplication"},
    {8, 41, "division"},
};

struct RangeItem {
  std::string_view text;
  int high;
};
constexpr RangeItem kRanges[] = {{"0 to 5", 5}, {"0 to 10", 10}, {"0 to 12", 12}};
constexpr MenuItemDesc kRangeItems[] = {
    {11, 15, kRanges[0].text}, {11, 24, kRanges[1].text}, {11, 34, kRanges[2].text}};

constexpr MenuItemDesc kReport[] = {{14, 26, "no"}, {14, 32, "yes"}};

constexpr std::uint8_t kWindow = kWhiteOnCyan;
constexpr std::uint8_t kEditing = kWhiteOnBlue;
constexpr std::uint8_t kMenuActive = kCyanOnCyan;

constexpr Picture kLine{PictureKind::kText, 50};

enum Element { kRecordLine = 1 };

const ElementDesc kElements[] = {{18, 5, kLine, nullptr}};

// The fields by number, in tab order (kFields).
enum OpeningField : int {
  kFirstPlaceholder = 1,
  kNameField,
  kOperationField,
  kRangeField,
  kReportField,
  kCountField,
  kLastPlaceholder,
};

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
     .column = 27,
     .picture = {PictureKind::kText, 15},
     .variable = &PROBTYPE,
     .options = {.required = true},
     .colour = kWindow,
     .active_colour = kMenuActive,
     .items = kOperations,
     .item_colour = kWindow,
     .highlight_colour = kEditing},
    {.kind = FieldKind::kMenu,
     .row = 10,
     .column = 40,
     .picture = {PictureKind::kText, 7},
     .variable = &g_range,
     .options = {.required = true},
     .colour = kWindow,
     .active_colour = kMenuActive,
     .items = kRangeItems,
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
    {.kind = FieldKind::kPlaceholder,
     .row = 16,
     .column = 52,
     .picture = {},
     .variable = nullptr,
     .options = {}},
};

const ScreenDesc kOpeningScreen = {
    .rows = 21,
    .columns = 59,
    .top = 3,
    .left = 11,
    .colour = kWindow,
    .help = "PRACTICE",
    .boxes = kBoxes,
    .texts = kTexts,
    .elements = kElements,
    .fields = kFields,
};

// The problems of a sitting from the plan, as the work screen takes them.
class PlanSource final : public ProblemSource {
 public:
  PlanSource(PracticePlan& plan, int high) : plan_(plan), high_(high) {}
  SourcedProblem Next() override {
    const ChosenProblem chosen = plan_.Next();
    return {chosen.fact.op, chosen.fact.first, chosen.fact.second, chosen.with_answer};
  }
  void Answered(const SourcedAttempt& attempt) override {
    plan_.Answered(attempt.right, attempt.after_hint, attempt.ms);
  }
  std::string Focus() const override { return "the numbers 0 to " + std::to_string(high_) + "."; }

 private:
  PracticePlan& plan_;
  int high_;
};

char Operation() {
  if (PROBTYPE == "addition") return '+';
  if (PROBTYPE == "subtraction") return '-';
  if (PROBTYPE == "division") return '/';
  return 'x';
}

int High() {
  for (const RangeItem& item : kRanges) {
    if (g_range == item.text) return item.high;
  }
  return 12;
}

// The pupil's record as the plan reads it; a file that cannot be read is
// one line on row 25, and the sitting starts from no record.
std::vector<PastSitting> Record(const PracticeSetup& setup) {
  std::vector<PastSitting> record;
  if (setup.history_folder.empty()) return record;
  std::vector<RecordedRun> runs;
  const HistoryStatus status =
      ReadFactRecord(HistoryFile(setup.history_folder, LoginName()), &runs);
  if (!status.ok()) ShowBottomLine("RECORD NOT READ: " + status.text);
  for (const RecordedRun& run : runs) {
    PastSitting sitting{run.started_utc, run.type == "practice", {}};
    sitting.tries.reserve(run.attempts.size());
    for (const RecordedAttempt& a : run.attempts) {
      sitting.tries.push_back({{a.op, a.first, a.second}, a.right, a.after_hint, a.ms});
    }
    record.push_back(std::move(sitting));
  }
  return record;
}

// The choices on the screen, now; the order of the problems drawn from
// the program's random numbers (so --seed repeats it) when `seeded`.
PracticeRequest RequestNow(bool seeded) {
  std::uint32_t seed = 0;
  if (seeded) {
    seed = static_cast<std::uint32_t>(Random(0, 32767)) << 15 |
           static_cast<std::uint32_t>(Random(0, 32767));
  }
  return {.op = Operation(),
          .low = 0,
          .high = High(),
          .seed = seed,
          .now_utc = static_cast<std::int64_t>(std::time(nullptr))};
}

// What the record holds for the operation and range chosen, in one line.
void ShowRecordLine(const PracticeSetup& setup, bool opened, std::string* told) {
  const PracticeRequest request = RequestNow(false);
  const PracticePlan plan(Record(setup), request);
  const int side = request.high - request.low + 1;
  const std::string facts = std::to_string(side * side);
  std::string line;
  if (plan.UnseenFacts() == side * side) {
    line = "To start, each of the " + facts + " facts once.";
  } else {
    line = "You know " + std::to_string(plan.KnownFacts()) + " of the " + facts + " facts";
    line += plan.UnseenFacts() > 0 ? "; " + std::to_string(plan.UnseenFacts()) + " not asked yet."
                                   : ".";
  }
  DisplayElement(kRecordLine, line);
  // The line has no label to be told by: it is told when the screen opens
  // and when it changes.
  if (opened || line != *told) Narrate(line);
  *told = line;
}

// One sitting: the drill's work screen on the plan's problems, kept and
// reported as the request screen's runs are.
void Sit(const PracticeSetup& setup) {
  std::vector<PastSitting> record = Record(setup);
  RUNDATE = TodayDayNumber();
  RUNCLOCK = ClockReading();
  OPSYMBOL = std::string(1, Operation());
  SERIES = "all";
  const PracticeRequest request = RequestNow(true);
  PracticePlan plan(record, request);
  PlanSource source(plan, request.high);
  InstallProblemSource(&source);
  CaptureRunKind({"practice", std::string(1, request.op) + std::to_string(request.high)});
  // Records left behind by a run that was cut off are not this sitting's.
  EmptyAnswerLog();
  DOMATH();
  InstallProblemSource(nullptr);
  SaveRunHistory();
  CaptureRunKind({});
  if (GRADERPT2()) EmptyAnswerLog();
}

void RefuseValue(int field) {
  NarrateRefusal(field);
  Tone();
  SelectField(field);
}

// Sets the choices from the assignment; true when one of them differed.
bool ApplyAssignment() {
  if (!g_assignment) return false;
  const std::string range = "0 to " + std::to_string(g_assignment->high);
  const bool differed = PROBTYPE != g_assignment->operation || g_range != range ||
                        !InRange(HOWMANY, g_assignment->problems, g_assignment->problems);
  PROBTYPE = g_assignment->operation;
  g_range = range;
  HOWMANY = g_assignment->problems;
  return differed;
}

// A change to a choice the teacher set: put back, and why on row 25 (which
// the plain display tells too).
void RefuseAssigned(int field) {
  std::string set = "set by your teacher: " + g_assignment->operation + ", 0 to " +
                    std::to_string(g_assignment->high) + ", " +
                    std::to_string(g_assignment->problems) + " problems";
  for (char& c : set) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ShowBottomLine(set);
  Tone();
  SelectField(field);
}

// The assignment that applies to the pupil, from the class record.
void ReadAssignment(const std::string& class_record) {
  g_assignment.reset();
  if (class_record.empty()) return;
  ClassRecord record;
  HistoryStatus status = record.Connect(class_record);
  if (status.ok()) status = AssignmentFor(record, record.Login(), &g_assignment);
  if (!status.ok()) ShowBottomLine("ASSIGNMENT NOT READ: " + status.text);
}

}  // namespace

bool PracticeOnce(const PracticeSetup& setup) {
  ScreenScope screen = OpenScreen(kOpeningScreen);
  SetCursorHidden();
  RIGHTCOUNT = 0;
  ATTEMPTS = 0;
  DONEFLAG = 0;
  DisplayFields();
  std::string told;
  ShowRecordLine(setup, true, &told);
  for (;;) {
    const Pass pass = AcceptPass();
    if (pass == Pass::kLeave) return false;
    if (pass == Pass::kAgain) continue;
    switch (CompletedField()) {
      case kFirstPlaceholder:
        if (LastKey() == keys::kEsc) return false;
        break;
      case kOperationField:
      case kRangeField:
      case kCountField:
        if (ApplyAssignment()) {
          DisplayFields();
          RefuseAssigned(CompletedField());
        } else if (CompletedField() == kCountField && !InRange(HOWMANY, 20, 100)) {
          RefuseValue(kCountField);
        }
        if (CompletedField() != kCountField) ShowRecordLine(setup, false, &told);
        break;
      case kLastPlaceholder:
        Sit(setup);
        return true;
      default:
        break;
    }
  }
}

void SetPracticeDefaults() {
  if (Trimmed(PUPILNAME.View()).empty()) PUPILNAME = LoginName();
  if (Trimmed(PRINTRPT.View()).empty()) PRINTRPT = "yes";
  g_range = kRanges[2].text;
  HOWMANY = 30;
  if (PROBTYPE == "assorted") PROBTYPE = "multiplication";
}

void RunPractice(const PracticeSetup& setup) {
  SetPracticeDefaults();
  ColourOverride(kLightGrey, kBlack);
  BlankArea();
  HelpFile(setup.help_file);
  G_OPENFILES();
  ColourOverrideOff();
  ReadAssignment(setup.class_record);
  ApplyAssignment();
  while (PracticeOnce(setup)) {
  }
}

}  // namespace numbrook
