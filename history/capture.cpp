/*
 * Collects one run in memory, answer by answer, with the time each took. The order of calls
 * matters: CaptureRunStarted empties the run and starts the timing, CaptureEnterPressed takes the
 * moment before the check, and CaptureAnswerChecked then copies the attempt out of NBK and
 * restarts the timing. This state is shared by the whole program, so there is one run at a time.
 */
#include "history/capture.h"

#include <sys/random.h>
#include <time.h>

#include <cstdio>
#include <utility>

#include "program/answer_log.h"
#include "program/globals.h"
#include "values/values.h"

namespace numbrook {
namespace {

std::int64_t (*g_clock)() = nullptr;
CapturedRun g_run;
RunKind g_kind;
// When the current attempt's time began, on the MonotonicMs clock.
std::int64_t g_shown_ms = 0;

}  // namespace

std::string WithoutTrailingBlanks(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

std::int64_t MonotonicMs() {
  if (g_clock != nullptr) return g_clock();
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void TEST_SetMonotonicClock(std::int64_t (*clock)()) { g_clock = clock; }

std::string NewRunId() {
  unsigned char bytes[16] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // 16 bytes never block once the kernel's pool is ready, nor come short
    // but for a signal.
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    // A failed call returns -1 and adds nothing, so the loop asks again for the bytes still
    // wanted.
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  // The low bits stay random: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF below.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

void CaptureRunStarted() {
  // This also sets kept back to false; g_kind is separate and carries over to the new run.
  g_run = CapturedRun{};
  g_run.id = NewRunId();
  g_run.answers.reserve(100);
  g_run.started_utc = static_cast<std::int64_t>(::time(nullptr));
  g_shown_ms = MonotonicMs();
}

AnswerEntered CaptureEnterPressed() { return {MonotonicMs(), TextIsTrue(HINTLABEL.View())}; }

void CaptureAnswerChecked(const AnswerEntered& entered, bool right) {
  CapturedAnswer answer;
  answer.attempt = static_cast<int>(NBK.TIME.Value());
  answer.first = static_cast<int>(NBK.FIRSTNUMB.Value());
  answer.op = WithoutTrailingBlanks(NBK.OPERATOR.View());
  answer.second = static_cast<int>(NBK.SECONDNUMB.Value());
  answer.answer = WithoutTrailingBlanks(NBK.ANSWER.View());
  answer.correct = Trimmed(NBK.CORRECT.View());
  answer.right = right;
  answer.after_hint = entered.after_hint;
  // An attempt begun at 5000 and entered at 7300 took 2300 ms. The time from Enter to the restart
  // below counts in no attempt.
  answer.ms = entered.at_ms - g_shown_ms;
  g_run.answers.push_back(std::move(answer));
  g_shown_ms = MonotonicMs();
}

const CapturedRun& CapturedRunSoFar() { return g_run; }

void CaptureRunKept() { g_run.kept = true; }

void CaptureRunKind(RunKind kind) { g_kind = std::move(kind); }

const RunKind& CapturedRunKind() { return g_kind; }

}  // namespace numbrook
