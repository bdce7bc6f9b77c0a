// Fuzzes text to number and the numeric test against a reader of its own.
//
// The reference below is written from the reading rule alone and shares no
// code with values/: the first 32 characters, blanks trimmed, then an
// optional sign, digits, an optional point with digits (at least one digit
// in all), an optional exponent that counts only when it has digits. The
// matched characters are handed to strtod (the harness runs in the C
// locale), which rounds correctly and gives an infinity of the sign for an
// exponent too large, the documented reading of "1e999".
//
// Checked for every input:
//   - IsNumeric agrees exactly with the reference's "read completely"
//     (trailing blanks dropped; a kept part longer than 32 characters is not
//     numeric);
//   - TextToNumber agrees with the reference value: infinities and the sign
//     of zero exactly, finite values to a relative 1e-15 (below the smallest
//     normal double, where strtod keeps subnormals, to that absolute step);
//   - the text of that value (NumberToText), when it fits in 32 characters,
//     is numeric, carries no blank, and reads back within its 14 digits.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "values/values.h"

namespace {

constexpr std::size_t kReadLength = 32;

struct Reading {
  std::size_t matched = 0;  // characters of the number, 0 when there is none
  double value = 0;
};

bool Digit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// `text` is already trimmed.
Reading Read(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && Digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    std::size_t j = i + 1;
    std::size_t fraction = 0;
    while (j < text.size() && Digit(text[j])) ++j, ++fraction;
    if (digits + fraction > 0) i = j;
    digits += fraction;
  }
  if (digits == 0) return {};
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t exponent_digits = 0;
    while (j < text.size() && Digit(text[j])) ++j, ++exponent_digits;
    if (exponent_digits > 0) i = j;
  }
  const std::string number(text.substr(0, i));
  return Reading{i, std::strtod(number.c_str(), nullptr)};
}

bool Close(double got, double want) {
  if (std::isinf(want) || std::isinf(got)) return got == want;
  if (want == 0 && got == 0) return std::signbit(want) == std::signbit(got);
  const double diff = std::fabs(got - want);
  return diff <= 1e-15 * std::fmax(std::fabs(got), std::fabs(want)) || diff < DBL_MIN;
}

[[noreturn]] void Fail(const char* what, std::string_view text, double got, double want) {
  std::fprintf(stderr, "%s for \"%.*s\": got %.17g, want %.17g\n", what,
               static_cast<int>(text.size()), text.data(), got, want);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string_view read = Trim(text.substr(0, kReadLength));
  const Reading want = Read(read);
  const double got = numbrook::TextToNumber(text);
  if (!Close(got, want.value)) Fail("TextToNumber", text, got, want.value);

  std::string_view kept = text;
  while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
  bool numeric = kept.empty();
  if (!kept.empty() && kept.size() <= kReadLength) {
    const std::string_view number = Trim(kept);
    numeric = Read(number).matched == number.size();
  }
  if (numbrook::IsNumeric(text) != numeric) Fail("IsNumeric", text, !numeric, numeric);

  if (std::isfinite(got)) {
    const std::string shown = numbrook::NumberToText(got);
    if (shown.size() <= kReadLength) {
      if (shown.find(' ') != std::string::npos || !numbrook::IsNumeric(shown)) {
        Fail("NumberToText gives no number", shown, got, got);
      }
      const double back = numbrook::TextToNumber(shown);
      const double diff = std::fabs(back - got);
      if (diff > 1e-13 * std::fabs(got) && diff >= DBL_MIN) Fail("NumberToText", shown, back, got);
    }
  }
  return 0;
}
