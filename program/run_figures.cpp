/*
 * Both ratios leave a zero divisor to Divide, and the grade's text is cut by being stored in a
 * Text<5>.
 */
#include "program/run_figures.h"

#include "values/values.h"

namespace numbrook {
double SecondsPerRight(std::int32_t elapsed_hundredths, double right) {
  return Divide(elapsed_hundredths, right * 100);
}

double GradePercent(double right, double problems) { return Divide(right * 100, problems); }

std::string GradeText(double percent) {
  const Text<5> GRADETEXT = NumberToText(percent) + "%.";
  return GRADETEXT.Str();
}

}  // namespace numbrook
