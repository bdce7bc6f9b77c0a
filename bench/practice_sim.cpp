// The learner simulation: a class of simulated pupils learns the 169
// multiplication facts (0 to 12) with `numbrook practice`, driven through
// the real choice of problems (practice/plan.h), and, side by side with the
// same pupils and seeds, with the drill's random choice within a series
// chosen in turn. One sitting a school day, the same number of problems in
// every sitting, under two memory models built differently. What the
// models are, where they come from and the figures: bench/README.md.
//
//   practice_sim [--seeds=10] [--pupils=30] [--problems=30] [--days=400]
//                [--threads=2] [--model=both|fsrs|actr] [--start=usual|less]
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "practice/plan.h"

namespace {

using numbrook::Fact;
using numbrook::PastSitting;
using numbrook::PastTry;

constexpr int kSide = 13;
constexpr int kFacts = kSide * kSide;
constexpr int kGoal = (kFacts * 9 + 9) / 10;  // 90% of the facts: 153 of 169
constexpr double kSittingHour = 9.0 / 24.0;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kFeedbackSeconds = 2.0;  // tones, the next problem drawn
constexpr int kFourWeeks = 20;            // school days
constexpr int kEightWeeks = 40;
constexpr double kRestDays = 30.0;

enum class Kind { kEasy, kMiddle, kHard };

// Ties and the facts of 0, 1, 2, 5 and 10 easy; 6, 7 and 8 hard.
Kind KindOf(int fact) {
  const int a = fact / kSide;
  const int b = fact % kSide;
  auto easy = [](int n) { return n == 0 || n == 1 || n == 2 || n == 5 || n == 10; };
  auto hard = [](int n) { return n >= 6 && n <= 8; };
  if (a == b || easy(a) || easy(b)) return Kind::kEasy;
  if (hard(a) || hard(b)) return Kind::kHard;
  return Kind::kMiddle;
}

// What a pupil knows of a fact before the first sitting.
enum class Prior { kNone, kWeak, kPartial, kStrong };

struct Pupil {
  double rate = 1;          // learning rate, around 1
  double typing_ms = 1000;  // reading the problem and typing an answer
  std::array<Prior, kFacts> prior{};

  // Fast enough to count as fluent: 3 s, or the pupil's typing and a
  // quick retrieval with 2 s to spare.
  double FastLimitMs() const { return std::max(3000.0, typing_ms + 650.0 + 2000.0); }
};

// What a class knows at the start: kUsual, or kLess for a class that
// begins the year with fewer facts.
enum class Start { kUsual, kLess };

Pupil MakePupil(std::mt19937_64& random, Start start) {
  const bool less = start == Start::kLess;
  Pupil pupil;
  std::normal_distribution<double> spread(0.0, 0.25);
  pupil.rate = std::clamp(std::exp(spread(random)), 0.6, 1.6);
  pupil.typing_ms = std::uniform_real_distribution<double>(500.0, 2500.0)(random);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int f = 0; f < kFacts; ++f) {
    const double u = unit(random);
    const int a = f / kSide;
    const int b = f % kSide;
    Prior p = Prior::kNone;
    if (a <= 1 || b <= 1) {
      p = u < (less ? 0.8 : 0.9) ? Prior::kStrong : Prior::kPartial;
    } else if (KindOf(f) == Kind::kEasy) {
      p = u < (less ? 0.1 : 0.3)   ? Prior::kStrong
          : u < (less ? 0.4 : 0.7) ? Prior::kPartial
          : u < (less ? 0.7 : 0.9) ? Prior::kWeak
                                   : Prior::kNone;
    } else if (KindOf(f) == Kind::kMiddle) {
      p = u < (less ? 0.05 : 0.15) ? Prior::kPartial
          : u < (less ? 0.2 : 0.4) ? Prior::kWeak
                                   : Prior::kNone;
    } else {
      p = u < (less ? 0.02 : 0.05)   ? Prior::kPartial
          : u < (less ? 0.12 : 0.25) ? Prior::kWeak
                                     : Prior::kNone;
    }
    pupil.prior[f] = p;
  }
  return pupil;
}

// The time as each model reads it: real days, and the psychological
// seconds of the activation model (time in a sitting counts in full, time
// between sittings scaled down).
struct Clock {
  double days = 0;
  double psych = 0;
};

class Memory {
 public:
  virtual ~Memory() = default;
  // The chance of a right first try now.
  virtual double Recall(int fact, const Clock& now) const = 0;
  // The time to retrieve the answer, typing left out.
  virtual double RetrievalMs(int fact, const Clock& now) const = 0;
  // A first try, right or not (a wrong one is followed by the answer).
  virtual void Tried(int fact, const Clock& now, bool right) = 0;
  // The answer seen without a try: a new fact shown, a hint.
  virtual void Studied(int fact, const Clock& now) = 0;
};

// FSRS v4: retrievability R(t, S) = (1 + t / (9 S))^-1, stability after a
// success and after a lapse with FSRS v4's published default weights.
// Difficulty is set by the fact's kind rather than by a first grade, and a
// pupil's learning rate scales the growth of stability.
class FsrsMemory : public Memory {
 public:
  static constexpr std::array<double, 17> kW = {0.4,  0.6,  2.4,  5.8,  4.93, 0.94,
                                                0.86, 0.01, 1.49, 0.14, 0.94, 2.18,
                                                0.05, 0.34, 1.26, 0.29, 2.61};

  explicit FsrsMemory(const Pupil& pupil) : rate_(pupil.rate) {
    for (int f = 0; f < kFacts; ++f) {
      Card& c = cards_[f];
      c.d = KindOf(f) == Kind::kEasy ? 3.0 : KindOf(f) == Kind::kMiddle ? 5.5 : 8.0;
      switch (pupil.prior[f]) {
        case Prior::kStrong:
          c = {true, false, 60.0, c.d, -1.0};
          break;
        case Prior::kPartial:
          c = {true, false, 8.0, c.d, -3.0};
          break;
        case Prior::kWeak:
          c = {true, false, 1.0, c.d, -5.0};
          break;
        case Prior::kNone:
          break;
      }
    }
  }

  double Recall(int fact, const Clock& now) const override {
    const Card& c = cards_[fact];
    if (!c.seen) return 0.0;
    return 1.0 / (1.0 + std::max(0.0, now.days - c.last) / (9.0 * c.s));
  }

  double RetrievalMs(int fact, const Clock&) const override {
    const Card& c = cards_[fact];
    return 500.0 + 3000.0 * std::exp(-c.s / 2.0) * (c.d / 5.5);
  }

  void Tried(int fact, const Clock& now, bool right) override {
    Card& c = cards_[fact];
    if (!c.seen) return Studied(fact, now);
    if (c.fresh) {
      // The first rating of a fact sets its first stability: "good" for
      // a right first try after it was shown, "again" for a wrong one.
      c.fresh = false;
      c.s = (right ? kW[2] : kW[0]) * rate_;
      c.last = now.days;
      return;
    }
    const double r = Recall(fact, now);
    const double d0 = kW[4];  // D0(good)
    if (right) {
      const double gain = std::exp(kW[8]) * (11.0 - c.d) * std::pow(c.s, -kW[9]) *
                          (std::exp(kW[10] * (1.0 - r)) - 1.0);
      c.s *= 1.0 + gain * rate_;
    } else {
      c.s = std::min(c.s, kW[11] * std::pow(c.d, -kW[12]) * (std::pow(c.s + 1.0, kW[13]) - 1.0) *
                              std::exp(kW[14] * (1.0 - r)) * rate_);
      c.d = std::clamp(c.d + 2.0 * kW[6], 1.0, 10.0);
    }
    c.d = kW[7] * d0 + (1.0 - kW[7]) * c.d;  // mean reversion
    c.last = now.days;
  }

  void Studied(int fact, const Clock& now) override {
    Card& c = cards_[fact];
    if (!c.seen) {
      c.seen = true;
      c.fresh = true;
      c.s = kW[0] * rate_;
    }
    c.last = now.days;
  }

 private:
  struct Card {
    bool seen = false;
    bool fresh = false;  // shown, not yet tried
    double s = 0;        // stability, days
    double d = 5;        // difficulty, 1 to 10
    double last = 0;
  };
  double rate_;
  std::array<Card, kFacts> cards_{};
};

// ACT-R's declarative memory with the spacing effect of Pavlik and
// Anderson (2005): activation m = ln(sum of t_j^-d_j) over the fact's
// encounters, each decaying by d_j = c e^(m at encounter j) + alpha;
// recall P = 1 / (1 + e^((tau - m) / s)); retrieval time F e^-m. Time
// between sittings counts at the factor h. A pupil's learning rate and
// a fact's kind add to the activation.
class ActrMemory : public Memory {
 public:
  static constexpr double kC = 0.217;
  static constexpr double kAlpha = 0.177;
  static constexpr double kTau = -0.704;
  static constexpr double kS = 0.255;
  static constexpr double kH = 0.025;
  static constexpr double kLatencyMs = 1000.0;  // F, this simulation's own
  // The base-level constant, this simulation's own calibration: a fact met
  // 8 times two days apart is right the next day at 0.96, 30 days on at 0.83.
  static constexpr double kBase = 0.5;
  static constexpr std::size_t kKept = 96;  // encounters summed, the newest

  ActrMemory(const Pupil& pupil, double psych_now) {
    for (int f = 0; f < kFacts; ++f) {
      Trace& t = traces_[f];
      t.offset = kBase + 0.5 * std::log(pupil.rate) +
                 (KindOf(f) == Kind::kEasy     ? 0.3
                  : KindOf(f) == Kind::kMiddle ? 0.0
                                               : -0.3);
      int count = 0;
      double every_days = 0;
      switch (pupil.prior[f]) {
        case Prior::kStrong:
          count = 30, every_days = 7;
          break;
        case Prior::kPartial:
          count = 8, every_days = 5;
          break;
        case Prior::kWeak:
          count = 2, every_days = 3;
          break;
        case Prior::kNone:
          break;
      }
      // Earlier encounters spread over the weeks before, the last a day ago.
      for (int i = count; i >= 1; --i) {
        Add(t, psych_now - (1.0 + (i - 1) * every_days) * kSecondsPerDay * kH);
      }
    }
  }

  double Recall(int fact, const Clock& now) const override {
    const Trace& t = traces_[fact];
    if (t.times.empty()) return 0.0;
    return 1.0 / (1.0 + std::exp((kTau - Activation(t, now.psych)) / kS));
  }

  double RetrievalMs(int fact, const Clock& now) const override {
    const Trace& t = traces_[fact];
    if (t.times.empty()) return 6000.0;
    return 300.0 + kLatencyMs * std::exp(-Activation(t, now.psych));
  }

  void Tried(int fact, const Clock& now, bool) override { Add(traces_[fact], now.psych); }
  void Studied(int fact, const Clock& now) override { Add(traces_[fact], now.psych); }

 private:
  struct Trace {
    std::vector<double> times;
    std::vector<double> decays;
    double offset = 0;
  };

  static double Activation(const Trace& t, double now) {
    double sum = 0;
    for (std::size_t j = 0; j < t.times.size(); ++j) {
      sum += std::exp(-t.decays[j] * std::log(std::max(1.0, now - t.times[j])));
    }
    return std::log(sum) + t.offset;
  }

  static void Add(Trace& t, double at) {
    const double m = t.times.empty() ? -1e9 : Activation(t, at) - t.offset;
    t.times.push_back(at);
    t.decays.push_back(kC * std::exp(m) + kAlpha);
    if (t.times.size() > kKept) {
      t.times.erase(t.times.begin());
      t.decays.erase(t.decays.begin());
    }
  }

  std::array<Trace, kFacts> traces_{};
};

enum class ModelKind { kFsrs, kActr };
enum class Arm { kRandomDrill, kPractice };

struct PupilResult {
  int days_to_90 = 0;       // first school day with 90% fluent the next day
  int days_to_lasting = 0;  // ... and 90% still fluent 30 days after it
  int fluent_4_weeks = 0;
  int fluent_8_weeks = 0;
  double kept_after_rest = 0;  // fluent 30 days after day 90%, over fluent then
};

struct Settings {
  int seeds = 10;
  int pupils = 30;
  int problems = 30;
  int days = 400;
  int threads = 2;
  bool fsrs = true;
  bool actr = true;
  Start start = Start::kUsual;
};

// One pupil through the school days of one arm.
class Run {
 public:
  Run(const Pupil& pupil, ModelKind model, Arm arm, std::uint64_t seed, const Settings& settings)
      : pupil_(pupil), arm_(arm), settings_(settings), random_(seed), seed_(seed) {
    if (model == ModelKind::kFsrs) {
      memory_ = std::make_unique<FsrsMemory>(pupil);
    } else {
      memory_ = std::make_unique<ActrMemory>(pupil, 0.0);
    }
  }

  PupilResult Go() {
    PupilResult result;
    result.days_to_90 = result.days_to_lasting = settings_.days + 1;
    for (int day = 1; day <= settings_.days; ++day) {
      Sitting(day);
      const double next_day = clock_.days + 1.0;
      const int fluent = FluentAt(next_day);
      const int rested = FluentAt(clock_.days + kRestDays);
      if (day == kFourWeeks) result.fluent_4_weeks = fluent;
      if (day == kEightWeeks) result.fluent_8_weeks = fluent;
      if (fluent >= kGoal && result.days_to_90 > settings_.days) {
        result.days_to_90 = day;
        result.kept_after_rest = static_cast<double>(rested) / fluent;
      }
      if (rested >= kGoal && result.days_to_lasting > settings_.days) result.days_to_lasting = day;
      if (day >= kEightWeeks && result.days_to_lasting <= settings_.days) break;
    }
    return result;
  }

 private:
  // School day n (from 1, Monday) as a calendar day, weekends between.
  static double CalendarDay(int n) { return (n - 1) + 2.0 * ((n - 1) / 5); }

  // The facts right and fast at a first try of each, were the pupil
  // asked every one at `days`: the sum of the chances of a right answer
  // over the facts retrieved fast enough.
  int FluentAt(double days) const {
    Clock then = clock_;
    then.psych += (days - clock_.days) * kSecondsPerDay * ActrMemory::kH;
    then.days = days;
    double fluent = 0;
    for (int f = 0; f < kFacts; ++f) {
      if (pupil_.typing_ms + memory_->RetrievalMs(f, then) <= pupil_.FastLimitMs()) {
        fluent += memory_->Recall(f, then);
      }
    }
    return static_cast<int>(std::lround(fluent));
  }

  void Pass(double seconds) {
    clock_.days += seconds / kSecondsPerDay;
    clock_.psych += seconds;
  }

  double Noise() { return std::exp(std::normal_distribution<double>(0.0, 0.2)(random_)); }

  // One first try: right by the model's chance, in the model's time.
  PastTry Try(int fact) {
    const double p = memory_->Recall(fact, clock_);
    const bool right = std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p;
    const double ms =
        pupil_.typing_ms + (right ? memory_->RetrievalMs(fact, clock_) : 3000.0) * Noise();
    memory_->Tried(fact, clock_, right);
    Pass(ms / 1000.0 + kFeedbackSeconds);
    return {{'x', fact / kSide, fact % kSide}, right, false, static_cast<std::int64_t>(ms)};
  }

  // The answer showing (a new fact, a hint): read and typed.
  PastTry Copy(int fact) {
    memory_->Studied(fact, clock_);
    const double ms = (pupil_.typing_ms + 800.0) * Noise();
    Pass(ms / 1000.0 + kFeedbackSeconds);
    return {{'x', fact / kSide, fact % kSide}, true, true, static_cast<std::int64_t>(ms)};
  }

  void Sitting(int day) {
    const double start = CalendarDay(day) + kSittingHour;
    clock_.psych += (start - clock_.days) * kSecondsPerDay * ActrMemory::kH;
    clock_.days = start;
    PastSitting sitting{static_cast<std::int64_t>(start * kSecondsPerDay), true, {}};
    std::unique_ptr<numbrook::PracticePlan> plan;
    if (arm_ == Arm::kPractice) {
      plan = std::make_unique<numbrook::PracticePlan>(
          record_, numbrook::PracticeRequest{.op = 'x',
                                             .low = 0,
                                             .high = 12,
                                             .seed = static_cast<std::uint32_t>(seed_ + day),
                                             .now_utc = sitting.started_utc});
    }
    const int series = (day - 1) % kSide;  // the drill's series, in turn
    std::uniform_int_distribution<int> number(0, 12);
    int attempts = 0;
    while (attempts < settings_.problems) {
      int fact = 0;
      bool shown = false;
      if (plan) {
        const numbrook::ChosenProblem chosen = plan->Next();
        fact = chosen.fact.first * kSide + chosen.fact.second;
        shown = chosen.with_answer;
      } else {
        const int other = number(random_);
        fact = number(random_) % 2 == 0 ? series * kSide + other : other * kSide + series;
      }
      const PastTry first = shown ? Copy(fact) : Try(fact);
      sitting.tries.push_back(first);
      if (plan) plan->Answered(first.right, first.after_hint, first.ms);
      ++attempts;
      if (!first.right && attempts < settings_.problems) {
        const PastTry again = Copy(fact);  // the hint, typed
        sitting.tries.push_back(again);
        if (plan) plan->Answered(true, true, again.ms);
        ++attempts;
      }
    }
    record_.push_back(std::move(sitting));
  }

  const Pupil& pupil_;
  Arm arm_;
  const Settings& settings_;
  std::mt19937_64 random_;
  std::uint64_t seed_;
  std::unique_ptr<Memory> memory_;
  Clock clock_;
  std::vector<PastSitting> record_;
};

struct Job {
  ModelKind model;
  Arm arm;
  int seed;
  std::vector<PupilResult> pupils;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// A class's figure over its pupils, then over the seeds: "median (min to max)".
std::string OverSeeds(const std::vector<double>& per_seed, int days, const char* format) {
  auto shown = [&](double v) {
    char text[32];
    if (days > 0 && v > days) return std::string("> ") + std::to_string(days);
    std::snprintf(text, sizeof text, format, v);
    return std::string(text);
  };
  const auto [low, high] = std::minmax_element(per_seed.begin(), per_seed.end());
  return shown(Median(per_seed)) + " (" + shown(*low) + " to " + shown(*high) + ")";
}

bool ReadFlag(std::string_view arg, std::string_view name, int* value) {
  if (!arg.starts_with(name)) return false;
  *value = std::atoi(std::string(arg.substr(name.size())).c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (ReadFlag(arg, "--seeds=", &settings.seeds) ||
        ReadFlag(arg, "--pupils=", &settings.pupils) ||
        ReadFlag(arg, "--problems=", &settings.problems) ||
        ReadFlag(arg, "--days=", &settings.days) ||
        ReadFlag(arg, "--threads=", &settings.threads)) {
      continue;
    }
    if (arg == "--model=fsrs") {
      settings.actr = false;
    } else if (arg == "--model=actr") {
      settings.fsrs = false;
    } else if (arg == "--start=less") {
      settings.start = Start::kLess;
    } else if (arg != "--model=both" && arg != "--start=usual") {
      std::fprintf(stderr, "practice_sim: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  std::vector<Job> jobs;
  for (ModelKind model : {ModelKind::kFsrs, ModelKind::kActr}) {
    if ((model == ModelKind::kFsrs && !settings.fsrs) ||
        (model == ModelKind::kActr && !settings.actr)) {
      continue;
    }
    for (Arm arm : {Arm::kRandomDrill, Arm::kPractice}) {
      for (int seed = 1; seed <= settings.seeds; ++seed) jobs.push_back({model, arm, seed, {}});
    }
  }
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t j; (j = next++) < jobs.size();) {
      Job& job = jobs[j];
      for (int p = 0; p < settings.pupils; ++p) {
        // The same pupil and the same answers' seed in both arms.
        std::mt19937_64 make(static_cast<std::uint64_t>(job.seed) * 1000003u + p);
        const Pupil pupil = MakePupil(make, settings.start);
        Run run(pupil, job.model, job.arm, static_cast<std::uint64_t>(job.seed) * 7919u + p,
                settings);

        job.pupils.push_back(run.Go());
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < std::max(1, settings.threads); ++t) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();

  std::printf("%d pupils, %d problems a sitting, %d seeds, up to %d school days\n\n",
              settings.pupils, settings.problems, settings.seeds, settings.days);
  std::printf(
      "| model | choice | days to 90%% fluent | 90%% still fluent 30 days on | kept after 30 days "
      "| fluent, 4 weeks | fluent, 8 weeks |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (ModelKind model : {ModelKind::kFsrs, ModelKind::kActr}) {
    for (Arm arm : {Arm::kRandomDrill, Arm::kPractice}) {
      std::vector<double> to_90, lasting, kept, four, eight;
      for (const Job& job : jobs) {
        if (job.model != model || job.arm != arm) continue;
        std::vector<double> a, b, c, d, e;
        for (const PupilResult& r : job.pupils) {
          a.push_back(r.days_to_90);
          b.push_back(r.days_to_lasting);
          if (r.days_to_90 <= settings.days) c.push_back(100.0 * r.kept_after_rest);
          d.push_back(r.fluent_4_weeks);
          e.push_back(r.fluent_8_weeks);
        }
        to_90.push_back(Median(a));
        lasting.push_back(Median(b));
        kept.push_back(c.empty() ? 0.0 : Median(c));
        four.push_back(Median(d));
        eight.push_back(Median(e));
      }
      if (to_90.empty()) continue;
      std::printf("| %s | %s | %s | %s | %s | %s | %s |\n",
                  model == ModelKind::kFsrs ? "FSRS v4" : "ACT-R (Pavlik & Anderson)",
                  arm == Arm::kPractice ? "practice" : "random drill",
                  OverSeeds(to_90, settings.days, "%.0f").c_str(),
                  OverSeeds(lasting, settings.days, "%.0f").c_str(),
                  OverSeeds(kept, 0, "%.0f%%").c_str(), OverSeeds(four, 0, "%.0f").c_str(),
                  OverSeeds(eight, 0, "%.0f").c_str());
    }
  }
  return 0;
}
