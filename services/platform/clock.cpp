// The program's clock: the machine's local time plus an offset that setting
// the time or the date moves.

#include "services/platform/clock.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "services/platform/local_time.h"
#include "values/values.h"

namespace numbrook {
namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t FloorMod(std::int64_t a, std::int64_t b) { return a - FloorDiv(a, b) * b; }

class OsTimeBase final : public TimeBase {
 public:
  std::int64_t LocalTime() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return LocalTimeOfSystemSeconds(now.tv_sec) + now.tv_nsec / 10'000'000;
  }

  // CLOCK_BOOTTIME rather than CLOCK_MONOTONIC: a machine suspended during
  // a run has still let that time pass.
  std::int64_t Steady() override {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 100 + now.tv_nsec / 10'000'000;
  }

  bool SetSystemClock(std::int64_t local_time) override {
    std::int64_t seconds = 0;
    if (!SystemSecondsOfLocalTime(local_time, &seconds)) return false;
    timespec set{};
    set.tv_sec = static_cast<time_t>(seconds);
    set.tv_nsec = static_cast<long>(FloorMod(local_time, 100)) * 10'000'000;
    return clock_settime(CLOCK_REALTIME, &set) == 0;
  }
};

class OffsetClock final : public Clock {
 public:
  OffsetClock(std::unique_ptr<TimeBase> base, bool set_system_clock)
      : base_(std::move(base)), set_system_clock_(set_system_clock) {}

  std::int32_t Reading() override {
    return static_cast<std::int32_t>(FloorMod(Now(), kHundredthsPerDay) + 1);
  }

  std::int32_t Today() override {
    return static_cast<std::int32_t>(FloorDiv(Now(), kHundredthsPerDay));
  }

  std::int64_t Steady() override { return base_->Steady(); }

  // A reading outside 1..24*360000 names no time of day; it is held to the
  // nearest end of the day (0 means midnight) instead of spilling into
  // another date.
  void SetTime(std::int32_t reading) override {
    std::int64_t r = reading < 1 ? 1 : (reading > kHundredthsPerDay ? kHundredthsPerDay : reading);
    MoveTo(FloorDiv(Now(), kHundredthsPerDay) * kHundredthsPerDay + (r - 1));
  }

  void SetDate(std::int32_t day_number) override {
    MoveTo(static_cast<std::int64_t>(day_number) * kHundredthsPerDay +
           FloorMod(Now(), kHundredthsPerDay));
  }

 private:
  std::int64_t Now() { return base_->LocalTime() + offset_; }

  // Once the machine's clock has been set, the offset is no longer needed.
  void MoveTo(std::int64_t local_time) {
    if (set_system_clock_ && base_->SetSystemClock(local_time)) {
      offset_ = 0;
      return;
    }
    offset_ += local_time - Now();
  }

  std::unique_ptr<TimeBase> base_;
  bool set_system_clock_;
  std::int64_t offset_ = 0;
};

Clock* installed_clock = nullptr;

}  // namespace

std::int64_t LocalTimeOfSystemSeconds(std::int64_t seconds) {
  // The system counts seconds from 1 January 1970; its local day is that
  // count shifted by the zone's offset from UTC at that instant.
  static const std::int64_t epoch_day = DayNumber(1970, 1, 1);
  time_t t = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&t, &local);
  return epoch_day * kHundredthsPerDay + (seconds + local.tm_gmtoff) * 100;
}

bool SystemSecondsOfLocalTime(std::int64_t local_time, std::int64_t* seconds) {
  std::int64_t of_day = FloorMod(local_time, kHundredthsPerDay);
  CalendarDate date =
      DateOfDayNumber(static_cast<std::int32_t>(FloorDiv(local_time, kHundredthsPerDay)));
  tm local{};
  local.tm_year = date.year - 1900;
  local.tm_mon = date.month - 1;
  local.tm_mday = date.day;
  local.tm_hour = static_cast<int>(of_day / kHundredthsPerHour);
  local.tm_min = static_cast<int>(of_day / kHundredthsPerMinute % 60);
  local.tm_sec = static_cast<int>(of_day / kHundredthsPerSecond % 60);
  local.tm_isdst = -1;
  errno = 0;
  time_t t = mktime(&local);
  if (t == static_cast<time_t>(-1) && errno != 0) return false;
  *seconds = static_cast<std::int64_t>(t);
  return true;
}

std::unique_ptr<TimeBase> MakeOsTimeBase() { return std::make_unique<OsTimeBase>(); }

std::unique_ptr<Clock> MakeOffsetClock(std::unique_ptr<TimeBase> base, bool set_system_clock) {
  return std::make_unique<OffsetClock>(std::move(base), set_system_clock);
}

std::unique_ptr<Clock> MakeSystemClock(bool set_system_clock) {
  return MakeOffsetClock(MakeOsTimeBase(), set_system_clock);
}

Clock& TheClock() {
  if (installed_clock != nullptr) return *installed_clock;
  static std::unique_ptr<Clock> standard = MakeSystemClock(false);
  return *standard;
}

Clock* InstallClock(Clock* clock) { return std::exchange(installed_clock, clock); }

std::int32_t ClockReading() { return TheClock().Reading(); }
std::int32_t TodayDayNumber() { return TheClock().Today(); }
void SetSystemTime(std::int32_t reading) { TheClock().SetTime(reading); }
void SetSystemDate(std::int32_t day_number) { TheClock().SetDate(day_number); }

ClockStamp StampClock() {
  Clock& clock = TheClock();
  const std::int64_t steady = clock.Steady();
  return {clock.Reading(), steady};
}

std::int32_t ElapsedHundredths(std::int32_t start, std::int32_t end,
                               std::optional<std::int64_t> steady) {
  std::int64_t elapsed = static_cast<std::int64_t>(end) - start;
  // A run that passes midnight: the clock started again from 1.
  if (end < start) elapsed += kHundredthsPerDay;
  if (steady && *steady >= 0 &&
      (elapsed - *steady > kClockSlack || *steady - elapsed > kClockSlack)) {
    elapsed = *steady;
  }
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(elapsed, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace numbrook
