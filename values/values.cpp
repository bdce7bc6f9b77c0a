// The value rules: conversions, comparison, storing, day numbers.
//
// Numbers are read and written with <charconv>, never with the C stdio or
// strtod families: the terminal front end selects the user's locale, and a
// locale whose decimal point is a comma must not change how "3.5" reads or
// how 3.5 is shown.
#include "values/values.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>

namespace numbrook {

namespace {

// Significant digits a real or decimal keeps in its text.
constexpr int kTextDigits = 14;
// Characters of a text that text-to-number looks at.
constexpr std::size_t kNumberTextLength = 32;

// A positive finite number as decimal digits and a point position: the
// value is 0.digits x 10^point, digits without leading or trailing zeros
// (empty for zero).
struct DecimalDigits {
  std::string digits;
  int point = 0;
};

// `text` is to_chars scientific output of a positive number: "d.ddde+XX".
DecimalDigits ParseScientific(std::string_view text) {
  DecimalDigits out;
  std::size_t e = text.find('e');
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] != '.') out.digits.push_back(text[i]);
  }
  int exponent = 0;
  std::string_view exp_text = text.substr(e + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  out.point = exponent + 1;
  while (!out.digits.empty() && out.digits.back() == '0') out.digits.pop_back();
  std::size_t lead = out.digits.find_first_not_of('0');
  if (lead == std::string::npos) return {};
  out.digits.erase(0, lead);
  out.point -= static_cast<int>(lead);
  return out;
}

// `magnitude` > 0 and finite. With precision < 0, the shortest digits that
// read back as the same double; otherwise rounded to precision + 1
// significant digits.
DecimalDigits DigitsOf(double magnitude, int precision) {
  char buffer[64];
  std::to_chars_result r = precision < 0 ? std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                                         std::chars_format::scientific)
                                         : std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                                         std::chars_format::scientific, precision);
  return ParseScientific(std::string_view(buffer, r.ptr - buffer));
}

// The digits before and after the point of 0.digits x 10^point.
void SplitAtPoint(const DecimalDigits& d, std::string* whole, std::string* fraction) {
  int length = static_cast<int>(d.digits.size());
  if (d.point <= 0) {
    whole->clear();
    *fraction = std::string(-d.point, '0') + d.digits;
  } else if (d.point >= length) {
    *whole = d.digits + std::string(d.point - length, '0');
    fraction->clear();
  } else {
    *whole = d.digits.substr(0, d.point);
    *fraction = d.digits.substr(d.point);
  }
}

double ReadPlainDecimal(const std::string& text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// How far text-to-number reads into `text` (already trimmed), and the value
// it reads.
struct NumberScan {
  std::size_t end = 0;  // 0 when no leading number
  double value = 0;
};

// The mantissa's digits from text[i] on ("12", "12.", ".5", "12.50"): where
// they end, how many there are, and the digit position of the first
// non-zero one relative to the point (to tell an overflow from an
// underflow).
struct MantissaScan {
  std::size_t end = 0;
  std::size_t digits = 0;
  long long first_significant = 0;
  bool seen_significant = false;
};

MantissaScan ScanMantissa(std::string_view text, std::size_t i) {
  MantissaScan scan;
  while (i < text.size() && IsDigit(text[i])) {
    if (!scan.seen_significant && text[i] != '0') {
      scan.seen_significant = true;
      scan.first_significant = 0;
    }
    if (scan.seen_significant) ++scan.first_significant;
    ++scan.digits;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    std::size_t after_point = i + 1;
    std::size_t j = after_point;
    long long zeros = 0;
    for (; j < text.size() && IsDigit(text[j]); ++j) {
      if (scan.seen_significant) continue;
      if (text[j] != '0') {
        scan.seen_significant = true;
        scan.first_significant = -zeros;
      } else {
        ++zeros;
      }
    }
    scan.digits += j - after_point;  // "12." and ".5" read; a lone point does not
    i = j;
  }
  scan.end = i;
  return scan;
}

// An exponent at text[i] ("e5", "E-3"): where it ends and its value, capped
// at 100000 either way. "12e" and "12e+" have none: it ends at i, value 0.
struct ExponentScan {
  std::size_t end = 0;
  long long value = 0;
};

ExponentScan ScanExponent(std::string_view text, std::size_t i) {
  if (i >= text.size() || (text[i] != 'e' && text[i] != 'E')) return {i, 0};
  std::size_t j = i + 1;
  bool negative = false;
  if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
    negative = text[j] == '-';
    ++j;
  }
  std::size_t begin = j;
  long long value = 0;
  while (j < text.size() && IsDigit(text[j])) {
    value = std::min<long long>(value * 10 + (text[j] - '0'), 100000);
    ++j;
  }
  if (j == begin) return {i, 0};
  return {j, negative ? -value : value};
}

NumberScan ScanNumber(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::size_t mantissa_begin = i;
  MantissaScan mantissa = ScanMantissa(text, i);
  if (mantissa.digits == 0) return {};
  ExponentScan exponent = ScanExponent(text, mantissa.end);
  NumberScan scan;
  scan.end = exponent.end;
  std::string_view number = text.substr(mantissa_begin, scan.end - mantissa_begin);
  double magnitude = 0;
  std::from_chars_result r = std::from_chars(number.data(), number.data() + number.size(),
                                             magnitude, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large reads as infinity, too small as zero, as IEEE reading does;
    // every storing rule then treats infinity as 0.
    bool overflow = mantissa.seen_significant && mantissa.first_significant + exponent.value > 0;
    magnitude = overflow ? std::numeric_limits<double>::infinity() : 0.0;
  }
  scan.value = negative ? -magnitude : magnitude;
  return scan;
}

std::string_view StripBlanks(std::string_view text) {
  std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(' ');
  return text.substr(begin, end - begin + 1);
}

std::string_view StripTrailingBlanks(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  if (end == std::string_view::npos) return {};
  return text.substr(0, end + 1);
}

template <typename Int>
Int StoreWhole(double value) {
  if (!std::isfinite(value)) return 0;
  double whole = std::trunc(value);
  // Compared as doubles before any cast: a cast of an out-of-range double is
  // undefined. Both limits of a 16- and 32-bit type are exact doubles.
  constexpr double kLow = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double kHigh = static_cast<double>(std::numeric_limits<Int>::max());
  if (whole <= kLow) return std::numeric_limits<Int>::min();
  if (whole >= kHigh) return std::numeric_limits<Int>::max();
  return static_cast<Int>(whole);
}

// Days from 1 January 1970 of a proleptic Gregorian date, month 1-12.
namespace chrono = std::chrono;

// The years std::chrono's calendar counts; dates beyond are held to them.
constexpr int kFirstYear = -32767;
constexpr int kLastYear = 32767;

// Day number 0 is 28 December 1800.
constexpr chrono::sys_days kDayZero{chrono::year{1800} / chrono::December / 28};

}  // namespace

// ---- conversions -----------------------------------------------------------

std::string WholeToText(std::int64_t value) { return std::to_string(value); }

std::string NumberToText(double value) {
  if (!std::isfinite(value)) return "0";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  DecimalDigits d = DigitsOf(std::fabs(value), kTextDigits - 1);
  std::string whole;
  std::string fraction;
  SplitAtPoint(d, &whole, &fraction);
  std::string text = value < 0 ? "-" : "";
  text += whole.empty() ? "0" : whole;
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

double TextToNumber(std::string_view text) {
  return ScanNumber(StripBlanks(text.substr(0, kNumberTextLength))).value;
}

bool IsNumeric(std::string_view text) {
  std::string_view kept = StripTrailingBlanks(text);
  if (kept.empty()) return true;
  // Text-to-number never looks past its first characters, so whatever lies
  // beyond them is unread.
  if (kept.size() > kNumberTextLength) return false;
  std::string_view number = StripBlanks(kept);
  return ScanNumber(number).end == number.size();
}

// ---- comparison ------------------------------------------------------------

int CompareTexts(std::string_view a, std::string_view b) {
  std::size_t length = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
    unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

bool TextIsTrue(std::string_view text) {
  return text.find_first_not_of(' ') != std::string_view::npos;
}

// ---- arithmetic ------------------------------------------------------------

double WholePart(double value) { return std::trunc(value); }

double Divide(double dividend, double divisor) { return divisor == 0 ? 0.0 : dividend / divisor; }

std::int32_t DivideWhole(std::int32_t dividend, std::int32_t divisor) {
  if (divisor == 0) return 0;
  // The one quotient that does not fit: clamped like any store into a long.
  if (divisor == -1 && dividend == std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return dividend / divisor;
}

// ---- text services ---------------------------------------------------------

std::string Trimmed(std::string_view text) { return std::string(StripTrailingBlanks(text)); }

std::string Trimmed(double value) { return NumberToText(value); }

std::string Upper(std::string_view text, std::size_t width) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (out.size() < width) out.resize(width, ' ');
  return out;
}

std::string Lower(std::string_view text, std::size_t width) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (out.size() < width) out.resize(width, ' ');
  return out;
}

std::string Centred(std::string_view text, std::size_t width) {
  std::string fitted = Fitted(text, width);
  std::string_view content = StripBlanks(fitted);
  if (content.empty()) return fitted;
  std::string out((width - content.size() + 1) / 2, ' ');
  out += content;
  out.resize(width, ' ');
  return out;
}

std::string Fitted(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// ---- storing ---------------------------------------------------------------

void RoundDigitsHalfUp(std::string* whole, std::string* fraction, int places) {
  const auto kept = static_cast<std::size_t>(places);
  const bool round_up = fraction->size() > kept && (*fraction)[kept] >= '5';
  fraction->resize(kept, '0');
  if (!round_up) return;
  std::string all = *whole + *fraction;
  std::size_t i = all.size();
  while (i > 0 && all[i - 1] == '9') all[--i] = '0';
  if (i > 0) {
    ++all[i - 1];
  } else {
    all.insert(all.begin(), '1');
  }
  *whole = all.substr(0, all.size() - kept);
  *fraction = all.substr(all.size() - kept);
}

double StoreDecimal(double value, int digits, int places) {
  if (!std::isfinite(value)) return 0;
  bool negative = std::signbit(value);
  std::string whole;
  std::string fraction;
  if (value != 0) SplitAtPoint(DigitsOf(std::fabs(value), -1), &whole, &fraction);

  // Half away from zero at `places`: the magnitude's digits decide.
  RoundDigitsHalfUp(&whole, &fraction, places);

  std::size_t lead = whole.find_first_not_of('0');
  whole = lead == std::string::npos ? "" : whole.substr(lead);
  std::size_t whole_room = static_cast<std::size_t>(digits - places);
  if (whole.size() > whole_room) whole.resize(whole_room);

  std::string text = whole.empty() ? "0" : whole;
  if (!fraction.empty()) text += "." + fraction;
  return std::copysign(ReadPlainDecimal(text), negative ? -1.0 : 1.0);
}

std::int16_t StoreShort(double value) { return StoreWhole<std::int16_t>(value); }
std::int32_t StoreLong(double value) { return StoreWhole<std::int32_t>(value); }

// ---- day numbers and clock readings ----------------------------------------

std::int32_t DayNumber(int year, int month, int day) {
  // A month outside 1-12 carries into the year; a day outside the month
  // counts on from its first day (day 0 is the day before the 1st).
  std::int64_t months = static_cast<std::int64_t>(year) * 12 + (month - 1);
  std::int64_t y = months >= 0 ? months / 12 : (months - 11) / 12;
  const unsigned m = static_cast<unsigned>(months - y * 12 + 1);
  y = std::clamp<std::int64_t>(y, kFirstYear, kLastYear);
  const chrono::sys_days first{chrono::year{static_cast<int>(y)} / chrono::month{m} / 1};
  std::int64_t days = (first - kDayZero).count() + (static_cast<std::int64_t>(day) - 1);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      days, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

CalendarDate DateOfDayNumber(std::int32_t day_number) {
  static const std::int64_t kFirst =
      (chrono::sys_days{chrono::year{kFirstYear} / chrono::January / 1} - kDayZero).count();
  static const std::int64_t kLast =
      (chrono::sys_days{chrono::year{kLastYear} / chrono::December / 31} - kDayZero).count();
  const std::int64_t n = std::clamp<std::int64_t>(day_number, kFirst, kLast);
  const chrono::year_month_day date{kDayZero + chrono::days{n}};
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day()))};
}

bool IsCalendarDate(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  return chrono::year_month_day{chrono::year{year}, chrono::month{static_cast<unsigned>(month)},
                                chrono::day{static_cast<unsigned>(day)}}
      .ok();
}

std::int32_t ClockValue(int hours, int minutes, int seconds, int hundredths) {
  // Wide arithmetic, so that no reading, however odd its parts, overflows.
  std::int64_t value = static_cast<std::int64_t>(hours) * kHundredthsPerHour +
                       static_cast<std::int64_t>(minutes) * kHundredthsPerMinute +
                       static_cast<std::int64_t>(seconds) * kHundredthsPerSecond + hundredths + 1;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace numbrook
