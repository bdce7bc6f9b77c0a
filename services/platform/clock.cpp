// The program's clock: the machine's local time plus an offset that setting
// the time or the date moves.

#include "services/platform/clock.h"

#include <time.h>

#include <cerrno>

#include "services/platform/local_time.h"
#include "shell/values/values.h"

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
    tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    // The system counts seconds from 1 January 1970; its local day is that
    // count shifted by the zone's offset from UTC.
    static const std::int64_t epoch_day = DayNumber(1970, 1, 1);
    std::int64_t local_seconds = static_cast<std::int64_t>(now.tv_sec) + local.tm_gmtoff;
    return epoch_day * kHundredthsPerDay + local_seconds * 100 + now.tv_nsec / 10'000'000;
  }

  bool ShiftSystemClock(std::int64_t hundredths) override {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    std::int64_t nanos = static_cast<std::int64_t>(now.tv_nsec) + (hundredths % 100) * 10'000'000;
    std::int64_t seconds = static_cast<std::int64_t>(now.tv_sec) + hundredths / 100 +
                           FloorDiv(nanos, 1'000'000'000);
    timespec moved{};
    moved.tv_sec = static_cast<time_t>(seconds);
    moved.tv_nsec = static_cast<long>(FloorMod(nanos, 1'000'000'000));
    return clock_settime(CLOCK_REALTIME, &moved) == 0;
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

  // A reading outside 1..24*360000 names no time of day; it is held to the
  // nearest end of the day (0 means midnight) instead of spilling into
  // another date.
  void SetTime(std::int32_t reading) override {
    std::int64_t r = reading < 1 ? 1 : (reading > kHundredthsPerDay ? kHundredthsPerDay : reading);
    std::int64_t now = Now();
    Move(FloorDiv(now, kHundredthsPerDay) * kHundredthsPerDay + (r - 1) - now);
  }

  void SetDate(std::int32_t day_number) override {
    std::int64_t now = Now();
    Move(static_cast<std::int64_t>(day_number) * kHundredthsPerDay +
         FloorMod(now, kHundredthsPerDay) - now);
  }

 private:
  std::int64_t Now() { return base_->LocalTime() + offset_; }

  void Move(std::int64_t hundredths) {
    if (hundredths == 0) return;
    if (set_system_clock_ && base_->ShiftSystemClock(hundredths)) return;
    offset_ += hundredths;
  }

  std::unique_ptr<TimeBase> base_;
  bool set_system_clock_;
  std::int64_t offset_ = 0;
};

Clock* installed_clock = nullptr;

}  // namespace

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

void InstallClock(Clock* clock) { installed_clock = clock; }

std::int32_t ClockReading() { return TheClock().Reading(); }
std::int32_t TodayDayNumber() { return TheClock().Today(); }
void SetSystemTime(std::int32_t reading) { TheClock().SetTime(reading); }
void SetSystemDate(std::int32_t day_number) { TheClock().SetDate(day_number); }

std::int32_t FakeClock::Reading() {
  if (script.empty()) return now;
  std::int32_t reading = script.front();
  if (script.size() > 1) script.erase(script.begin());
  return reading;
}

void FakeClock::SetTime(std::int32_t reading) {
  times_set.push_back(reading);
  now = reading;
}

void FakeClock::SetDate(std::int32_t day_number) {
  dates_set.push_back(day_number);
  today = day_number;
}

}  // namespace numbrook
