/*
 * Turns the drill's current problem and hint into English sentences for the voice and into short
 * lines with digits. Numbers are spelled by splitting off thousands, then hundreds, then looking
 * up the rest; problem sentences join two such numbers around the operator, and hint sentences
 * wrap a problem sentence. The functions for the current problem read the globals when called, so
 * these must already hold the problem to be told.
 */
#include "drill/problem_words.h"

#include <array>

#include "program/globals.h"
#include "values/values.h"

namespace numbrook {
namespace {

constexpr std::array<std::string_view, 20> kOnes = {
    "zero",     "one",     "two",     "three",     "four",     "five",    "six",
    "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Indexed by the tens digit; the first two stay blank because numbers below 20 come from the other
// table.
constexpr std::array<std::string_view, 10> kTens = {
    "", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};

// Takes 0 to 99 only, since n indexes the tables directly: 56 gives entry 5, "fifty", then "-six",
// while 20 gets no hyphen.
std::string BelowHundred(long n) {
  if (n < 20) return std::string(kOnes[n]);
  std::string words(kTens[n / 10]);
  if (n % 10 != 0) words += "-" + std::string(kOnes[n % 10]);
  return words;
}

std::string_view OperatorWords(std::string_view sign) {
  if (sign == "+") return "plus";
  if (sign == "-") return "minus";
  if (sign == "x") return "times";
  if (sign == "/") return "divided by";
  return sign;
}

std::string Capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

}  // namespace

// The sign comes off first, so the divisions and remainders below work on positive numbers.
std::string NumberWords(long number) {
  if (number < 0) return "minus " + NumberWords(-number);
  if (number < 100) return BelowHundred(number);
  if (number < 1000) {
    std::string words = BelowHundred(number / 100) + " hundred";
    if (number % 100 != 0) words += " and " + BelowHundred(number % 100);
    return words;
  }
  std::string words = NumberWords(number / 1000) + " thousand";
  if (number % 1000 == 0) return words;
  // A rest below 100 needs its own "and": 2005 ends in "and five", while 1440 leaves 440, which
  // brings its own "and" as "four hundred and forty".
  return words + (number % 1000 < 100 ? " and " : " ") + NumberWords(number % 1000);
}

std::string ProblemWords(long first, std::string_view operator_sign, long second,
                         std::string_view remainder_text) {
  std::string words = NumberWords(first) + " " + std::string(OperatorWords(operator_sign)) + " " +
                      NumberWords(second);
  const std::string remainder = Trimmed(remainder_text);
  constexpr std::string_view kWith = "with remainder ";
  // The number is read back out of the screen text; anything but the exact prefix followed by a
  // number is left unspoken.
  if (remainder.starts_with(kWith) && IsNumeric(remainder.substr(kWith.size()))) {
    words += ", with remainder " +
             NumberWords(static_cast<long>(TextToNumber(remainder.substr(kWith.size()))));
  }
  return words;
}

std::string HintWords(long first, std::string_view operator_sign, long second,
                      std::string_view answer) {
  const std::string problem = ProblemWords(first, operator_sign, second, "");
  const std::string shown = Trimmed(answer);
  // Must come before the number conversion, since "undef" is text and not a number.
  if (TextsEqual(shown, "undef")) {
    return "Not yet. " + Capitalised(problem) + " is undefined. Type undef.";
  }
  const std::string number = NumberWords(static_cast<long>(TextToNumber(shown)));
  return "Not yet. " + Capitalised(problem) + " is " + number + ".";
}

std::string CurrentProblemWords() {
  return ProblemWords(OPERAND1, OPSYMBOL.View(), OPERAND2, REMAINDERTXT.View());
}

std::string CurrentHintWords() {
  return HintWords(OPERAND1, OPSYMBOL.View(), OPERAND2, HINTANSWER.View());
}

std::string CurrentShownWords() {
  // The remainder is left out here, as in the hint, so the sentence runs straight on to the
  // answer.
  const std::string problem = Capitalised(ProblemWords(OPERAND1, OPSYMBOL.View(), OPERAND2, ""));
  const std::string shown = Trimmed(HINTANSWER.View());
  if (TextsEqual(shown, "undef")) return problem + " is undefined. Type undef.";
  const std::string number = NumberWords(static_cast<long>(TextToNumber(shown)));
  return problem + " is " + number + ". Type " + number + ".";
}

}  // namespace numbrook

namespace numbrook {

// Digits and the sign stay as on the screen, and the remainder follows the equals sign: "9 / 4 =
// with remainder 1".
std::string CurrentProblemLine() {
  std::string line =
      WholeToText(OPERAND1) + " " + Trimmed(OPSYMBOL.View()) + " " + WholeToText(OPERAND2) + " =";
  const std::string remainder = Trimmed(REMAINDERTXT.View());
  if (!remainder.empty()) line += " " + remainder;
  return line;
}

std::string CurrentShownLine() {
  const std::string answer = Trimmed(HINTANSWER.View());
  return "New: " + WholeToText(OPERAND1) + " " + Trimmed(OPSYMBOL.View()) + " " +
         WholeToText(OPERAND2) + " is " + answer + ". Type " + answer + ".";
}

std::string CurrentHintLine() {
  const std::string answer = Trimmed(HINTANSWER.View());
  return "Not yet. " + WholeToText(OPERAND1) + " " + Trimmed(OPSYMBOL.View()) + " " +
         WholeToText(OPERAND2) + " is " + answer + ". Type " + answer + ".";
}

}  // namespace numbrook
