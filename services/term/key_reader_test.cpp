/*
 * Checks EscapeDelayOf against a table of texts: both ends of 0 to 10000 are kept, while null,
 * negative, suffixed, too large and overflowing ones give 25.
 */
#include "services/term/key_reader.h"

#include <gtest/gtest.h>

namespace numbrook {
namespace {

TEST(KeyReaderTest, EscapeDelayTakesOnlyAWholeNumberInRange) {
  struct DelayCase {
    const char* text;
    int delay_ms;
  };
  const DelayCase cases[] = {
      {nullptr, 25}, {"", 25},         {"0", 0},
      {"100", 100},  {"10000", 10000}, {"10001", 25},
      {"-1", 25},    {"5ms", 25},      {"99999999999999999999", 25},
  };
  for (const DelayCase& c : cases) {
    EXPECT_EQ(EscapeDelayOf(c.text), c.delay_ms) << (c.text ? c.text : "(unset)");
  }
}

}  // namespace
}  // namespace numbrook
