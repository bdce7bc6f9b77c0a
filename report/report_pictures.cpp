/*
 * Formats numbers, clock readings and day numbers as text for the report's fixed-width fields,
 * padding on the left and giving asterisks for a number too wide to fit.
 */
#include "report/report_pictures.h"

#include <string>

#include "values/values.h"

namespace numbrook {
namespace {

std::string RightAligned(const std::string& text, std::size_t width) {
  if (text.size() >= width) return text;
  return std::string(width - text.size(), ' ') + text;
}

}  // namespace

std::string Digits3(double value) {
  const std::string text = WholeToText(static_cast<std::int64_t>(StoreLong(value)));
  if (text.size() > 3) return "***";
  return RightAligned(text, 3);
}

std::string TwoDecimals6(double value) {
  // Round the number's own text (at most 14 significant digits), half up.
  std::string text = NumberToText(value);
  const bool negative = text.starts_with('-');
  if (negative) text.erase(0, 1);
  std::string whole = text;
  std::string fraction;
  if (auto point = text.find('.'); point != std::string::npos) {
    whole = text.substr(0, point);
    fraction = text.substr(point + 1);
  }
  if (whole.empty()) whole = "0";
  RoundDigitsHalfUp(&whole, &fraction, 2);
  // Drops leading zeros but keeps one digit: for 000 nothing is found, and size - 1 limits the
  // erase to two.
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  // A value that rounds to zero loses its sign, so -0.001 gives 0.00. Otherwise the sign takes one
  // of the three places before the point, and -100 ends as asterisks.
  if (negative && (whole != "0" || fraction != "00")) whole.insert(whole.begin(), '-');
  if (whole.size() > 3) return std::string(6, '*');
  return RightAligned(whole, 3) + "." + fraction;
}

std::string ClockTime7(std::int32_t reading) {
  // Readings count from 1, so reading 1 is midnight: hour 0, which is shown as 12:00AM.
  const std::int32_t since_midnight = reading - 1;
  int hour = since_midnight / kHundredthsPerHour;
  const int minute = (since_midnight % kHundredthsPerHour) / kHundredthsPerMinute;
  const char* suffix = "AM";
  if (hour >= 12) {
    suffix = "PM";
    hour -= 12;
  }
  if (hour == 0) hour = 12;
  std::string text = RightAligned(std::to_string(hour), 2) + ":";
  text += static_cast<char>('0' + minute / 10);
  text += static_cast<char>('0' + minute % 10);
  return text + suffix;
}

std::string CalendarDate11(std::int32_t day_number) {
  static constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const CalendarDate date = DateOfDayNumber(day_number);
  return std::string(kMonths[date.month - 1]) + " " + RightAligned(std::to_string(date.day), 2) +
         "," + std::to_string(date.year);
}

}  // namespace numbrook
