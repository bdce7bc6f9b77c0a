#include "teacher/summary.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>

#include "history/fluency.h"
#include "teacher/command.h"
#include "values/printable.h"

namespace numbrook {

int PupilProgress::Total(std::size_t week) const {
  int total = 0;
  for (int n : fluent[week]) total += n;
  return total;
}

std::string LocalDate(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

namespace {

// Each pupil's first tries in the order given, its grids followed try by
// try and counted at every week's end as the tries pass it. Those before
// the first week's end (the reading's every_try_since) may come fact by
// fact: no end lies among them, and the rest of a pupil's figures are of
// the last week alone.
class ProgressReader final : public RecordSink {
 public:
  ProgressReader(std::int64_t now, int weeks, RecordSink& problems)
      : now_(now), weeks_(weeks), problems_(problems) {}
  void Problem(const std::string& line) override { problems_.Problem(line); }
  void Run(const KeptRun& run) override { ++Of(run.login).runs; }
  void Pupil(const std::string& login) override {
    login_ = login;
    pupil_ = nullptr;  // made at its first try: a file with none is no pupil met
    facts_ = std::make_unique<PupilFacts>();
    next_week_ = 0;
  }
  void Try(const FirstTry& t) override {
    if (!facts_ || t.at >= now_) return;
    if (pupil_ == nullptr) {
      pupil_ = &Of(login_);
      pupil_->fluent.assign(static_cast<std::size_t>(weeks_) + 1, {});
    }
    CountUpTo(t.at);
    facts_->Show(t.op, t.first, t.second, t.right, t.ms);
    pupil_->last = std::max(pupil_->last, t.at);
    if (t.at >= now_ - kWeekSeconds) {
      ++pupil_->tries;
      pupil_->right += t.right;
      ms_[pupil_->login].push_back(t.ms);
    }
  }
  void PupilEnd(bool whole) override {
    if (!whole) {
      if (pupil_ == nullptr) pupil_ = &Of(login_);
      pupil_->unread = true;
    }
    if (pupil_ != nullptr && !pupil_->fluent.empty()) CountUpTo(now_);
    pupil_ = nullptr;
    facts_.reset();
  }
  // The pupils met and the roster's, their medians worked out.
  std::map<std::string, PupilProgress>& Pupils() {
    for (auto& [login, ms] : ms_) {
      std::sort(ms.begin(), ms.end());
      const std::size_t n = ms.size();
      const double middle =
          n % 2 ? static_cast<double>(ms[n / 2])
                : (static_cast<double>(ms[n / 2 - 1]) + static_cast<double>(ms[n / 2])) / 2;
      pupils_[login].median_seconds = middle / 1000;
    }
    for (auto& [login, pupil] : pupils_) {
      if (pupil.fluent.empty()) pupil.fluent.assign(static_cast<std::size_t>(weeks_) + 1, {});
    }
    return pupils_;
  }
  PupilProgress& Of(const std::string& login) {
    PupilProgress& pupil = pupils_[login];
    pupil.login = login;
    return pupil;
  }

 private:
  // The end of week k, the oldest (k = 0) first.
  std::int64_t WeekEnd(int k) const { return now_ - (weeks_ - k) * kWeekSeconds; }
  // Counts the grids at each week's end up to `at` not counted yet: the
  // state before the tries from that instant on.
  void CountUpTo(std::int64_t at) {
    while (next_week_ <= weeks_ && WeekEnd(next_week_) <= at) {
      for (int operation = 0; operation < 4; ++operation) {
        pupil_->fluent[static_cast<std::size_t>(next_week_)][static_cast<std::size_t>(operation)] =
            Count(PupilGrid(*facts_, operation)).fluent;
      }
      ++next_week_;
    }
  }

  std::int64_t now_;
  int weeks_;
  RecordSink& problems_;
  std::map<std::string, PupilProgress> pupils_;
  std::map<std::string, std::vector<std::int64_t>> ms_;
  std::string login_;
  PupilProgress* pupil_ = nullptr;
  std::unique_ptr<PupilFacts> facts_;
  int next_week_ = 0;
};

std::string Signed(int n) { return (n >= 0 ? "+" : "") + std::to_string(n); }

std::string OneDecimal(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", x);
  return text;
}

int Percent(int part, int whole) {
  return whole == 0 ? 0 : static_cast<int>((200LL * part + whole) / (2LL * whole));
}

constexpr int kFacts = kFactSide * kFactSide;

}  // namespace

Progress ReadProgress(RecordSource& record, Roster roster, RecordFilter filter, std::int64_t now,
                      int weeks, RecordSink& problems) {
  Progress progress;
  progress.scope = std::move(roster.scope);
  progress.now = now;
  progress.weeks = std::max(weeks, 1);
  if (!filter.until || *filter.until > now) filter.until = now;
  ProgressReader reader(now, progress.weeks, problems);
  RecordFilter week = filter;
  week.since = std::max(filter.since.value_or(now - kWeekSeconds), now - kWeekSeconds);
  record.Runs(week, reader);
  filter.every_try_since = now - progress.weeks * kWeekSeconds;
  record.FirstTries(filter, reader);
  // The roster's pupils (only the one asked for, when it is one of them),
  // and those met who are not on it (runs of a name typed, say).
  std::vector<std::string>& logins = roster.logins;
  if (!filter.pupil.empty()) {
    const bool on_roster = std::find(logins.begin(), logins.end(), filter.pupil) != logins.end();
    logins = on_roster ? std::vector<std::string>{filter.pupil} : std::vector<std::string>{};
  }
  for (const std::string& login : logins) reader.Of(login);
  for (auto& [login, pupil] : reader.Pupils()) progress.pupils.push_back(std::move(pupil));
  std::stable_partition(progress.pupils.begin(), progress.pupils.end(),
                        [](const PupilProgress& p) { return p.flagged(); });
  return progress;
}

namespace {

// The day of the latest run, short: "12 Mar" within half a year of now,
// else "Mar 2025". Month names of the program's own, whatever the locale.
std::string ShortDate(std::int64_t seconds, std::int64_t now) {
  constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  constexpr std::int64_t kHalfYear = 182 * 24 * 3600;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[16];
  if (now - seconds < kHalfYear) {
    std::snprintf(text, sizeof text, "%02d %s", local.tm_mday, kMonths[local.tm_mon % 12]);
  } else {
    std::snprintf(text, sizeof text, "%s %04d", kMonths[local.tm_mon % 12],
                  local.tm_year % 10000 + 1900);
  }
  return text;
}

}  // namespace

// 79 columns: the flag and the login (9), the date (1 + 8), the runs (4),
// right (6), s/try (6), the four operations (10 each), the week (5).
std::string SummaryText(const Progress& progress) {
  int flagged = 0;
  for (const PupilProgress& p : progress.pupils) flagged += p.flagged();
  std::string out = Printable(progress.scope) + ": " + std::to_string(progress.pupils.size()) +
                    (progress.pupils.size() == 1 ? " pupil" : " pupils") + ", the 7 days to " +
                    LocalDate(progress.now - 1) + "; " + std::to_string(flagged) +
                    " not practised in them (!)\n";
  std::string head = " " + Fit("pupil", 8) + " " + Fit("last", 8) + Right("runs", 4) +
                     Right("right", 6) + Right("s/try", 6);
  for (char op : kOperations) head += " " + Fit(std::string(1, op) + " fluent", 9);
  out += head + Right("week", 5) + "\n";
  const std::size_t now = static_cast<std::size_t>(progress.weeks);
  for (const PupilProgress& p : progress.pupils) {
    std::string line = std::string(p.flagged() ? "!" : " ") + Fit(Printable(p.login), 8) + " ";
    if (p.unread || p.last == 0) {
      out += line + (p.unread ? "could not be read (said above)\n" : "never practised\n");
      continue;
    }
    line += Fit(ShortDate(p.last, progress.now), 8) + Right(std::to_string(p.runs), 4) +
            Right(p.tries ? std::to_string(Percent(p.right, p.tries)) + "%" : "-", 6) +
            Right(p.tries ? OneDecimal(p.median_seconds) : "-", 6);
    for (std::size_t op = 0; op < 4; ++op) {
      line += " " + Fit(std::string(1, kOperations[op]) + " " + std::to_string(p.fluent[now][op]) +
                            "/" + std::to_string(kFacts),
                        9);
    }
    out += line + Right(Signed(p.Total(now) - p.Total(now - 1)), 5) + "\n";
  }
  return out;
}

std::string SummaryCsv(const Progress& progress) {
  std::string out =
      "login,flag,last,runs,first_tries,right,median_seconds,fluent_add,fluent_subtract,"
      "fluent_multiply,fluent_divide,change\n";
  const std::size_t now = static_cast<std::size_t>(progress.weeks);
  for (const PupilProgress& p : progress.pupils) {
    out += CsvField(p.login) + "," +
           (p.unread      ? "not read"
            : p.last == 0 ? "never"
            : p.flagged() ? "not this week"
                          : "") +
           "," + (p.last == 0 ? "" : LocalDate(p.last)) + "," + std::to_string(p.runs) + "," +
           std::to_string(p.tries) + "," + std::to_string(p.right) + "," +
           (p.tries ? OneDecimal(p.median_seconds) : "");
    for (std::size_t op = 0; op < 4; ++op) out += "," + std::to_string(p.fluent[now][op]);
    out += "," + std::to_string(p.Total(now) - p.Total(now - 1)) + "\n";
  }
  return out;
}

std::string WeeksText(const Progress& progress) {
  constexpr int kPerMark = 20;  // a # is up to 20 facts: 34 of them all 676
  std::string out = Printable(progress.scope) + ": fluent facts at the end of each of the " +
                    std::to_string(progress.weeks) + " weeks to " + LocalDate(progress.now - 1) +
                    " (# up to " + std::to_string(kPerMark) + " facts)\n";
  for (const PupilProgress& p : progress.pupils) {
    out += "\n" + Printable(p.login) + (p.last == 0 ? ": never practised" : "") + "\n";
    out += "  " + Fit("week to", 10);
    for (char op : kOperations) out += Right(std::string(1, op), 5);
    out += Right("all", 6) + "\n";
    for (int k = 1; k <= progress.weeks; ++k) {
      const std::size_t week = static_cast<std::size_t>(k);
      std::string line =
          "  " + Fit(LocalDate(progress.now - (progress.weeks - k) * kWeekSeconds - 1), 10);
      for (int n : p.fluent[week]) line += Right(std::to_string(n), 5);
      const int total = p.Total(week);
      line += Right(std::to_string(total), 6);
      if (total > 0) {
        line +=
            "  " + std::string(static_cast<std::size_t>((total + kPerMark - 1) / kPerMark), '#');
      }
      out += line + "\n";
    }
  }
  return out;
}

}  // namespace numbrook
