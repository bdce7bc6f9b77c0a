// The work screen's problem and hint as words to be read aloud.
//
// "7 x 8" is "seven times eight", "12 / 4" "twelve divided by four", a
// negative number "minus four", a division by zero's answer "undefined".
// The words follow what the screen shows: the remainder under a division
// that does not come out even is read after the problem.
#ifndef NUMBROOK_DRILL_PROBLEM_WORDS_H_
#define NUMBROOK_DRILL_PROBLEM_WORDS_H_

#include <string>
#include <string_view>

namespace numbrook {

// A whole number in English words ("fifty-six", "one hundred and
// forty-four", "minus three").
std::string NumberWords(long number);

// "seven times eight", "nine divided by four, with remainder one".
// `remainder_text` is the work screen's "with remainder N" text, or blank.
std::string ProblemWords(long first, std::string_view operator_sign, long second,
                         std::string_view remainder_text);

// After a wrong answer: "Not yet. Seven times eight is fifty-six." (the
// answer "undef" is "undefined. Type undef.").
std::string HintWords(long first, std::string_view operator_sign, long second,
                      std::string_view answer);

// The current problem and hint, from the drill's globals.
std::string CurrentProblemWords();
std::string CurrentHintWords();
// A new fact shown with its answer (the hint's): "Seven times eight is
// fifty-six. Type fifty-six."
std::string CurrentShownWords();

// The same as lines to read: "7 x 8 =", "9 / 4 = with remainder 1",
// "Not yet. 7 x 8 is 56. Type 56."
std::string CurrentProblemLine();
std::string CurrentHintLine();
// "New: 7 x 8 is 56. Type 56."
std::string CurrentShownLine();

}  // namespace numbrook

#endif  // NUMBROOK_DRILL_PROBLEM_WORDS_H_
