// The figures of a run, as the printed report and the kept history both
// give them: the time a run took, the seconds per right answer and the
// grade. One place, so a run's grade in the history is the grade that was
// printed for it.
#ifndef NUMBROOK_PROGRAM_RUN_FIGURES_H_
#define NUMBROOK_PROGRAM_RUN_FIGURES_H_

#include <cstdint>
#include <string>

namespace numbrook {

// Hundredths of a second from `start` to `last` (clock readings). A run
// that passes midnight, where the clock starts again from 0, counts the
// day it crossed.
std::int32_t ElapsedHundredths(std::int32_t start, std::int32_t last);

// elapsed / (right x 100) in seconds; 0 with no right answer.
double SecondsPerRight(std::int32_t elapsed_hundredths, double right);

// right x 100 / problems: measured against the problems asked for, not
// the answers given.
double GradePercent(double right, double problems);

// The grade as the report prints it: the percent's text and "%.", cut to
// 5 characters ("95%. ", "100%.", "37.5%", "33.33").
std::string GradeText(double percent);

}  // namespace numbrook

#endif  // NUMBROOK_PROGRAM_RUN_FIGURES_H_
