/*
 * Converts between a variable and the cells that show it, in both directions, by the kind of
 * picture. PictureText picks a formatter for showing; StorePicture and IsBlankOrZero share the
 * readers ReadTime and ReadDate, which both split the text with ReadGroups. A reader gives nothing
 * for a refused text and 0 for a blank one, and callers rely on that difference. No state is kept
 * between calls.
 */
#include "services/screen/picture.h"

#include <cmath>
#include <optional>

#include "values/values.h"

namespace numbrook {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string TwoDigits(int value) {
  // Keeps the last two digits alone, so 7 gives "07" and 123 would give "23"; the value must not
  // be negative.
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// The two-digit groups of a time or date text laid out by `tmpl`; nothing
// when a group is part blank or the text does not follow the layout. All
// places blank gives an empty result.
struct Groups {
  bool blank = false;
  int values[3] = {0, 0, 0};
};

// Separators must match the layout exactly and places must be digits or blanks. "10:30" gives 10,
// 30 and an untouched 0, which serves as the seconds of an hh:mm text.
std::optional<Groups> ReadGroups(std::string_view text, std::string_view tmpl) {
  if (text.size() != tmpl.size()) return std::nullopt;
  Groups groups;
  int blanks = 0;
  int places = 0;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] != '9') {
      if (text[i] != tmpl[i]) return std::nullopt;
      continue;
    }
    ++places;
    if (text[i] == ' ') {
      ++blanks;
    } else if (!IsDigit(text[i])) {
      return std::nullopt;
    }
  }
  if (blanks == places) {
    groups.blank = true;
    return groups;
  }
  // Some places filled and others not: "4 :  " has three blanks in four places and is refused.
  if (blanks != 0) return std::nullopt;
  // Groups start at 0, 3 and 6. A text of 5 characters stops after two of them, one of 8 fills all
  // three.
  for (int g = 0; g < 3 && g * 3 + 1 < static_cast<int>(text.size()); ++g) {
    groups.values[g] = (text[g * 3] - '0') * 10 + (text[g * 3 + 1] - '0');
  }
  return groups;
}

std::string NumericText(double value, int width, bool blank_when_zero) {
  if (width <= 0) return {};
  if (value == 0 && blank_when_zero) return std::string(width, ' ');
  std::string text = NumberToText(value == 0 ? 0.0 : value);  // no "-0" in a field
  // Asterisks rather than a cut number, which would read as a different value: 1234 in 3 cells
  // shows "***".
  if (static_cast<int>(text.size()) > width) return std::string(width, '*');
  return std::string(width - text.size(), ' ') + text;
}

std::string TimeText(std::int32_t reading, bool with_seconds) {
  if (reading < 1) return with_seconds ? "  :  :  " : "  :  ";
  // Readings are one more than the hundredths since midnight, which leaves 0 free for "no time".
  // 3780001 becomes 3780000, shown as 10:30, and 1 shows as 00:00.
  std::int32_t hundredths = reading - 1;
  int hours = hundredths / kHundredthsPerHour;
  int minutes = hundredths / kHundredthsPerMinute % 60;
  int seconds = hundredths / kHundredthsPerSecond % 60;
  std::string text = TwoDigits(hours) + ":" + TwoDigits(minutes);
  if (with_seconds) text += ":" + TwoDigits(seconds);
  return text;
}

std::string DateText(std::int32_t day_number) {
  if (day_number < 1) return "  /  /  ";
  CalendarDate date = DateOfDayNumber(day_number);
  return TwoDigits(date.month) + "/" + TwoDigits(date.day) + "/" + TwoDigits(date.year % 100);
}

std::optional<std::int32_t> ReadTime(std::string_view text, bool with_seconds) {
  std::optional<Groups> groups = ReadGroups(text, with_seconds ? "99:99:99" : "99:99");
  if (!groups) return std::nullopt;
  if (groups->blank) return 0;
  auto [hours, minutes, seconds] = groups->values;
  // Hours are left unchecked here, so "99:59" is read and "10:60" is refused.
  if (minutes > 59 || seconds > 59) return std::nullopt;
  return ClockValue(hours, minutes, seconds, 0);
}

std::optional<std::int32_t> ReadDate(std::string_view text) {
  std::optional<Groups> groups = ReadGroups(text, "99/99/99");
  if (!groups) return std::nullopt;
  if (groups->blank) return 0;
  auto [month, day, yy] = groups->values;
  int year = yy >= 80 ? 1900 + yy : 2000 + yy;
  // Checked with the full year, since the century decides leap years: "02/29/00" means 2000 and is
  // a date, "02/29/01" is not.
  if (!IsCalendarDate(year, month, day)) return std::nullopt;
  return DayNumber(year, month, day);
}

}  // namespace

int PictureWidth(const Picture& picture) {
  switch (picture.kind) {
    case PictureKind::kTime:
      // Time pictures come in two sizes, so any width below 8 counts as hh:mm.
      return picture.width >= 8 ? 8 : 5;
    case PictureKind::kDate:
      return 8;
    default:
      return picture.width;
  }
}

std::string_view PictureTemplate(const Picture& picture) {
  switch (picture.kind) {
    case PictureKind::kTime:
      return PictureWidth(picture) == 8 ? "99:99:99" : "99:99";
    case PictureKind::kDate:
      return "99/99/99";
    default:
      return {};
  }
}

// For times and dates an index on a separator or outside the layout is no place; the other kinds
// accept any index, so their callers must keep to the width.
bool IsPlace(const Picture& picture, int index) {
  std::string_view tmpl = PictureTemplate(picture);
  if (tmpl.empty()) return true;
  return index >= 0 && index < static_cast<int>(tmpl.size()) && tmpl[index] == '9';
}

std::string PictureText(const Picture& picture, const Variable& variable) {
  int width = PictureWidth(picture);
  switch (picture.kind) {
    case PictureKind::kNone:
      return {};
    case PictureKind::kText:
      return Fitted(variable.AsText(), width);
    case PictureKind::kNumeric:
      return NumericText(variable.AsNumber(), width, picture.blank_when_zero);
    case PictureKind::kTime:
      return TimeText(StoreLong(variable.AsNumber()), width == 8);
    case PictureKind::kDate:
      return DateText(StoreLong(variable.AsNumber()));
  }
  return {};
}

bool StorePicture(const Picture& picture, std::string_view text, bool left_justify,
                  Variable& variable) {
  if (left_justify) {
    // All blanks leave an empty text, not a position past the end.
    std::size_t first = text.find_first_not_of(' ');
    text = first == std::string_view::npos ? std::string_view() : text.substr(first);
  }
  switch (picture.kind) {
    case PictureKind::kNone:
      return true;
    case PictureKind::kText:
      variable.StoreText(text);
      return true;
    case PictureKind::kNumeric:
      // A numeric picture refuses nothing at this point; whatever TextToNumber makes of the text
      // is stored.
      variable.StoreNumber(TextToNumber(text));
      return true;
    case PictureKind::kTime: {
      std::optional<std::int32_t> reading = ReadTime(text, PictureWidth(picture) == 8);
      // The text is read in full before the variable is touched, so a refusal leaves the old value
      // standing.
      if (!reading) return false;
      variable.StoreNumber(*reading);
      return true;
    }
    case PictureKind::kDate: {
      std::optional<std::int32_t> day = ReadDate(text);
      if (!day) return false;
      variable.StoreNumber(*day);
      return true;
    }
  }
  return false;
}

bool IsBlankOrZero(const Picture& picture, std::string_view text) {
  if (text.find_first_not_of(' ') == std::string_view::npos) return true;
  switch (picture.kind) {
    case PictureKind::kNumeric:
      return TextToNumber(text) == 0;
    case PictureKind::kTime:
      // A refused text gives no value, which does not equal 0, so the answer is false and the
      // refusal is left to StorePicture. A typed "00:00" reads as 1, midnight, and so is not zero
      // either.
      return ReadTime(text, PictureWidth(picture) == 8) == std::optional<std::int32_t>(0);
    case PictureKind::kDate:
      return ReadDate(text) == std::optional<std::int32_t>(0);
    default:
      return false;
  }
}

}  // namespace numbrook
