/*
 * Turns the record of one pupil's runs into the figures of a page, and sets a filled page as plain
 * text. ReadPupilPage goes through the record twice: the first sink gathers name, period, number
 * and time from the runs, the second feeds the answers into one growing set of facts and notes the
 * fluent count as each week closes. What that set holds at the end gives the grids, and the grids,
 * paired if asked, give the facts to practise next.
 */
#include "teacher/pupil_page.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "history/store.h"
#include "values/printable.h"

namespace numbrook {
namespace {

constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// The real time of a run, from its started_utc "2026-12-23T08:15:00Z".
std::optional<std::time_t> RealTime(const std::string& started_utc) {
  const std::optional<std::int64_t> seconds = UtcTextSeconds(started_utc);
  if (!seconds) return std::nullopt;
  return static_cast<std::time_t>(*seconds);
}

std::string DayText(int year, int month, int day) {
  // The month is checked because it indexes kMonths: a typed 2026-13-02 comes out as "?". The day
  // is printed unchecked.
  if (month < 1 || month > 12) return "?";
  return std::to_string(day) + " " + kMonths[month - 1] + " " + std::to_string(year);
}

// "2 November 2026" of a local day.
std::string LocalDayText(std::time_t t) {
  std::tm local{};
  ::localtime_r(&t, &local);
  return DayText(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// "2 November 2026" of "2026-11-02".
std::string TypedDayText(const std::string& date) {
  int year = 0;
  int month = 0;
  int day = 0;
  if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &year, &month, &day) != 3) return date;
  return DayText(year, month, day);
}

// Local midnight of the Monday of the week `t` falls in, `weeks` later.
std::time_t Monday(std::time_t t, int weeks) {
  std::tm local{};
  ::localtime_r(&t, &local);
  // Counts back to Monday with Sunday as the week's last day: Wednesday (3) goes back 2 days,
  // Sunday (0) goes back 6. The day may leave the month, and mktime carries it over: Sunday 1
  // November gives day -5, which is 26 October.
  local.tm_mday -= (local.tm_wday + 6) % 7 - 7 * weeks;
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // Lets mktime work out summer time for the new day; keeping the flag of `t` could put midnight
  // an hour off when the clocks change in between.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

std::string ShortDay(std::time_t t) {
  std::tm local{};
  ::localtime_r(&t, &local);
  return std::to_string(local.tm_mday) + " " + std::string(kMonths[local.tm_mon]).substr(0, 3);
}

int FluentFacts(const PupilFacts& facts) {
  int fluent = 0;
  for (int operation = 0; operation < 4; ++operation) {
    fluent += Count(PupilGrid(facts, operation)).fluent;
  }
  return fluent;
}

// The runs: how many, their time, the name at the latest, the first and
// the last (they come newest first).
class RunsRead final : public RecordSink {
 public:
  explicit RunsRead(std::vector<std::string>* problems) : problems_(problems) {}
  void Problem(const std::string& line) override { problems_->push_back(line); }
  void Run(const KeptRun& run) override {
    // Zero runs so far marks the newest run, so the count must go up only after this test.
    if (runs == 0) {
      name = run.pupil.empty() ? run.login : run.pupil;
      last = RealTime(run.started_utc);
    }
    // Overwritten at each run, so the oldest one stays; if its time can't be read, this ends empty
    // and the page shows "?".
    first = RealTime(run.started_utc);
    ++runs;
    hundredths += run.elapsed;
  }

  int runs = 0;
  std::int64_t hundredths = 0;
  std::string name;
  std::optional<std::time_t> first;
  std::optional<std::time_t> last;

 private:
  std::vector<std::string>* problems_;
};

// Every first try again in the order given, the fluent facts taken at the
// end of each week.
class Replay final : public RecordSink {
 public:
  explicit Replay(std::vector<std::string>* problems) : problems_(problems) {}
  void Problem(const std::string& line) override { problems_->push_back(line); }
  // Needs the runs oldest first, each before its own answers: the weeks before this run are closed
  // while `facts` still lacks its answers. A run whose time can't be read closes nothing, and its
  // answers count in the week then open.
  void Run(const KeptRun& run) override {
    const std::optional<std::time_t> started = RealTime(run.started_utc);
    if (!started) return;
    const std::time_t week = Monday(*started, 0);
    if (!week_) week_ = week;
    // The weeks gone by, those without runs too (nothing changed in them).
    while (*week_ < week) {
      Close();
      week_ = Monday(*week_, 1);
    }
  }
  void Answer(const KeptAnswer& a) override {
    // Tries after a hint don't count, and the length test makes op[0] below a whole operation.
    if (a.after_hint || a.op.size() != 1) return;
    facts.Show(a.op[0], a.first, a.second, a.right, a.ms);
  }
  // The last week, after the last run.
  void Finish() {
    // No week is open when no run had a readable time; the list of weeks then stays empty.
    if (week_) Close();
  }

  PupilFacts facts;
  std::vector<PupilPage::Week> weeks;

 private:
  void Close() {
    weeks.push_back({ShortDay(*week_), FluentFacts(facts)});
    // Drops the oldest week once there are more than kPageWeeks, so a long record keeps its latest
    // 8.
    if (static_cast<int>(weeks.size()) > kPageWeeks) weeks.erase(weeks.begin());
  }

  std::vector<std::string>* problems_;
  std::optional<std::time_t> week_;
};

std::vector<std::string> PractiseNext(const FactsPage& facts) {
  std::vector<std::string> next;
  // One walk over the grids for each state puts every wrong fact before the slow ones, and those
  // before the new. The limit is tested in the callback, which lets the rest of the walk pass
  // without adding.
  for (Fluency state : {Fluency::kWrong, Fluency::kSlow, Fluency::kNew}) {
    ForEachFact(facts, [&](int operation, int a, int b) {
      if (facts.grids[operation][a][b] == state && static_cast<int>(next.size()) < kPractiseNext) {
        next.push_back(FactName(operation, a, b));
      }
    });
  }
  return next;
}

}  // namespace

bool ReadPupilPage(const RecordFilter& filter, const PupilPageAsked& asked, RecordSource& record,
                   PupilPage* page, std::vector<std::string>* problems) {
  const std::string& since = asked.since;
  const std::string& until = asked.until;
  RunsRead runs(problems);
  record.Runs(filter, runs);
  if (runs.runs == 0) return false;
  Replay replay(problems);
  record.Answers(filter, replay);
  replay.Finish();

  page->name = runs.name;
  page->from = !since.empty() ? TypedDayText(since) : runs.first ? LocalDayText(*runs.first) : "?";
  page->to = !until.empty() ? TypedDayText(until) : runs.last ? LocalDayText(*runs.last) : "?";
  page->runs = runs.runs;
  page->hundredths = runs.hundredths;
  page->weeks = std::move(replay.weeks);
  page->facts.title = runs.name;
  page->facts.pairs = asked.pairs;
  for (int operation = 0; operation < 4; ++operation) {
    page->facts.grids[operation] = PupilGrid(replay.facts, operation);
    // Pairing touches just the page's grids; the weekly counts were taken from the unpaired ones.
    // It must come before PractiseNext, which reads these grids.
    if (PairedGrid(page->facts, operation)) {
      page->facts.grids[operation] = Paired(page->facts.grids[operation]);
    }
  }
  page->next = PractiseNext(page->facts);
  return true;
}

std::string PractisedText(std::int64_t hundredths) {
  // 6000 hundredths make a minute and the rest is dropped: 5999 is "under a minute", 510000 is 85
  // minutes, "1 h 25 min".
  const std::int64_t minutes = hundredths / 6000;
  if (minutes == 0) return "under a minute";
  if (minutes < 60) return std::to_string(minutes) + " min";
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

std::string PractiseNextLine(const PupilPage& page) {
  if (page.next.empty()) return "Practise next: nothing is wrong or slow now; new facts are next.";
  std::string line = "Practise next:";
  for (std::size_t i = 0; i < page.next.size(); ++i) {
    line += (i == 0 ? " " : ", ") + page.next[i];
  }
  return line;
}

std::string PupilPageText(const PupilPage& page) {
  std::string out = Printable(page.name) + "\n";
  out += "From " + page.from + " to " + page.to + "\n";
  out += std::to_string(page.runs) + (page.runs == 1 ? " run, " : " runs, ") +
         PractisedText(page.hundredths) + " of practice\n\n";
  out += "Facts known by heart at the end of each week:\n";
  for (const PupilPage::Week& week : page.weeks) {
    char line[64];
    std::snprintf(line, sizeof line, "  week of %-6s %4d\n", week.monday.c_str(), week.fluent);
    out += line;
  }
  out += "\n" + PractiseNextLine(page) + "\n\n";
  return out + FactsText(page.facts, false);
}

}  // namespace numbrook
