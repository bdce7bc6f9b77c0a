// The figures of a run, as the printed report and the kept history both
// give them from the time the run took (RunElapsed, globals.h): the
// seconds per right answer and the grade. One place, so a run's grade in the history is the grade
// that was printed for it.
#ifndef NUMBROOK_PROGRAM_RUN_FIGURES_H_
#define NUMBROOK_PROGRAM_RUN_FIGURES_H_

#include <cstdint>
#include <string>

namespace numbrook {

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
