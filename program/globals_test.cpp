/*
 * Moves program globals away from their initial values, calls TEST_ResetGlobals and checks what
 * each holds afterwards; DECWORK starts from a negative number and is compared as text, where a
 * leftover sign would show.
 */
#include "program/globals.h"

#include <gtest/gtest.h>

namespace numbrook {
namespace {

TEST(Globals, TheTestResetGivesBackEveryInitialValue) {
  SERIES = "all";
  HOWMANY = 55;
  SERIESNUMB = 3;
  PROBTYPE = "division";
  PRINTRPT = "yes";
  ORDERPICK = 2;
  DECWORK = -0.001;
  RUNDATE = 80000;
  PAGENUMB = 4;
  TEST_ResetGlobals();
  EXPECT_TRUE(SERIES == "7");
  EXPECT_EQ(HOWMANY, 20);
  EXPECT_EQ(SERIESNUMB, 10);
  EXPECT_TRUE(PROBTYPE == "multiplication");
  EXPECT_EQ(PRINTRPT.View(), "   ");
  EXPECT_EQ(ORDERPICK, 0);
  EXPECT_EQ(DECWORK.AsText(), "0") << "not a negative zero";
  EXPECT_EQ(RUNDATE, 0);
  EXPECT_EQ(PAGENUMB, 0);
}

}  // namespace
}  // namespace numbrook
