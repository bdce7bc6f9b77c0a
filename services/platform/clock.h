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
//
// Beside the readings the clock keeps a steady count that nothing sets,
// so the time a run really took can be told even when the readings jump
// (summer time ending, the clock set while the program runs).
#ifndef NUMBROOK_SERVICES_PLATFORM_CLOCK_H_
#define NUMBROOK_SERVICES_PLATFORM_CLOCK_H_

#include <cstdint>
#include <memory>
#include <optional>

#include "values/values.h"

namespace numbrook {

class Clock {
 public:
  virtual ~Clock() = default;
  // Clock reading now: hours*360000 + minutes*6000 + seconds*100 + hundredths + 1.
  virtual std::int32_t Reading() = 0;
  // Today's day number.
  virtual std::int32_t Today() = 0;
  // Hundredths of a second on a count that runs at the pace of real time
  // and that neither setting the clock, nor summer time, nor midnight moves.
  // Only the difference of two counts means anything.
  virtual std::int64_t Steady() = 0;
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
// Returns the clock it replaces (nullptr: the system clock).
Clock* InstallClock(Clock* clock);

// Convenience for the procedures: TheClock().Reading() and so on.
std::int32_t ClockReading();
std::int32_t TodayDayNumber();
void SetSystemTime(std::int32_t reading);
void SetSystemDate(std::int32_t day_number);

// A clock reading and the steady count taken with it.
struct ClockStamp {
  std::int32_t reading;
  std::int64_t steady;
};
ClockStamp StampClock();

// How far two readings may disagree with the steady count between them
// before the readings are taken to have jumped: a few seconds, well above
// the hundredth between taking a reading and its steady count.
inline constexpr std::int32_t kClockSlack = 5 * kHundredthsPerSecond;

// The hundredths from clock reading `start` to clock reading `end`. An end
// below the start passed midnight, and a day is added. When the steady
// counts taken beside the two readings are known, `steady` is their
// difference; if the readings' elapsed time differs from it by more than
// kClockSlack, the clock was moved between them (summer time, a set clock)
// and the steady count's time is the elapsed time. So an elapsed time never
// exceeds, by more than the slack, the time that really passed.
std::int32_t ElapsedHundredths(std::int32_t start, std::int32_t end,
                               std::optional<std::int64_t> steady);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PLATFORM_CLOCK_H_
