#include "history/fluency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace numbrook {
namespace {

// A showing written as f (right within 3 s), s (right, slower) or w.
Fluency StateAfter(const std::string& showings) {
  FactRecord fact;
  for (char c : showings) fact.Show(c != 'w', c == 'f' ? 2999 : c == 's' ? 3001 : 800);
  return fact.State();
}

TEST(Fluency, AFactByItsLastThreeShowings) {
  struct Case {
    const char* showings;
    Fluency want;
  } cases[] = {
      {"", Fluency::kUnseen},
      {"f", Fluency::kNew},  // right and fast once: not yet known, but not slow
      {"s", Fluency::kSlow},
      {"w", Fluency::kWrong},
      {"ff", Fluency::kFluent},
      {"fsf", Fluency::kFluent},  // 2 of 3
      {"fs", Fluency::kSlow},     // the latest was slow
      {"sf", Fluency::kNew},      // fast once, the latest
      {"fss", Fluency::kSlow},
      {"ss", Fluency::kSlow},
      {"ffw", Fluency::kFluent},  // still 2 of the last 3
      {"fww", Fluency::kWrong},
      {"wf", Fluency::kNew},
      {"wwf", Fluency::kNew},
      {"ffsss", Fluency::kSlow},  // the older fast ones have passed
      {"ffssf", Fluency::kNew},   // one fast of the last three
      {"wwwff", Fluency::kFluent},
  };
  for (const Case& c : cases) EXPECT_EQ(StateAfter(c.showings), c.want) << c.showings;
}

TEST(Fluency, ThreeSecondsExactlyIsStillFast) {
  FactRecord fact;
  fact.Show(true, kFluentMs);
  fact.Show(true, kFluentMs);
  EXPECT_EQ(fact.State(), Fluency::kFluent);
}

// A showing is a first try: a try after a hint is no showing at all (the
// store gives only first tries), and a wrong first try with a right one
// after its hint is a wrong showing.
TEST(Fluency, PupilFactsKeepEachOperationAndOrderApart) {
  PupilFacts facts;
  facts.Show('x', 7, 8, true, 1000);
  facts.Show('x', 7, 8, true, 1200);
  facts.Show('x', 8, 7, false, 1000);  // 8 x 7 is its own fact
  facts.Show('+', 7, 8, true, 9000);
  facts.Show('/', 5, 0, true, 900);
  facts.Show('x', 13, 2, true, 900);  // off the grid: ignored
  facts.Show('?', 1, 2, true, 900);
  const int times = static_cast<int>(kOperations.find('x'));
  EXPECT_EQ(facts.State(times, 7, 8), Fluency::kFluent);
  EXPECT_EQ(facts.State(times, 8, 7), Fluency::kWrong);
  EXPECT_EQ(facts.State(0, 7, 8), Fluency::kSlow);
  EXPECT_EQ(facts.State(3, 5, 0), Fluency::kNew);
  EXPECT_EQ(facts.State(1, 7, 8), Fluency::kUnseen);
  StateCounts counts = Count(PupilGrid(facts, times));
  EXPECT_EQ(counts.fluent, 1);
  EXPECT_EQ(counts.wrong, 1);
  EXPECT_EQ(counts.unseen, 167);
}

TEST(Fluency, TheClassTakesTheMostCommonStateAndATieGoesToTheWeaker) {
  auto grid_of = [](Fluency state) {
    StateGrid grid{};
    grid[1][1] = state;
    return grid;
  };
  struct Case {
    std::vector<Fluency> pupils;
    Fluency want;
  } cases[] = {
      {{}, Fluency::kUnseen},
      {{Fluency::kUnseen, Fluency::kUnseen}, Fluency::kUnseen},
      {{Fluency::kFluent, Fluency::kUnseen}, Fluency::kFluent},  // unseen pupils do not vote
      {{Fluency::kFluent, Fluency::kFluent, Fluency::kWrong}, Fluency::kFluent},
      {{Fluency::kFluent, Fluency::kWrong}, Fluency::kWrong},
      {{Fluency::kFluent, Fluency::kSlow}, Fluency::kSlow},
      {{Fluency::kNew, Fluency::kFluent}, Fluency::kNew},
      {{Fluency::kNew, Fluency::kSlow}, Fluency::kSlow},
      {{Fluency::kNew, Fluency::kNew, Fluency::kWrong, Fluency::kUnseen}, Fluency::kNew},
  };
  int n = 0;
  for (const Case& c : cases) {
    ClassGrid whole;
    for (Fluency state : c.pupils) whole.Add(grid_of(state));
    EXPECT_EQ(whole.Result()[1][1], c.want) << "case " << n;
    EXPECT_EQ(whole.Result()[0][0], Fluency::kUnseen) << "case " << n;
    EXPECT_EQ(whole.Tally(1, 1)[static_cast<int>(c.want)],
              std::count(c.pupils.begin(), c.pupils.end(), c.want))
        << "case " << n;
    ++n;
  }
}

// --pairs: 4 x 7 stands for 7 x 4 as well, the weaker of the two that
// were shown.
TEST(Fluency, AFactAndItsTurnaroundAsOneTakeTheWeaker) {
  struct Case {
    Fluency small_first, large_first, want;
  } cases[] = {
      {Fluency::kFluent, Fluency::kWrong, Fluency::kWrong},
      {Fluency::kSlow, Fluency::kNew, Fluency::kSlow},
      {Fluency::kFluent, Fluency::kUnseen, Fluency::kFluent},  // not shown: no say
      {Fluency::kUnseen, Fluency::kNew, Fluency::kNew},
      {Fluency::kUnseen, Fluency::kUnseen, Fluency::kUnseen},
      {Fluency::kFluent, Fluency::kFluent, Fluency::kFluent},
  };
  for (const Case& c : cases) {
    StateGrid grid{};
    grid[4][7] = c.small_first;
    grid[7][4] = c.large_first;
    grid[3][3] = Fluency::kSlow;
    const StateGrid paired = Paired(grid);
    EXPECT_EQ(paired[4][7], c.want) << static_cast<int>(c.small_first);
    EXPECT_EQ(paired[7][4], Fluency::kUnseen);
    EXPECT_EQ(paired[3][3], Fluency::kSlow) << "a square is its own turnaround";
  }
}

}  // namespace
}  // namespace numbrook
