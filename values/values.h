// The value rules every procedure computes by.
//
// numbrook's procedures work on typed variables: short, long, decimal(d,p)
// and text(n), plus day numbers and clock readings carried in longs. This
// header fixes, once for the whole program, how a value is stored into each
// kind (so `HOWMANY = 1440` keeps the leading digits, 144), how numbers and
// texts convert into each other, how values compare, and the small text
// services (trimmed, upper, lower, centred).
//
// Texts are byte strings in code page 437; only the ASCII letters a-z/A-Z
// change case. Nothing here touches the operating system: the clock, the
// random generator and the speaker live in services/platform.
//
// Every kind also implements `Variable`, the narrow face the screen runtime
// uses to show a variable in a field and to store an edited field back.
#ifndef NUMBROOK_VALUES_VALUES_H_
#define NUMBROOK_VALUES_VALUES_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace numbrook {

// Intermediate texts are cut to this length.
inline constexpr std::size_t kMaxTextLength = 255;

// ---- conversions -----------------------------------------------------------

// A whole number as plain digits, "-" in front when negative.
std::string WholeToText(std::int64_t value);

// A decimal or real as its shortest decimal form with at most 14 significant
// digits: no exponent, no leading zeros before the whole part, no trailing
// zeros after the point, no point when whole; negative zero gives "-0".
// An infinity or NaN (which no stored value holds) gives "0", the text of
// what storing it would leave.
std::string NumberToText(double value);

// Reads the first 32 characters, blanks trimmed: sign, digits, optional point
// and digits, optional exponent. Stops at the first character that does not
// fit; no leading number reads as 0 ("12ab" 12, "abc" 0, "1e1" 10).
// A number too large for a double reads as an infinity of its sign ("1e999"),
// one too small as a zero of its sign; the storing rules store an infinity as
// 0. Independent of the C locale.
double TextToNumber(std::string_view text);

// True when the text, trailing blanks dropped, is empty or is read completely
// by TextToNumber (leading blanks allowed): "12", " 12", "+12", "12.",
// "1.2e1" and "   " are numeric; "12ab", "1 2", "all" are not. A text whose
// kept part is longer than the 32 characters TextToNumber reads is not.
bool IsNumeric(std::string_view text);

// ---- comparison ------------------------------------------------------------

// Texts compare after the shorter is padded with blanks, then by the first
// differing byte (unsigned). Returns <0, 0 or >0.
int CompareTexts(std::string_view a, std::string_view b);
inline bool TextsEqual(std::string_view a, std::string_view b) { return CompareTexts(a, b) == 0; }

// A value tested on its own: a text is true when it holds a non-blank byte.
bool TextIsTrue(std::string_view text);

// ---- arithmetic ------------------------------------------------------------

// Truncation toward zero (whole part of -2.5 is -2).
double WholePart(double value);

// Division in double precision; a division by zero gives 0.
double Divide(double dividend, double divisor);

// Whole-number division into a whole destination: truncates toward zero;
// a division by zero gives 0, and the one quotient too large for 32 bits
// (-2147483648 / -1) gives 2147483647.
std::int32_t DivideWhole(std::int32_t dividend, std::int32_t divisor);

// ---- text services ---------------------------------------------------------

// The text without its trailing blanks.
std::string Trimmed(std::string_view text);
// A number's text (NumberToText), which carries no blanks.
std::string Trimmed(double value);

// Case changes touch only a-z (Upper) or A-Z (Lower). A non-zero width pads
// the result with blanks to it; a longer text is not cut.
std::string Upper(std::string_view text, std::size_t width = 0);
std::string Lower(std::string_view text, std::size_t width = 0);

// Padded or cut to `width`; a text holding a non-blank byte is left-justified
// and placed after (width - L + 1) / 2 blanks, L its length without trailing
// blanks ("ab" in 5 gives "  ab ").
std::string Centred(std::string_view text, std::size_t width);

// Left-aligned, padded with blanks or cut to `width` (storing a text).
std::string Fitted(std::string_view text, std::size_t width);

// ---- storing ---------------------------------------------------------------

// A number stored into decimal(digits, places): rounded half away from zero
// at `places` decimals; when the whole part has more digits than
// digits - places, its leading digits remain (1440 into decimal(3,0) is 144,
// 12345 into decimal(5,2) is 123.00). The rounded fraction stays as it is
// when whole digits are dropped (12345.67 into decimal(5,2) is 123.67).
// Rounding works on the number's shortest round-trip decimal digits, so
// 2.675 gives 2.68 and 0.125 gives 0.13 although the doubles lie below them.
// The sign, and a negative zero, stay (-0.001 at 2 decimals is -0). A value
// that is not finite stores as 0. The result is the double nearest the
// stored decimal.
double StoreDecimal(double value, int digits, int places);

// The one rounding of the value rules, on the decimal digits of a number's
// magnitude split at its point: half up (away from zero) at `places`
// decimals. `fraction` is left exactly `places` digits long and `whole` may
// gain a leading 1 ("9" and "995" at 2 give "10" and "00").
void RoundDigitsHalfUp(std::string* whole, std::string* fraction, int places);

// A number stored into a whole kind: the whole part, clamped to the kind's
// range (a value that is not finite stores as 0).
std::int16_t StoreShort(double value);
std::int32_t StoreLong(double value);

// ---- day numbers and clock readings ----------------------------------------

// Day 1 is 29 December 1800, so 1 January 1801 is day 4 and 1 January 1992
// is day 69765 (Gregorian calendar throughout). A month outside 1-12 carries
// into the year and a day outside its month counts on from the 1st (day 0 is
// the last day of the month before); DateOfDayNumber is the exact inverse for
// real dates.
std::int32_t DayNumber(int year, int month, int day);
struct CalendarDate {
  int year;
  int month;  // 1-12
  int day;    // 1-31
};
CalendarDate DateOfDayNumber(std::int32_t day_number);
// True when the three name a day of the calendar (29 February only in a
// leap year). Years run from -32767 to 32767, as std::chrono's do; a date
// beyond is held to that range (no real clock or typed date comes near).
bool IsCalendarDate(int year, int month, int day);

// The clock's units: a reading counts hundredths of a second.
inline constexpr std::int32_t kHundredthsPerSecond = 100;
inline constexpr std::int32_t kHundredthsPerMinute = 60 * kHundredthsPerSecond;
inline constexpr std::int32_t kHundredthsPerHour = 60 * kHundredthsPerMinute;
inline constexpr std::int32_t kHundredthsPerDay = 24 * kHundredthsPerHour;

// Hundredths of a second since midnight, plus 1 (00:00:00.00 reads 1, the
// last hundredth of a day reads kHundredthsPerDay); parts out of their
// range count as given, clamped to a long.
std::int32_t ClockValue(int hours, int minutes, int seconds, int hundredths);

// ---- variables -------------------------------------------------------------

// What the screen runtime needs of a variable bound to a field: its value as
// text or number, and storing an edited text or number back by the storing
// rules of the variable's own kind.
class Variable {
 public:
  virtual ~Variable() = default;
  // A text's bytes (all n of them); a number's text (NumberToText or
  // WholeToText).
  virtual std::string AsText() const = 0;
  // A text's number (TextToNumber); a number's value.
  virtual double AsNumber() const = 0;
  virtual void StoreText(std::string_view text) = 0;
  virtual void StoreNumber(double value) = 0;
  // n for text(n), 0 for the numeric kinds.
  virtual int TextLength() const = 0;
};

// text(n): exactly n bytes, left-aligned, blank-padded.
template <int N>
class Text final : public Variable {
  static_assert(N >= 1 && N <= 255);

 public:
  Text() { bytes_.fill(' '); }
  // Implicit on purpose, so the procedures read as written: a literal, a
  // number (its text) or any other variable (AsText) stores by the rules.
  // NOLINTBEGIN(google-explicit-constructor)
  Text(std::string_view text) { *this = text; }
  Text(const char* text) { *this = text; }
  Text(const std::string& text) { *this = text; }
  template <typename T, typename = std::enable_if_t<std::is_arithmetic_v<T>>>
  Text(T value) {
    *this = value;
  }
  Text(const Variable& other) { *this = other; }
  // NOLINTEND(google-explicit-constructor)
  Text(const Text&) = default;

  Text& operator=(const Text&) = default;
  Text& operator=(std::string_view text) {
    bytes_.fill(' ');
    text.copy(bytes_.data(), text.size() < N ? text.size() : N);
    return *this;
  }
  Text& operator=(const char* text) { return *this = std::string_view(text); }
  Text& operator=(const std::string& text) { return *this = std::string_view(text); }
  template <int M>
  Text& operator=(const Text<M>& other) {
    return *this = other.View();
  }
  Text& operator=(const Variable& other) { return *this = std::string_view(other.AsText()); }
  // Storing a number: its text, left-aligned, padded or cut.
  template <typename T, typename = std::enable_if_t<std::is_arithmetic_v<T>>>
  Text& operator=(T value) {
    if constexpr (std::is_integral_v<T>) {
      return *this = std::string_view(WholeToText(value));
    } else {
      return *this = std::string_view(NumberToText(value));
    }
  }

  std::string_view View() const { return {bytes_.data(), N}; }
  std::string Str() const { return std::string(View()); }

  std::string AsText() const override { return Str(); }
  double AsNumber() const override { return TextToNumber(View()); }
  void StoreText(std::string_view text) override { *this = text; }
  void StoreNumber(double value) override { *this = value; }
  int TextLength() const override { return N; }

  friend bool operator==(const Text& a, std::string_view b) { return TextsEqual(a.View(), b); }
  template <int M>
  friend bool operator==(const Text& a, const Text<M>& b) {
    return TextsEqual(a.View(), b.View());
  }

 private:
  std::array<char, N> bytes_;
};

// decimal(d,p): d digits in all, p after the point.
template <int D, int P>
class Decimal final : public Variable {
  static_assert(D >= 1 && D <= 15 && P >= 0 && P < D);

 public:
  Decimal() = default;
  // Implicit on purpose: a number, a text or any other variable (AsNumber)
  // stores by the rules.
  // NOLINTBEGIN(google-explicit-constructor)
  Decimal(double value) { *this = value; }
  template <int N>
  Decimal(const Text<N>& text) {
    *this = text;
  }
  Decimal(const Variable& other) { *this = other; }
  // NOLINTEND(google-explicit-constructor)
  Decimal(const Decimal&) = default;

  Decimal& operator=(const Decimal&) = default;
  Decimal& operator=(double value) {
    value_ = StoreDecimal(value, D, P);
    return *this;
  }
  Decimal& operator=(std::string_view text) { return *this = TextToNumber(text); }
  template <int N>
  Decimal& operator=(const Text<N>& text) {
    return *this = text.View();
  }
  Decimal& operator=(const Variable& other) { return *this = other.AsNumber(); }

  double Value() const { return value_; }
  // Implicit on purpose: arithmetic reads as written.
  operator double() const { return value_; }  // NOLINT(google-explicit-constructor)

  std::string AsText() const override { return NumberToText(value_); }
  double AsNumber() const override { return value_; }
  void StoreText(std::string_view text) override { *this = text; }
  void StoreNumber(double value) override { *this = value; }
  int TextLength() const override { return 0; }

 private:
  double value_ = 0;  // always a value StoreDecimal returned
};

// short and long: whole numbers, stored by truncation toward zero.
template <typename Int>
class Whole final : public Variable {
 public:
  Whole() = default;
  // Implicit on purpose: a number, a text or any other variable (AsNumber)
  // stores by the rules.
  // NOLINTBEGIN(google-explicit-constructor)
  Whole(double value) { *this = value; }
  template <int N>
  Whole(const Text<N>& text) {
    *this = text;
  }
  Whole(const Variable& other) { *this = other; }
  // NOLINTEND(google-explicit-constructor)
  Whole(const Whole&) = default;

  Whole& operator=(const Whole&) = default;
  Whole& operator=(double value) {
    if constexpr (sizeof(Int) == 2) {
      value_ = StoreShort(value);
    } else {
      value_ = StoreLong(value);
    }
    return *this;
  }
  Whole& operator=(std::string_view text) { return *this = TextToNumber(text); }
  template <int N>
  Whole& operator=(const Text<N>& text) {
    return *this = text.View();
  }
  Whole& operator=(const Variable& other) { return *this = other.AsNumber(); }

  Int Value() const { return value_; }
  // Implicit on purpose: arithmetic reads as written.
  operator Int() const { return value_; }  // NOLINT(google-explicit-constructor)

  std::string AsText() const override { return WholeToText(value_); }
  double AsNumber() const override { return value_; }
  void StoreText(std::string_view text) override { *this = text; }
  void StoreNumber(double value) override { *this = value; }
  int TextLength() const override { return 0; }

 private:
  Int value_ = 0;
};

using Short = Whole<std::int16_t>;
using Long = Whole<std::int32_t>;

}  // namespace numbrook

#endif  // NUMBROOK_VALUES_VALUES_H_
