// How the performance report prints numbers, times and dates.
//
// Each picture gives a text of fixed width:
//   Digits3         whole number right-aligned in 3, leading zeros blank,
//                   zero a single 0; one that does not fit prints "***"
//   TwoDecimals6    3 digit places, a point and 2 decimals, rounded half up
//                   at the second decimal from the number's text; leading
//                   zeros blank, a 0 before the point when the whole part is
//                   0; a whole part of more than 3 digits (or, with a minus
//                   sign, more than 2) fills all 6 columns with asterisks
//   ClockTime7      a clock reading on a 12-hour clock: " 9:05AM", "12:30PM"
//   CalendarDate11  a day number: "MAR 14,1993", "JAN  5,1992"
#ifndef NUMBROOK_REPORT_REPORT_PICTURES_H_
#define NUMBROOK_REPORT_REPORT_PICTURES_H_

#include <cstdint>
#include <string>

namespace numbrook {

std::string Digits3(double value);
std::string TwoDecimals6(double value);
std::string ClockTime7(std::int32_t reading);
std::string CalendarDate11(std::int32_t day_number);

}  // namespace numbrook

#endif  // NUMBROOK_REPORT_REPORT_PICTURES_H_
