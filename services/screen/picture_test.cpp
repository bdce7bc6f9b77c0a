/*
 * Checks how a picture turns a stored value into fixed-width cells and how typed cells turn back
 * into a value. PictureText is given a value and compared with the cells it should show;
 * StorePicture is given cells and compared with what the variable should hold afterwards. Most
 * cases sit in tables, and one loop sends each day from 1980 to 2079 out as text and back in. A
 * time is stored as hundredths of a second since midnight plus one, and 0 is an empty time or
 * date, so midnight and blank are separate cases.
 */
#include "services/screen/picture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "values/values.h"

namespace numbrook {
namespace {

// The width picks the layout of a time: 5 cells show hours and minutes, 8 add the seconds.
constexpr Picture kHhMm{PictureKind::kTime, 5};
constexpr Picture kHhMmSs{PictureKind::kTime, 8};
constexpr Picture kDate{PictureKind::kDate, 8};

TEST(PictureShowTest, NumbersTimesAndDates) {
  struct Case {
    Picture picture;
    std::int32_t value;
    std::string shown;
  };
  // The third picture member blanks a zero and leaves 20 alone, and a number too wide for its
  // cells shows asterisks. The time 3273026 is 9 * 360000 + 5 * 6000 + 30 * 100 + 25, plus one.
  const Case cases[] = {
      {{PictureKind::kNumeric, 3}, 0, "  0"},
      {{PictureKind::kNumeric, 3, true}, 0, "   "},
      {{PictureKind::kNumeric, 3, true}, 20, " 20"},
      {{PictureKind::kNumeric, 3}, 100, "100"},
      {{PictureKind::kNumeric, 3}, -5, " -5"},
      {{PictureKind::kNumeric, 3}, 1234, "***"},
      {kHhMmSs, 3273026, "09:05:30"},  // 09:05:30.25
      {kHhMm, 3273026, "09:05"},
      {kHhMm, 1, "00:00"},
      {kHhMm, 8634001, "23:59"},
      {kHhMm, 0, "  :  "},
      {kDate, DayNumber(2000, 1, 1), "01/01/00"},
      {kDate, 69765, "01/01/92"},
      {kDate, 72686, "12/31/99"},
      {kDate, DayNumber(2024, 2, 29), "02/29/24"},
      {kDate, 0, "  /  /  "},
  };
  for (const Case& c : cases) {
    Long variable(c.value);
    EXPECT_EQ(PictureText(c.picture, variable), c.shown) << "value " << c.value;
  }
  Text<5> name("Alice");
  EXPECT_EQ(PictureText({PictureKind::kText, 3}, name), "Ali");
  EXPECT_EQ(PictureText({PictureKind::kText, 7}, name), "Alice  ");
}

TEST(PictureReadTest, TimesAndDatesTypedIntoTheirPlaces) {
  struct Case {
    Picture picture;
    std::string typed;
    std::optional<std::int32_t> stored;  // nothing: refused
  };
  // Minutes or seconds of 60 are refused, but hours are not checked here. Two-digit years run from
  // 1980 to 2079, so 80 gives 1980 and 79 gives 2079.
  const Case cases[] = {
      {kHhMm, "23:59", 8634001},
      {kHhMm, "00:00", 1},
      {kHhMm, "24:00", 24 * 360000 + 1},  // left to the range check
      {kHhMm, "99:59", 99 * 360000 + 59 * 6000 + 1},
      {kHhMm, "12:60", std::nullopt},
      {kHhMm, "1 :30", std::nullopt},
      {kHhMm, "  :  ", 0},
      {kHhMmSs, "09:05:30", 3273001},
      {kHhMmSs, "09:05:60", std::nullopt},
      {kDate, "01/01/00", DayNumber(2000, 1, 1)},
      {kDate, "12/31/91", DayNumber(1991, 12, 31)},
      {kDate, "12/31/99", 72686},
      {kDate, "01/01/92", 69765},
      {kDate, "01/01/80", DayNumber(1980, 1, 1)},
      {kDate, "12/31/79", DayNumber(2079, 12, 31)},
      {kDate, "02/29/00", DayNumber(2000, 2, 29)},
      {kDate, "02/29/99", std::nullopt},
      {kDate, "02/30/24", std::nullopt},
      {kDate, "13/01/99", std::nullopt},
      {kDate, "00/10/99", std::nullopt},
      {kDate, "04/31/99", std::nullopt},
      {kDate, "01/00/99", std::nullopt},
      {kDate, "1 /01/99", std::nullopt},
      {kDate, "  /  /  ", 0},
  };
  for (const Case& c : cases) {
    // No row expects -7, so a refused text that still changed the variable would show up.
    Long variable(-7);
    bool stored = StorePicture(c.picture, c.typed, false, variable);
    EXPECT_EQ(stored, c.stored.has_value()) << c.typed;
    EXPECT_EQ(variable.Value(), c.stored.value_or(-7)) << c.typed;
  }
}

TEST(PictureReadTest, EveryDateOfTheCenturyWindowComesBack) {
  for (std::int32_t day = DayNumber(1980, 1, 1); day <= DayNumber(2079, 12, 31); ++day) {
    const std::string shown = PictureText(kDate, Long(day));
    Long back(-7);
    // ASSERT stops at the first day that fails, where EXPECT could report up to 36525 of them.
    ASSERT_TRUE(StorePicture(kDate, shown, false, back)) << shown;
    ASSERT_EQ(back.Value(), day) << shown;
  }
}

TEST(PictureReadTest, NumbersAndTextsByTheValueRules) {
  Decimal<3, 0> count;
  EXPECT_TRUE(StorePicture({PictureKind::kNumeric, 3}, " 45", false, count));
  EXPECT_EQ(count.Value(), 45);
  EXPECT_TRUE(StorePicture({PictureKind::kNumeric, 3}, "-7 ", false, count));
  EXPECT_EQ(count.Value(), -7);
  Text<6> name;
  // The flag decides about leading blanks: with true they are dropped and the text moves left,
  // with false they are kept.
  EXPECT_TRUE(StorePicture({PictureKind::kText, 6}, "  Al  ", true, name));
  EXPECT_EQ(name.Str(), "Al    ");
  EXPECT_TRUE(StorePicture({PictureKind::kText, 6}, "  Al  ", false, name));
  EXPECT_EQ(name.Str(), "  Al  ");
}

TEST(PictureRequiredTest, BlankOrZeroIsWhatARequiredFieldRefuses) {
  struct Case {
    Picture picture;
    std::string text;
    bool refused;
  };
  // A zero counts as blank only in a number. The text 0 is a character somebody typed, and 00:00
  // is midnight, which is stored as 1.
  const Case cases[] = {
      {{PictureKind::kText, 4}, "    ", true},
      {{PictureKind::kText, 4}, "0   ", false},
      {{PictureKind::kNumeric, 3}, "   ", true},
      {{PictureKind::kNumeric, 3}, "  0", true},
      {{PictureKind::kNumeric, 3}, "0.0", true},
      {{PictureKind::kNumeric, 3}, " 20", false},
      {kHhMm, "  :  ", true},
      {kHhMm, "00:00", false},
      {kDate, "  /  /  ", true},
      {kDate, "01/01/92", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsBlankOrZero(c.picture, c.text), c.refused) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace numbrook
