// The time of day and the date, as the program reads and sets them.
//
// Readings follow the value rules: a clock reading is hundredths of a second
// since local midnight plus 1; a date is a day number (day 1 is 29 December
// 1800). Setting the time or the date by default moves only a program-wide
// offset, so every later reading inside the program follows the value set
// exactly as if the machine's clock had been set, while the machine itself
// keeps its time. Only a clock made with `set_system_clock` asks the
// operating system (clock_settime) first, and falls back to the offset when
// that is refused. Setting never fails as far as the caller can tell.
#ifndef NUMBROOK_SERVICES_PLATFORM_CLOCK_H_
#define NUMBROOK_SERVICES_PLATFORM_CLOCK_H_

#include <cstdint>
#include <memory>
#include <vector>

namespace numbrook {

class Clock {
 public:
  virtual ~Clock() = default;
  // Clock reading now: hours*360000 + minutes*6000 + seconds*100 + hundredths + 1.
  virtual std::int32_t Reading() = 0;
  // Today's day number.
  virtual std::int32_t Today() = 0;
  // From now on the time of day reads `reading` (plus the time since).
  virtual void SetTime(std::int32_t reading) = 0;
  // From now on the date reads `day_number` (the time of day unchanged).
  virtual void SetDate(std::int32_t day_number) = 0;
};

// The operating system's local time, with the offset described above.
std::unique_ptr<Clock> MakeSystemClock(bool set_system_clock);

// The clock every procedure uses. Until InstallClock is called it is a
// system clock that does not set the machine's time. The caller keeps
// ownership of an installed clock.
Clock& TheClock();
void InstallClock(Clock* clock);

// Convenience for the procedures: TheClock().Reading() and so on.
std::int32_t ClockReading();
std::int32_t TodayDayNumber();
void SetSystemTime(std::int32_t reading);
void SetSystemDate(std::int32_t day_number);

// Test twin: a clock that reads what it is told. Reading() returns the
// scripted readings in turn (the last one repeats), or `now` when none.
class FakeClock final : public Clock {
 public:
  std::int32_t Reading() override;
  std::int32_t Today() override { return today; }
  void SetTime(std::int32_t reading) override;
  void SetDate(std::int32_t day_number) override;

  std::int32_t now = 1;
  std::int32_t today = 82000;
  // Readings handed out before falling back to `now`, front first.
  std::vector<std::int32_t> script;
  // Every SetTime / SetDate the program made, in order.
  std::vector<std::int32_t> times_set;
  std::vector<std::int32_t> dates_set;
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PLATFORM_CLOCK_H_
