#include "drill/domath.h"

#include <string>

#include "drill/checkans.h"
#include "drill/nbkwkini.h"
#include "drill/problem_source.h"
#include "drill/problem_words.h"
#include "history/capture.h"
#include "program/answer_log.h"
#include "program/globals.h"
#include "program/screen_pass.h"
#include "services/audio/voice.h"
#include "services/cells/keys.h"
#include "services/screen/narration.h"
#include "services/screen/screen.h"
#include "values/product.h"
#include "values/values.h"

namespace numbrook {
namespace {

constexpr BoxDesc kBoxes[] = {
    {1, 1, 22, 52, true},  // the frame
    {12, 8, 9, 39, true},  // the problem area
};

constexpr std::string_view kTitleSuffix = " at Work";

constexpr TextDesc kTexts[] = {
    {3, 14, Joined<kProductTitle, kTitleSuffix>::kText},
    {5, 6, "start time:"},
    {5, 32, "time is:"},
    {7, 5, "You are practicing"},
    {8, 5, "problems involving"},
    {11, 11, "right answers:"},
    {11, 32, "attempts:"},
    {16, 25, "="},
    {21, 15, "F1 for help, Esc to quit."},
};

constexpr Picture kClock{PictureKind::kTime, 8};
constexpr Picture kCount{PictureKind::kNumeric, 3};
constexpr Picture kText1{PictureKind::kText, 1};
constexpr Picture kText5{PictureKind::kText, 5};
constexpr Picture kText18{PictureKind::kText, 18};
constexpr Picture kText25{PictureKind::kText, 25};

// Written at every cycle, in this order.
enum Element {
  kStartTime = 1,
  kLastTime,
  kRightCount,
  kAttempts,
  kHintLabel,
  kOperand1,
  kOpSymbol,
  kOperand2,
  kHintAnswer,
  kRemainderText,
  kPracticeText,
  kSeriesText,
};

const ElementDesc kElements[] = {
    {5, 18, kClock, &STARTTIME},      {5, 41, kClock, &LASTTIME},   {11, 26, kCount, &RIGHTCOUNT},
    {11, 42, kCount, &ATTEMPTS},      {15, 35, kText5, &HINTLABEL}, {16, 13, kCount, &OPERAND1},
    {16, 18, kText1, &OPSYMBOL},      {16, 20, kCount, &OPERAND2},  {16, 35, kText5, &HINTANSWER},
    {17, 28, kText18, &REMAINDERTXT}, {7, 24, kText25, nullptr},    {8, 24, kText25, nullptr},
};

// The fields by number, in tab order (kFields), as DOMATH tests them.
enum WorkField : int {
  kPlaceholderField = 1,
  kAnswerField,
};

const FieldDesc kFields[] = {
    {.kind = FieldKind::kPlaceholder,
     .row = 17,
     .column = 46,
     .picture = {},
     .variable = nullptr,
     .options = {}},
    {.kind = FieldKind::kEntry,
     .row = 16,
     .column = 28,
     .picture = kText5,
     .variable = &PUPILANSWER,
     .options = {.left_justify = true},
     .colour = kWhiteOnCyan,
     .active_colour = kWhiteOnCyan},
    // Never reached, and drawn cyan on cyan; it keeps the answer field from
    // being the last one, so select all stays on after Ctrl-Enter.
    {.kind = FieldKind::kEntry,
     .row = 21,
     .column = 7,
     .picture = kCount,
     .variable = &LINENUMB,
     .options = {},
     .colour = kCyanOnCyan,
     .active_colour = kCyanOnCyan},
    {.kind = FieldKind::kPlaceholder,
     .row = 21,
     .column = 10,
     .picture = {},
     .variable = nullptr,
     .options = {}},
};

const ScreenDesc kWorkScreen = {
    .rows = 22,
    .columns = 52,
    .top = 2,
    .left = 14,
    .colour = kWhiteOnCyan,
    .help = "DOMATH",
    .boxes = kBoxes,
    .texts = kTexts,
    .elements = kElements,
    .fields = kFields,
};

// A problem from an installed source is on the screen with its answer
// showing, not yet typed.
bool g_presenting = false;

void Present(const SourcedProblem& problem) {
  ShowSourcedProblem(problem);
  g_presenting = problem.with_answer;
}

void ShowProblem() {
  for (int element = kStartTime; element <= kRemainderText; ++element) DisplayElement(element);
  DisplayElement(kPracticeText, Trimmed(HOWMANY) + " " + Trimmed(PROBTYPE.View()));
  if (const ProblemSource* source = InstalledProblemSource()) {
    DisplayElement(kSeriesText, source->Focus());
  } else if (IsNumeric(SERIES.View())) {
    DisplayElement(kSeriesText, "the number " + Trimmed(SERIES.View()) + ".");
  } else {
    DisplayElement(kSeriesText, "all numbers from 0 to 12.");
  }
}

// Tells what is new since the last answer, aloud and to a narrating
// display: the first problem, the hint after a wrong answer, the next
// problem after a right one. A voice that cannot speak says so once on
// row 25 and the drill goes on.
void TellWhatIsNew(int* told_at_attempt) {
  if (*told_at_attempt == ATTEMPTS) return;
  *told_at_attempt = static_cast<int>(ATTEMPTS.Value());
  const bool hint = HINTLABEL != "";
  if (!hint) Narrate(CurrentProblemLine());
  if (g_presenting) Narrate(CurrentShownLine());
  const std::string failure = Say(g_presenting ? CurrentShownWords()
                                  : hint       ? CurrentHintWords()
                                               : CurrentProblemWords());
  if (!failure.empty()) ShowBottomLine(failure);
}

// The verdict on the answer just checked, in words.
void TellVerdict() { Narrate(HINTLABEL == "" ? "Right." : CurrentHintLine()); }

// The run's end and its final counts, in words: the work screen is not
// drawn again after the last answer, and a display that says things would
// otherwise go from the last verdict straight to the next screen.
void TellRunEnded() {
  Narrate("Run ended. Right answers: " + Trimmed(RIGHTCOUNT) + ", attempts: " + Trimmed(ATTEMPTS) +
          ".");
}

// With a problem source installed: the attempt just checked told to it,
// and after a right answer its next problem in place of the one drawn.
void TellSource() {
  g_presenting = false;
  ProblemSource* source = InstalledProblemSource();
  if (source == nullptr) return;
  const CapturedAnswer& last = CapturedRunSoFar().answers.back();
  source->Answered({last.right, last.after_hint, last.ms});
  if (last.right && DONEFLAG != -1) Present(source->Next());
}

// The drill loop, until the run is complete or the pupil leaves.
void Drill() {
  int told_at_attempt = -1;
  for (;;) {
    ShowProblem();
    TellWhatIsNew(&told_at_attempt);
    const Pass pass = AcceptPass();
    if (pass == Pass::kLeave) return;
    if (pass == Pass::kAgain) continue;
    switch (CompletedField()) {
      case kPlaceholderField:
        if (LastKey() == keys::kEsc) return;
        break;
      case kAnswerField: {
        const AnswerEntered entered = CaptureEnterPressed();
        Hush();  // the answer's tones are heard alone
        CHECKANS();
        TellVerdict();
        CaptureAnswerChecked(entered, AnswerIsRight(NBK.ANSWER.View(), NBK.CORRECT.View()));
        TellSource();
        if (DONEFLAG == -1) return;
        break;
      }
      default:
        break;
    }
  }
}

// Speech never runs on past the pupil's answer or the work screen.
struct HushOnExit {
  ~HushOnExit() { Hush(); }
};

}  // namespace

void DOMATH() {
  ScreenScope screen = OpenScreen(kWorkScreen);
  SetCursorHidden();
  NBKWKINI();
  g_presenting = false;
  if (ProblemSource* source = InstalledProblemSource()) Present(source->Next());
  CaptureRunStarted();
  DisplayFields();
  {
    HushOnExit hush;
    Drill();
  }
  TellRunEnded();
}

}  // namespace numbrook
