#include "history/capture.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace numbrook {
namespace {

// Run ids are what the class record joins and deduplicates on: each a
// well-formed version 4 UUID, none twice.
TEST(RunId, EachIsAFreshVersionFourUuid) {
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = NewRunId();
    ASSERT_TRUE(std::regex_match(id, uuid)) << id;
    ASSERT_TRUE(seen.insert(id).second) << id << " twice";
  }
}

TEST(RunId, EveryRunStartedHasItsOwn) {
  CaptureRunStarted();
  const std::string first = CapturedRunSoFar().id;
  CaptureRunStarted();
  EXPECT_EQ(first.size(), 36u);
  EXPECT_NE(CapturedRunSoFar().id, first);
}

}  // namespace
}  // namespace numbrook
