#include "practice/plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace numbrook {
namespace {

constexpr std::int64_t kDay = kSecondsPerDay;
constexpr std::int64_t kMorning = 9 * 3600;  // a sitting's time of day

Fact X(int first, int second) { return {'x', first, second}; }

PastTry Fast(Fact f) { return {f, true, false, 1200}; }
PastTry Slow(Fact f, std::int64_t ms) { return {f, true, false, ms}; }
PastTry Wrong(Fact f) { return {f, false, false, 1500}; }
PastTry Shown(Fact f) { return {f, true, true, 2500}; }

PastSitting Drill(int day, std::vector<PastTry> tries) {
  return {day * kDay + kMorning, false, std::move(tries)};
}
PastSitting Practice(int day, std::vector<PastTry> tries) {
  return {day * kDay + kMorning, true, std::move(tries)};
}

PracticeRequest Request(int high, int day, std::uint32_t seed = 7) {
  return {.op = 'x', .low = 0, .high = high, .seed = seed, .now_utc = day * kDay + kMorning};
}

// A sitting of `count` problems; `wrong_at` says which first tries are
// missed (by position from 0). A missed problem is then typed right with
// its hint showing, as the work screen asks; a problem shown with its
// answer is typed as shown.
std::vector<ChosenProblem> Sit(
    PracticePlan& plan, int count,
    const std::function<bool(int)>& wrong_at = [](int) { return false; }) {
  std::vector<ChosenProblem> problems;
  for (int at = 0; at < count; ++at) {
    const ChosenProblem p = plan.Next();
    problems.push_back(p);
    if (p.with_answer) {
      plan.Answered(true, true, 2000);
    } else if (wrong_at(at)) {
      plan.Answered(false, false, 1500);
      plan.Answered(true, true, 1500);
    } else {
      plan.Answered(true, false, 1000);
    }
  }
  return problems;
}

// The sitting as letters: N the fact shown with its answer, U the same
// fact asked, K any other.
std::string Pattern(const std::vector<ChosenProblem>& problems, Fact unknown) {
  std::string pattern;
  for (const ChosenProblem& p : problems) {
    pattern += p.with_answer ? 'N' : p.fact == unknown ? 'U' : 'K';
  }
  return pattern;
}

// 0 to 2: eight facts right and fast today, 2 x 2 missed.
std::vector<PastSitting> EightKnownOneNew() {
  std::vector<PastTry> tries;
  for (int a = 0; a <= 2; ++a) {
    for (int b = 0; b <= 2; ++b) tries.push_back(a == 2 && b == 2 ? Wrong(X(a, b)) : Fast(X(a, b)));
  }
  return {Drill(20, tries)};
}

TEST(PracticePlan, ANewFactIsShownThenAskedAfterOneTwoFourAndEightKnownOnes) {
  PracticePlan plan(EightKnownOneNew(), Request(2, 20));
  const std::vector<ChosenProblem> problems = Sit(plan, 24);
  EXPECT_EQ(Pattern(problems, X(2, 2)), "NUKUKKUKKKKUKKKKKKKKUKKK");
  EXPECT_EQ(problems[0].fact, X(2, 2));
  // A known one never repeats the problem just asked.
  for (std::size_t i = 1; i < problems.size(); ++i) {
    if (problems[i].fact == X(2, 2)) continue;
    EXPECT_FALSE(problems[i].fact == problems[i - 1].fact) << "at " << i;
  }
}

// A miss (the hint, then the answer typed) brings the fact back after 1
// other problem, then 2, 4 and 8, whether it was the new fact or a known one.
TEST(PracticePlan, AMissComesBackOneProblemLaterThenFurther) {
  {
    PracticePlan plan(EightKnownOneNew(), Request(2, 20));
    // 2 x 2 is missed where it is asked after 1 (position 3).
    const auto problems = Sit(plan, 22, [](int at) { return at == 3; });
    EXPECT_EQ(Pattern(problems, X(2, 2)), "NUKUKUKKUKKKKUKKKKKKKK");
  }
  {
    PracticePlan plan(EightKnownOneNew(), Request(2, 20));
    const auto problems = Sit(plan, 12, [](int at) { return at == 2; });
    const Fact missed = problems[2].fact;
    ASSERT_FALSE(missed == X(2, 2));
    std::string at;
    for (const ChosenProblem& p : problems)
      at += p.fact == missed ? 'M' : p.fact == X(2, 2) ? 'U' : '.';
    // 2 x 2 after 1 at 3 and after 2 at 6; the missed one after 1 at 4,
    // after 2 at 7, after 4 at 12 (beyond); 2 x 2 after 4 at 11.
    EXPECT_EQ(at, "UUMUM.UM...U");
  }
}

// The last practice sitting's new facts come first, once each; how many of
// them are still right and fast sets this sitting's limit of new facts.
TEST(PracticePlan, TheNewFactLimitFollowsWhatTheLastSittingsNewFactsKept) {
  // 0 to 3: facts 0 x 0 .. 1 x 3 known, 2 x 0 .. 3 x 3 missed; yesterday's
  // practice showed 2 x 0, 2 x 1 and 2 x 2, then asked them.
  std::vector<PastTry> first;
  for (int a = 0; a <= 3; ++a) {
    for (int b = 0; b <= 3; ++b) first.push_back(a < 2 ? Fast(X(a, b)) : Wrong(X(a, b)));
  }
  const std::vector<PastSitting> record = {
      Drill(10, first),
      Practice(11, {Shown(X(2, 0)), Fast(X(2, 0)), Shown(X(2, 1)), Fast(X(2, 1)), Shown(X(2, 2)),
                    Fast(X(2, 2))}),
  };
  const struct {
    std::vector<int> missed;  // of today's first three problems
    int limit;
  } cases[] = {{{}, 4}, {{0}, 3}, {{0, 2}, 2}, {{0, 1, 2}, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.missed));
    PracticePlan plan(record, Request(3, 12));
    EXPECT_EQ(plan.NewFactLimit(), kFirstNewFactLimit) << "the last sitting's until checked";
    const auto problems = Sit(plan, 100, [&](int at) {
      return std::find(c.missed.begin(), c.missed.end(), at) != c.missed.end();
    });
    EXPECT_EQ(problems[0].fact, X(2, 0));
    EXPECT_EQ(problems[1].fact, X(2, 1));
    EXPECT_EQ(problems[2].fact, X(2, 2));
    EXPECT_EQ(plan.NewFactLimit(), c.limit);
    EXPECT_EQ(std::count_if(problems.begin(), problems.end(),
                            [](const ChosenProblem& p) { return p.with_answer; }),
              c.limit);
  }
}

TEST(PracticePlan, TheNewFactLimitStaysBetweenTwoAndSix) {
  // 0 to 5: the first two rows known, the rest missed. Each practice
  // sitting shows `shown` new facts and the next keeps `kept` of them.
  auto record_of = [](const std::vector<int>& shown, const std::vector<int>& kept) {
    std::vector<PastTry> first;
    for (int a = 0; a <= 5; ++a) {
      for (int b = 0; b <= 5; ++b) first.push_back(a < 2 ? Fast(X(a, b)) : Wrong(X(a, b)));
    }
    std::vector<PastSitting> record = {Drill(1, first)};
    int next = 12;  // facts from 2 x 0 on, by index
    std::vector<Fact> last;
    for (std::size_t s = 0; s < shown.size(); ++s) {
      std::vector<PastTry> tries;
      for (std::size_t i = 0; i < last.size(); ++i) {
        tries.push_back(static_cast<int>(i) < kept[s] ? Fast(last[i]) : Wrong(last[i]));
      }
      last.clear();
      for (int n = 0; n < shown[s]; ++n, ++next) {
        last.push_back(X(next / 6, next % 6));
        tries.push_back(Shown(last.back()));
      }
      record.push_back(Practice(2 + static_cast<int>(s), tries));
    }
    return record;
  };
  const struct {
    const char* what;
    std::vector<int> shown, kept;  // kept[s]: of sitting s-1's facts, in sitting s
    int limit;                     // once today's check kept all or none
    bool keep_today;
  } cases[] = {
      {"up to six and no further", {3, 4, 5, 6}, {0, 3, 4, 5}, 6, true},
      {"down to two and no further", {3, 2}, {0, 0}, 2, false},
      {"a first sitting", {}, {}, kFirstNewFactLimit, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PracticePlan plan(record_of(c.shown, c.kept), Request(5, 40));
    const int checks = c.shown.empty() ? 0 : c.shown.back();
    Sit(plan, checks, [&](int) { return !c.keep_today; });
    EXPECT_EQ(plan.NewFactLimit(), c.limit);
  }
}

// Known facts come back on days 1, 3, 7, 14 and 30 after they last went up
// a step, the most overdue first.
TEST(PracticePlan, KnownFactsComeBackForReviewWhenDue) {
  const std::vector<PastSitting> record = {
      Drill(0, {Fast(X(0, 0)), Fast(X(0, 1)), Fast(X(1, 0)), Fast(X(1, 1)), Fast(X(1, 1))}),
      Drill(1, {Fast(X(0, 1)), Fast(X(1, 0))}),  // both a step up: due on day 4
      Drill(2, {Fast(X(1, 0))}),                 // not due yet: no step
      Drill(4, {Fast(X(1, 0))}),                 // step 2: due on day 11
      Drill(5, {Fast(X(1, 1))}),                 // step 1: due on day 8
  };
  // 0 x 0 due on day 1, 0 x 1 on day 4, 1 x 1 on day 8, 1 x 0 on day 11.
  const struct {
    int today;
    std::vector<Fact> reviews;
  } cases[] = {
      {5, {X(0, 0), X(0, 1)}},
      {9, {X(0, 0), X(0, 1), X(1, 1)}},
      {11, {X(0, 0), X(0, 1), X(1, 1), X(1, 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.today);
    // Four more facts of the range 0 to 2 known on the day itself, so the
    // known ones after the reviews are never all due.
    std::vector<PastSitting> with_today = record;
    with_today.push_back(Drill(
        c.today, {Fast(X(2, 0)), Fast(X(2, 1)), Fast(X(2, 2)), Fast(X(0, 2)), Fast(X(1, 2))}));
    PracticePlan plan(with_today, Request(2, c.today));
    const auto problems = Sit(plan, static_cast<int>(c.reviews.size()));
    for (std::size_t i = 0; i < c.reviews.size(); ++i) {
      EXPECT_EQ(problems[i].fact, c.reviews[i]) << "review " << i;
    }
  }
}

TEST(PracticePlan, AReviewMissedMakesTheFactNewAgain) {
  for (const bool missed : {false, true}) {
    SCOPED_TRACE(missed ? "missed" : "kept");
    const std::vector<PastSitting> record = {
        Drill(0, {Fast(X(0, 0)), Fast(X(0, 1)), Fast(X(1, 0)), Fast(X(1, 1))}),
        Drill(1, {missed ? Wrong(X(0, 1)) : Fast(X(0, 1))}),
    };
    PracticePlan plan(record, Request(1, 2));
    const auto problems = Sit(plan, 10);
    EXPECT_EQ(problems[0].with_answer, missed);
    if (missed) {
      EXPECT_EQ(problems[0].fact, X(0, 1));
    }
    EXPECT_EQ(plan.KnownFacts(), missed ? 3 : 4);
  }
}

// Fast is 3 s, or the median time on the quickest quarter of the facts
// never missed (each by its own median, at least four such facts) + 2 s.
TEST(PracticePlan, FastIsCorrectedForTheTypingSpeed) {
  auto tries_at = [](std::vector<std::int64_t> ms_per_fact) {
    std::vector<PastTry> tries;
    for (std::size_t i = 0; i < ms_per_fact.size(); ++i) {
      tries.push_back(Slow(X(static_cast<int>(i) / 5, static_cast<int>(i) % 5), ms_per_fact[i]));
    }
    return tries;
  };
  const struct {
    const char* what;
    std::vector<PastTry> tries;
    std::int64_t fast;
  } cases[] = {
      {"no record", {}, 3000},
      {"a quick typist", tries_at({900, 1000, 1100, 1200}), 3000},
      {"three facts are too few", tries_at({5000, 5000, 5000}), 3000},
      {"a slow typist: the quickest two of eight",
       tries_at({4400, 4000, 4600, 4200, 5000, 5200, 9000, 9900}), 6000},
      {"a fact missed once is not among the best known",
       [&] {
         auto t = tries_at({5000, 5000, 5000, 5000});
         t.push_back(Slow(X(3, 3), 500));
         t.push_back(Wrong(X(3, 3)));
         return t;
       }(),
       7000},
      {"a fact by its own median",
       [&] {
         auto t = tries_at({6000, 6000, 6000, 6000});
         for (std::int64_t ms : {1000, 1100, 9000}) t.push_back(Slow(X(3, 3), ms));
         return t;
       }(),
       // The facts' medians: 1100, 6000 x 4; a quarter of five is one.
       3100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PracticePlan plan({Drill(0, c.tries)}, Request(4, 1));
    EXPECT_EQ(plan.FastMs(), c.fast);
  }
  // For the slow typist a fact right in 5.5 s is known, not new.
  PracticePlan slow({Drill(0, tries_at({4400, 4000, 4600, 4200, 5000, 5200, 9000, 5500}))},
                    Request(4, 0));
  EXPECT_EQ(slow.KnownFacts(), 7);
}

TEST(PracticePlan, WithoutARecordEachFactIsPlacedOnceInARandomOrder) {
  PracticePlan plan({}, Request(2, 0));
  EXPECT_EQ(plan.UnseenFacts(), 9);
  const auto problems = Sit(plan, 9, [](int at) { return at % 2 == 0; });
  std::set<std::pair<int, int>> placed;
  for (const ChosenProblem& p : problems) {
    EXPECT_FALSE(p.with_answer);
    placed.insert({p.fact.first, p.fact.second});
  }
  EXPECT_EQ(placed.size(), 9u) << "each once, a miss not rehearsed";
  EXPECT_EQ(plan.UnseenFacts(), 0);

  // With part of the range seen, only the rest is placed, before anything.
  PracticePlan part({Drill(0, {Fast(X(0, 0)), Wrong(X(1, 1)), Fast(X(2, 2))})}, Request(2, 1));
  const auto rest = Sit(part, 6);
  std::set<std::pair<int, int>> asked;
  for (const ChosenProblem& p : rest) asked.insert({p.fact.first, p.fact.second});
  EXPECT_EQ(asked, (std::set<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}}));
}

TEST(PracticePlan, TheSameRecordAndSeedGiveTheSameSitting) {
  const std::vector<PastSitting> record = EightKnownOneNew();
  auto sitting = [&](std::uint32_t seed, const std::vector<PastSitting>& r) {
    PracticePlan plan(r, Request(2, 21, seed));
    std::vector<std::pair<int, int>> facts;
    for (const ChosenProblem& p : Sit(plan, 40, [](int at) { return at % 7 == 3; })) {
      facts.push_back({p.fact.first, p.fact.second});
    }
    return facts;
  };
  EXPECT_EQ(sitting(5, record), sitting(5, record));
  EXPECT_NE(sitting(5, record), sitting(6, record));
  EXPECT_NE(sitting(5, {}), sitting(6, {})) << "the placement's order too";
}

}  // namespace
}  // namespace numbrook
