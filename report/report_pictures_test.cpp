/*
 * Checks each picture's text exactly, with values picked at the edges: where a number stops
 * fitting, where rounding changes the last column, and where the 12-hour clock turns over.
 */
#include "report/report_pictures.h"

#include <gtest/gtest.h>

#include "values/values.h"

namespace numbrook {
namespace {

TEST(ReportPictures, Digits) {
  const std::pair<double, const char*> cases[] = {{7, "  7"},   {0, "  0"},  {12, " 12"},
                                                  {144, "144"}, {-5, " -5"}, {1000, "***"}};
  for (auto [value, printed] : cases) EXPECT_EQ(Digits3(value), printed) << value;
}

TEST(ReportPictures, TwoDecimals) {
  // 999.994 still fits as 999.99, while 999.995 rounds up to 1000.00, which has four digits before
  // the point and so fills with asterisks. 3.005 gives 3.01 though the double lies just under it,
  // since rounding works from the text.
  const std::pair<double, const char*> cases[] = {
      {2.8615, "  2.86"},     {0.5, "  0.50"},   {0, "  0.00"},       {1234.5, "******"},
      {3, "  3.00"},          {3.005, "  3.01"}, {999.994, "999.99"}, {999.995, "******"},
      {54.37 / 19, "  2.86"}, {1000, "******"},  {-2.5, " -2.50"}};
  for (auto [value, printed] : cases) EXPECT_EQ(TwoDecimals6(value), printed) << value;
}

TEST(ReportPictures, ClockTimes) {
  // Seconds are dropped, not rounded: 23:59:59.99 stays 11:59PM.
  const std::pair<std::int32_t, const char*> cases[] = {
      {ClockValue(9, 5, 30, 25), " 9:05AM"}, {ClockValue(12, 30, 0, 0), "12:30PM"},
      {ClockValue(0, 15, 0, 0), "12:15AM"},  {ClockValue(23, 59, 59, 99), "11:59PM"},
      {ClockValue(13, 0, 0, 0), " 1:00PM"},  {ClockValue(0, 0, 0, 0), "12:00AM"}};
  for (auto [reading, printed] : cases) EXPECT_EQ(ClockTime7(reading), printed) << reading;
}

TEST(ReportPictures, Dates) {
  EXPECT_EQ(CalendarDate11(DayNumber(1993, 3, 14)), "MAR 14,1993");
  EXPECT_EQ(CalendarDate11(DayNumber(1992, 1, 5)), "JAN  5,1992");
  EXPECT_EQ(CalendarDate11(DayNumber(2026, 12, 22)), "DEC 22,2026");
}

}  // namespace
}  // namespace numbrook
