/*
 * Checks the arithmetic that turns machine time into readings and day numbers, and the ways that
 * time can be set. The offset tests drive a real offset clock from a fake machine whose time is a
 * fixture variable, so a test advances time by adding to it and sees which sets reached the
 * machine. Other tests use the real system clock, bracketed by two samples, and the C library's
 * zone rules under a temporary TZ. The last ones exercise the scripted fake clock and the
 * process-wide installed clock, which has to be taken out again before the fake is destroyed.
 */
#include "services/platform/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "services/platform/local_time.h"
#include "services/platform/platform_testing.h"
#include "values/values.h"

namespace numbrook {
namespace {

constexpr std::int64_t kDay = kHundredthsPerDay;

// A machine whose local time the test sets and advances; it sets its own
// clock when asked unless told to refuse.
struct FakeTimeBase final : TimeBase {
  // These point into the fixture because the clock takes ownership of its time base: the test can
  // still move the time, change the refusal and read the requests after handing the base over.
  std::int64_t* now;
  bool* refuse;
  std::vector<std::int64_t>* sets;
  std::int64_t LocalTime() override { return *now; }
  std::int64_t Steady() override { return 0; }
  bool SetSystemClock(std::int64_t local_time) override {
    // Recorded before the refusal is considered, so a refused request also shows up in the list.
    sets->push_back(local_time);
    if (*refuse) return false;
    *now = local_time;
    return true;
  }
};

class OffsetClockTest : public ::testing::Test {
 protected:
  // The clock reads the fixture's variables through pointers, so it must not outlive the fixture,
  // and changing now_ or refuse_ later affects a clock already made. A second call also resets
  // refuse_ for earlier clocks.
  std::unique_ptr<Clock> Make(bool set_system_clock, bool refuse = false) {
    auto base = std::make_unique<FakeTimeBase>();
    base->now = &now_;
    refuse_ = refuse;
    base->refuse = &refuse_;
    base->sets = &sets_;
    return MakeOffsetClock(std::move(base), set_system_clock);
  }
  // 09:05:30.25 on day 69765 (1 January 1992).
  std::int64_t now_ = 69765 * kDay + 3273025;
  std::vector<std::int64_t> sets_;
  bool refuse_ = false;
};

// The last hundredth of a day, 8639999 after midnight, must read 8640000 and still belong to the
// same day; one more would be reading 1 of the next.
TEST_F(OffsetClockTest, ReadsTheTimeOfDayAndTheDayNumber) {
  struct Case {
    std::int64_t local;
    std::int32_t reading;
    std::int32_t today;
  } cases[] = {
      {69765 * kDay + 3273025, 3273026, 69765},   // 09:05:30.25
      {69765 * kDay, 1, 69765},                   // midnight
      {69765 * kDay + kDay - 1, 8640000, 69765},  // 23:59:59.99
      {72686 * kDay + 6000, 6001, 72686},         // 00:01 on 31 December 1999
  };
  for (const Case& c : cases) {
    now_ = c.local;
    auto clock = Make(false);
    EXPECT_EQ(clock->Reading(), c.reading) << "local " << c.local;
    EXPECT_EQ(clock->Today(), c.today) << "local " << c.local;
  }
}

TEST_F(OffsetClockTest, SetTimeMovesReadingsAndKeepsTheDate) {
  auto clock = Make(false);
  clock->SetTime(100001);  // 00:16:40.00
  EXPECT_EQ(clock->Reading(), 100001);
  EXPECT_EQ(clock->Today(), 69765);
  // The set stored an offset of 100000 - 3273025 = -3173025, not a frozen time, so 250 hundredths
  // on the machine move the reading from 100001 to 100251.
  now_ += 250;  // the machine's clock runs on; the set time runs with it
  EXPECT_EQ(clock->Reading(), 100251);
  EXPECT_EQ(clock->Today(), 69765);
  EXPECT_TRUE(sets_.empty()) << "the machine's clock was asked to move";
}

TEST_F(OffsetClockTest, SetDateMovesTodayAndKeepsTheTime) {
  auto clock = Make(false);
  clock->SetDate(72686);
  EXPECT_EQ(clock->Today(), 72686);
  EXPECT_EQ(clock->Reading(), 3273026);
  // SetTime takes the day from the already shifted time, not from the machine's, which is why day
  // 72686 survives.
  clock->SetTime(7200001);  // and then the time: the set date stays
  EXPECT_EQ(clock->Today(), 72686);
  EXPECT_EQ(clock->Reading(), 7200001);
}

TEST_F(OffsetClockTest, ASetClockRollsIntoTheNextDayAtMidnight) {
  auto clock = Make(false);
  clock->SetDate(70000);
  clock->SetTime(8639901);  // 23:59:59.00
  // 8639900 hundredths into day 70000 plus 150 is 8640050, which is 50 past the next midnight and
  // so reads 51.
  now_ += 150;              // 1.5 s later: 00:00:00.50
  EXPECT_EQ(clock->Reading(), 51);
  EXPECT_EQ(clock->Today(), 70001);
}

// Without the clamp, 9000000 would land 359999 hundredths into day 69766, and -5 would fall back
// into day 69764.
TEST_F(OffsetClockTest, ReadingsOutsideTheDayAreHeldToItsEnds) {
  struct Case {
    std::int32_t set;
    std::int32_t reading;
  } cases[] = {{0, 1}, {-5, 1}, {8640000, 8640000}, {9000000, 8640000}};
  for (const Case& c : cases) {
    now_ = 69765 * kDay + 3273025;
    auto clock = Make(false);
    clock->SetTime(c.set);
    EXPECT_EQ(clock->Reading(), c.reading) << "set " << c.set;
    EXPECT_EQ(clock->Today(), 69765) << "set " << c.set;
  }
}

TEST_F(OffsetClockTest, SystemClockIsMovedOnlyWhenAskedAndFallsBackWhenRefused) {
  struct Case {
    bool set_system_clock;
    bool refuse;
    bool machine_moves;
  } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "set_system_clock " << c.set_system_clock << " refuse " << c.refuse);
    // The case in which the machine accepts the set changes now_ itself, so the start time has to
    // be restored for the next one.
    now_ = 69765 * kDay + 3273025;
    sets_.clear();
    auto clock = Make(c.set_system_clock, c.refuse);
    clock->SetTime(360001);  // 01:00
    clock->SetDate(69766);
    EXPECT_EQ(clock->Reading(), 360001);
    EXPECT_EQ(clock->Today(), 69766);
    std::vector<std::int64_t> asked;
    if (c.set_system_clock) {
      // The requests are the same whether refused or taken: SetDate starts from the clock's own
      // time, so the 01:00 just set is carried into the second request by either the offset or the
      // machine.
      asked = {69765 * kDay + 360000, 69766 * kDay + 360000};
    }
    EXPECT_EQ(sets_, asked);
    std::int64_t expected_machine =
        c.machine_moves ? 69766 * kDay + 360000 : 69765 * kDay + 3273025;
    EXPECT_EQ(now_, expected_machine);
  }
}

// The seconds of CLOCK_REALTIME, the clock the program reads. time() may
// read a coarser clock that lags it by a tick, which put a reading taken
// just after a second's turn outside the bounds below.
time_t RealtimeSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

// The clock is read between two samples of the same system clock, so the test needs no fixed time.
// Samples carry whole seconds: the lower bound takes hundredth 0 (plus 1) and the upper takes
// hundredth 99 (plus 100).
TEST(SystemClockTest, FollowsTheMachinesLocalTime) {
  auto clock = MakeSystemClock(false);
  for (int attempt = 0; attempt < 3; ++attempt) {
    time_t before = RealtimeSeconds();
    std::int32_t reading = clock->Reading();
    std::int32_t today = clock->Today();
    time_t after = RealtimeSeconds();
    tm b{};
    tm a{};
    localtime_r(&before, &b);
    localtime_r(&after, &a);
    if (b.tm_mday != a.tm_mday) continue;  // read across midnight: try again
    EXPECT_EQ(today, DayNumber(b.tm_year + 1900, b.tm_mon + 1, b.tm_mday));
    std::int32_t low = b.tm_hour * 360000 + b.tm_min * 6000 + b.tm_sec * 100 + 1;
    std::int32_t high = a.tm_hour * 360000 + a.tm_min * 6000 + a.tm_sec * 100 + 100;
    EXPECT_GE(reading, low);
    EXPECT_LE(reading, high);
    return;
  }
  FAIL() << "three readings straddled midnight";
}

TEST_F(OffsetClockTest, ASetThatTheMachineTakesReplacesAnEarlierOffset) {
  auto clock = Make(true, /*refuse=*/true);
  clock->SetTime(360001);  // refused: kept as an offset
  refuse_ = false;
  // The refused set left an offset of 360000 - 3273025 = -2913025. Had it stayed once the machine
  // took 02:00, the clock would read 6446976 on day 69764.
  clock->SetTime(720001);  // taken: the machine reads 02:00 itself
  EXPECT_EQ(now_, 69765 * kDay + 720000);
  EXPECT_EQ(clock->Reading(), 720001);
  EXPECT_EQ(clock->Today(), 69765);
}

// Sets TZ for the life of the object (POSIX zone strings need no zone
// files) and puts the old value back.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    // localtime_r need not look at TZ again by itself, so tzset makes the new zone take effect.
    tzset();
  }
  ~ZoneScope() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      // An unset TZ means the system's default zone, which an empty string would not restore.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_;
  std::string old_;
};

TEST(LocalTimeTest, ConvertsBothWaysUnderTheZonesRules) {
  constexpr std::int64_t kHour = 360000;
  struct Case {
    // POSIX zone strings count hours west of UTC as positive, so EST5 is behind UTC and IST-5:30
    // is ahead of it.
    const char* zone;
    std::int64_t seconds;  // system count
    std::int64_t local;    // what the local time then reads
  } cases[] = {
      // 15 July 1995 12:00 UTC: 08:00 summer time in New York, 14:00 in Berlin.
      {"EST5EDT,M3.2.0,M11.1.0", 805809600, DayNumber(1995, 7, 15) * kDay + 8 * kHour},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 805809600, DayNumber(1995, 7, 15) * kDay + 14 * kHour},
      // 15 January 1995 12:00 UTC: winter time, 07:00 and 13:00.
      {"EST5EDT,M3.2.0,M11.1.0", 790171200, DayNumber(1995, 1, 15) * kDay + 7 * kHour},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 790171200, DayNumber(1995, 1, 15) * kDay + 13 * kHour},
      // 31 December 1999 20:00 UTC is already 1 January 2000 01:30 in India.
      {"IST-5:30", 946670400, DayNumber(2000, 1, 1) * kDay + 90 * 6000},
      {"UTC0", 0, DayNumber(1970, 1, 1) * kDay},
  };
  for (const Case& c : cases) {
    ZoneScope zone(c.zone);
    EXPECT_EQ(LocalTimeOfSystemSeconds(c.seconds), c.local) << c.zone << " " << c.seconds;
    // Starts at -1 because 0 is the right answer for the UTC0 case and would hide a result that
    // was not written.
    std::int64_t back = -1;
    EXPECT_TRUE(SystemSecondsOfLocalTime(c.local, &back)) << c.zone << " " << c.seconds;
    EXPECT_EQ(back, c.seconds) << c.zone << " " << c.seconds;
  }
}

TEST(FakeClockTest, HandsOutItsScriptThenRepeatsTheLast) {
  FakeClock clock;
  clock.now = 500;
  clock.script = {10, 20};
  EXPECT_EQ(clock.Reading(), 10);
  EXPECT_EQ(clock.Reading(), 20);
  EXPECT_EQ(clock.Reading(), 20);
  FakeClock plain;
  plain.now = 500;
  EXPECT_EQ(plain.Reading(), 500);
  plain.SetTime(777);
  plain.SetDate(70000);
  EXPECT_EQ(plain.Reading(), 777);
  EXPECT_EQ(plain.Today(), 70000);
  EXPECT_EQ(plain.times_set, std::vector<std::int32_t>{777});
  EXPECT_EQ(plain.dates_set, std::vector<std::int32_t>{70000});
}

// Starting one second before midnight makes the reading wrap and the date step, while the steady
// count must simply grow from 5 to 155.
TEST(FakeClockTest, AdvanceMovesTheReadingTheDateAndTheSteadyCountTogether) {
  FakeClock clock;
  clock.now = ClockValue(23, 59, 59, 0);
  clock.today = 70000;
  clock.steady = 5;
  clock.Advance(150);
  EXPECT_EQ(clock.Reading(), ClockValue(0, 0, 0, 50));
  EXPECT_EQ(clock.Today(), 70001);
  EXPECT_EQ(clock.Steady(), 155);
}

TEST(TheClockTest, ProceduresReadAndSetTheInstalledClock) {
  FakeClock fake;
  fake.now = 4242;
  fake.today = 71000;
  InstallClock(&fake);
  EXPECT_EQ(ClockReading(), 4242);
  EXPECT_EQ(TodayDayNumber(), 71000);
  SetSystemTime(100);
  SetSystemDate(70500);
  EXPECT_EQ(fake.times_set, std::vector<std::int32_t>{100});
  EXPECT_EQ(fake.dates_set, std::vector<std::int32_t>{70500});
  // The global keeps a bare pointer to the local fake, so it must be cleared before the test
  // returns or later clock calls would use a dead object.
  InstallClock(nullptr);
  EXPECT_NE(&TheClock(), &fake);
}

}  // namespace
}  // namespace numbrook
