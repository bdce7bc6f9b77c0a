#include "history/save.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "history/capture.h"
#include "history/class_record.h"
#include "history/outbox.h"
#include "program/globals.h"
#include "program/run_figures.h"
#include "services/platform/ending.h"
#include "services/screen/screen.h"
#include "values/values.h"

namespace numbrook {
namespace {

std::string g_folder;
bool g_create_missing = false;
// The class record's name, when the runs go there; g_folder is then the
// pupil's own folder, where a run waits that could not be sent.
std::string g_record;

// "1995-01-01T09:15:00" from a day number and a clock reading.
std::string ProgramClockIso(std::int32_t day_number, std::int32_t reading) {
  const CalendarDate date = DateOfDayNumber(day_number);
  const std::int32_t hundredths = reading > 0 ? reading - 1 : 0;
  const int seconds = static_cast<int>(hundredths / 100);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", date.year, date.month, date.day,
                seconds / 3600 % 100, seconds / 60 % 60, seconds % 60);
  return text;
}

// mkdir -p, each new folder 0700.
bool MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// The program is on its way out: a file held by another program is not
// waited for long, so the end comes within its grace (ending.h).
constexpr std::chrono::milliseconds kEndingBusy{1000};
static_assert(kEndingBusy < kEndGrace);

HistoryStatus WriteHere(const KeptRun& run, std::chrono::milliseconds busy, bool unsent) {
  if (g_folder.empty()) return {"no folder of your own to keep it in (HOME is not set)"};
  if (g_create_missing && !MakeFolders(g_folder)) return {g_folder + ": " + std::strerror(errno)};
  return WriteRun(g_folder, run, busy, unsent);
}

// Writes the run once, when a history is set and the run has an answer.
// To a class record: sent, or kept in the pupil's own file until it can
// be; a run cut short is kept there at once, as the server may not answer
// within the end's grace.
void KeepRun(std::chrono::milliseconds busy, bool ending) {
  if ((g_folder.empty() && g_record.empty()) || CapturedRunSoFar().answers.empty() ||
      CapturedRunSoFar().kept) {
    return;
  }
  CaptureRunKept();
  const KeptRun run = RunToKeep();
  if (g_record.empty()) {
    if (HistoryStatus status = WriteHere(run, busy, false); !status.ok()) {
      ShowBottomLine(HistoryFailureLine(status));
    }
    return;
  }
  if (!ending) {
    ClassRecord record;
    HistoryStatus sent = record.Connect(g_record);
    if (sent.ok()) sent = record.SendRun(run);
    if (sent.ok()) return;
  }
  HistoryStatus kept = WriteHere(run, busy, true);
  ShowBottomLine(kept.ok() ? kKeptHereLine : HistoryFailureLine(kept));
}

void KeepRunCutShort() { KeepRun(kEndingBusy, true); }

}  // namespace

void SetHistoryFolder(std::string folder, bool create_missing) {
  g_folder = std::move(folder);
  g_create_missing = create_missing;
  AddEndingStep(KeepRunCutShort);
}

void SetClassRecord(std::string name, std::string own_folder) {
  g_record = std::move(name);
  g_folder = std::move(own_folder);
  g_create_missing = true;
  AddEndingStep(KeepRunCutShort);
}

int SendUnsentRuns() {
  if (g_record.empty() || g_folder.empty()) return 0;
  const std::string login = LoginName();
  std::vector<KeptRun> runs;
  if (!UnsentRuns(g_folder, login, &runs).ok() || runs.empty()) return 0;
  ClassRecord record;
  if (!record.Connect(g_record).ok()) return 0;
  int sent = 0;
  for (const KeptRun& run : runs) {
    if (!record.SendRun(run).ok() || !MarkSent(g_folder, login, run.id).ok()) break;
    ++sent;
  }
  return sent;
}

KeptRun RunToKeep() {
  const CapturedRun& captured = CapturedRunSoFar();
  KeptRun run;
  run.id = captured.id;
  run.login = LoginName();
  run.pupil = WithoutTrailingBlanks(PUPILNAME.View());
  run.started = ProgramClockIso(RUNDATE, STARTTIME);
  run.started_utc = UtcText(captured.started_utc);
  const RunKind& kind = CapturedRunKind();
  run.type = kind.type.empty() ? WithoutTrailingBlanks(PROBTYPE.View()) : kind.type;
  run.series = kind.series.empty() ? WithoutTrailingBlanks(SERIES.View()) : kind.series;
  run.problems = static_cast<int>(HOWMANY.Value());
  run.attempts = static_cast<int>(ATTEMPTS.Value());
  run.right = static_cast<int>(RIGHTCOUNT.Value());
  run.elapsed = RunElapsed();
  run.answers.reserve(captured.answers.size());
  for (const CapturedAnswer& a : captured.answers) {
    run.answers.push_back(
        {a.attempt, a.first, a.op, a.second, a.answer, a.correct, a.right, a.after_hint, a.ms});
  }
  return run;
}

std::string HistoryFailureLine(const HistoryStatus& status) {
  return "HISTORY NOT KEPT: " + status.text;
}

void SaveRunHistory() { KeepRun(kHistoryBusy, false); }

}  // namespace numbrook
