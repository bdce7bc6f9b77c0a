/*
 * Checks the spoken wording as whole sentences, from plain numbers up to problems and their hints.
 * The functions under test get all their input as arguments, so no globals or fixture are set up.
 */
#include "drill/problem_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace numbrook {
namespace {

// The values sit where the spelling changes: 12 and 13, 20 and 21, 99 and 100, and 1000. 108 and
// 2005 check the "and" before a small rest, and 1440 that none follows "thousand" when hundreds
// do.
TEST(NumberWords, ReadsEveryNumberADrillCanShow) {
  const struct {
    long number;
    const char* words;
  } cases[] = {
      {0, "zero"},
      {7, "seven"},
      {12, "twelve"},
      {13, "thirteen"},
      {20, "twenty"},
      {21, "twenty-one"},
      {56, "fifty-six"},
      {99, "ninety-nine"},
      {100, "one hundred"},
      {108, "one hundred and eight"},
      {144, "one hundred and forty-four"},
      {-4, "minus four"},
      {-12, "minus twelve"},
      {1000, "one thousand"},
      {1440, "one thousand four hundred and forty"},
      {2005, "two thousand and five"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberWords(c.number), c.words) << c.number;
}

// One row feeds both functions. The remainder goes only to the problem sentence, so 9 / 4 is asked
// with "remainder one" but its hint says just "two". Dividing by zero must ask for the word undef
// instead of a number.
TEST(ProblemWords, EachOperatorAndItsHint) {
  const struct {
    long first;
    const char* sign;
    long second;
    const char* remainder;
    const char* answer;
    const char* problem;
    const char* hint;
  } cases[] = {
      {7, "x", 8, "", "56", "seven times eight", "Not yet. Seven times eight is fifty-six."},
      {12, "/", 4, "", "3", "twelve divided by four", "Not yet. Twelve divided by four is three."},
      {9, "/", 4, "with remainder 1", "2", "nine divided by four, with remainder one",
       "Not yet. Nine divided by four is two."},
      {5, "/", 0, "", "undef", "five divided by zero",
       "Not yet. Five divided by zero is undefined. Type undef."},
      {0, "+", 0, "", "0", "zero plus zero", "Not yet. Zero plus zero is zero."},
      {12, "+", 12, "", "24", "twelve plus twelve", "Not yet. Twelve plus twelve is twenty-four."},
      {3, "-", 7, "", "-4", "three minus seven", "Not yet. Three minus seven is minus four."},
      {12, "x", 12, "", "144", "twelve times twelve",
       "Not yet. Twelve times twelve is one hundred and forty-four."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProblemWords(c.first, c.sign, c.second, c.remainder), c.problem) << c.problem;
    EXPECT_EQ(HintWords(c.first, c.sign, c.second, c.answer), c.hint) << c.problem;
  }
}

}  // namespace
}  // namespace numbrook
