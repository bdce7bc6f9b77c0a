#include "services/platform/random.h"

#include <gtest/gtest.h>

#include <map>

#include "services/platform/platform_testing.h"
#include "services/platform/random_rule.h"

namespace numbrook {
namespace {

TEST(RandomFromRawTest, MapsRawValuesByTheRule) {
  struct Case {
    std::uint32_t raw;
    std::int32_t lo;
    std::int32_t hi;
    std::int32_t expected;
  } cases[] = {
      {0, 0, 12, 0},        // r = 1: the smallest t
      {32766, 0, 12, 12},   // r = 32767: t just below 13
      {32767, 0, 12, 0},    // raw wraps: 32767 mod 32767 = 0
      {16383, 0, 12, 6},    // r = 16384: t = 6.5002
      {2519, 0, 12, 0},     // r = 2520: t = 0.99979
      {2520, 0, 12, 1},     // r = 2521: t = 1.00018
      {16382, 1, 2, 1},     // t = 1.99997
      {16383, 1, 2, 2},     // t = 2.00003
      {32766, 1, 4, 4},     // t just below 5
      {0, 1, 4, 1},         // t = 1.00012
      {0, -5, -1, -5},      // all negative: every t is lowered
      {32766, -5, -1, -1},  // t just below 0, lowered to just below -1
      {16383, -5, -1, -3},  // t = -2.4999: lowered to -3.4999, whole part -3
      {0, -3, 3, -3},       // spanning zero: t = -2.9998, lowered to -3.9998, held to -3
      {32766, -3, 3, 3},    // t just below 4: hi stays reachable
      {16383, -3, 3, 0},    // t = 0.5
      {14040, -3, 3, -1},   // t = -0.0004: lowered to -1.0004
      {4681, 5, 5, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RandomFromRaw(c.raw, c.lo, c.hi), c.expected)
        << "raw " << c.raw << " in " << c.lo << ".." << c.hi;
  }
}

TEST(RandomTest, ReachesEveryValueAndStaysInRange) {
  struct Case {
    std::int32_t lo;
    std::int32_t hi;
  } cases[] = {{0, 12}, {1, 2}, {1, 4}, {-3, 3}, {-5, -1}};
  SeedRandom(20240601);
  for (const Case& c : cases) {
    std::map<std::int32_t, int> seen;
    const int draws = 600 * (c.hi - c.lo + 1);
    for (int i = 0; i < draws; ++i) ++seen[Random(c.lo, c.hi)];
    EXPECT_EQ(seen.begin()->first, c.lo) << c.lo << ".." << c.hi;
    EXPECT_EQ(seen.rbegin()->first, c.hi) << c.lo << ".." << c.hi;
    for (std::int32_t v = c.lo; v <= c.hi; ++v) {
      // Nearly equally likely: 600 expected, far outside 400..800 only by fault.
      EXPECT_GT(seen[v], 400) << v << " in " << c.lo << ".." << c.hi;
      EXPECT_LT(seen[v], 800) << v << " in " << c.lo << ".." << c.hi;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.hi - c.lo + 1)) << c.lo << ".." << c.hi;
  }
}

TEST(RandomTest, TheSameSeedRepeatsTheRun) {
  auto run = [](std::uint32_t seed) {
    SeedRandom(seed);
    std::vector<std::int32_t> drawn;
    for (int i = 0; i < 40; ++i) drawn.push_back(Random(0, 12));
    return drawn;
  };
  EXPECT_EQ(run(7), run(7));
  EXPECT_NE(run(7), run(8));
}

TEST(ScriptedRandomTest, HandsOutItsScriptAndCountsMisses) {
  ScriptedRandom scripted;
  scripted.script = {3, 2, 13, 1};
  InstallRandomSource(&scripted);
  EXPECT_EQ(Random(0, 12), 3);
  EXPECT_EQ(Random(1, 2), 2);
  EXPECT_EQ(scripted.misses, 0);
  EXPECT_EQ(Random(0, 12), 0) << "13 lies outside 0..12";
  EXPECT_EQ(scripted.misses, 1);
  EXPECT_EQ(Random(1, 4), 1);
  EXPECT_EQ(Random(1, 4), 1) << "script ran out";
  EXPECT_EQ(scripted.misses, 2);
  InstallRandomSource(nullptr);
  SeedRandom(1);
  for (int i = 0; i < 50; ++i) Random(0, 12);
  EXPECT_EQ(scripted.next, 4u) << "the standard source is back";
}

}  // namespace
}  // namespace numbrook
