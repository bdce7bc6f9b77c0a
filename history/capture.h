// The run being played, kept in memory for its history.
//
// The work screen tells the capture what happens as the pupil answers:
// the run has started (the first problem drawn), Enter was pressed on an
// answer, the answer check has judged it. Nothing here touches a file or
// the screen, and nothing here changes what the drill does; the run is
// written out once it is over (history/save.h).
//
// Response times are milliseconds of a monotonic clock, from the moment
// the attempt's problem was before the pupil (drawn, or shown again with
// its hint after the tones of a wrong answer) to Enter.
#ifndef NUMBROOK_HISTORY_CAPTURE_H_
#define NUMBROOK_HISTORY_CAPTURE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace numbrook {

struct CapturedAnswer {
  int attempt = 0;  // 1 up, as the answer check counted it
  int first = 0;
  std::string op;  // "+", "-", "x" or "/"
  int second = 0;
  std::string answer;       // as typed, trailing blanks left out
  std::string correct;      // the expected answer, or "undef"
  bool right = false;       // by the answer check's rule
  bool after_hint = false;  // a hint for this problem was showing
  std::int64_t ms = 0;
};

struct CapturedRun {
  std::string id;                // a random UUID, the run's own
  std::int64_t started_utc = 0;  // seconds since 1970, real time
  std::vector<CapturedAnswer> answers;
  bool kept = false;  // written to the history (or tried): never twice
};

// The work screen has drawn the run's first problem: forget any earlier
// run, give this one its id, stamp the real time and the monotonic clock.
void CaptureRunStarted();

// Enter on the answer field, before the answer check runs: remembers the
// moment and whether a hint was showing.
struct AnswerEntered {
  std::int64_t at_ms = 0;
  bool after_hint = false;
};
AnswerEntered CaptureEnterPressed();

// After the answer check: the attempt as it filled the record buffer, and
// `right` as its rule judged the typed answer; the next attempt's time
// starts now.
void CaptureAnswerChecked(const AnswerEntered& entered, bool right);

const CapturedRun& CapturedRunSoFar();

// The type and series the history keeps for the runs from now on, where
// they are not the request screen's (a practice sitting: "practice" and
// the operation with the highest number, "x12"); empty texts put back
// PROBTYPE and SERIES.
struct RunKind {
  std::string type;
  std::string series;
};
void CaptureRunKind(RunKind kind);
const RunKind& CapturedRunKind();

// The run has gone to the history (history/save.h).
void CaptureRunKept();

// Milliseconds of a monotonic clock. Test-only: a twin that reads what the
// test says (nullptr puts the real clock back).
std::int64_t MonotonicMs();
void TEST_SetMonotonicClock(std::int64_t (*clock)());

// A random (version 4) UUID in its usual form,
// "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b", from the kernel's random source.
std::string NewRunId();

// A text field's value without the blanks that pad it, as the history keeps
// it.
std::string WithoutTrailingBlanks(std::string_view text);

}  // namespace numbrook

#endif  // NUMBROOK_HISTORY_CAPTURE_H_
