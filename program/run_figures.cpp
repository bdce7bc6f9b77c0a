#include "program/run_figures.h"

#include "values/values.h"

namespace numbrook {
namespace {

constexpr std::int32_t kDayOfHundredths = 8640000;

}  // namespace

std::int32_t ElapsedHundredths(std::int32_t start, std::int32_t last) {
  std::int32_t elapsed = last - start;
  if (last < start) elapsed += kDayOfHundredths;
  return elapsed;
}

double SecondsPerRight(std::int32_t elapsed_hundredths, double right) {
  return Divide(elapsed_hundredths, right * 100);
}

double GradePercent(double right, double problems) { return Divide(right * 100, problems); }

std::string GradeText(double percent) {
  const Text<5> GRADETEXT = NumberToText(percent) + "%.";
  return GRADETEXT.Str();
}

}  // namespace numbrook
