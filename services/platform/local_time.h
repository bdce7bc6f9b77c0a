// The operating system's side of the clock, and the clock built on it.
//
// A TimeBase is the one place where the program asks the machine for the
// local time or asks it to move its clock. Times are counted in hundredths
// of a second from midnight at the start of day number 0, so a time's day
// number is time / kHundredthsPerDay and its clock reading is
// time % kHundredthsPerDay + 1 (both rounded toward minus infinity).
//
// MakeOffsetClock builds the program's clock on any TimeBase; tests give it
// a base whose time they control, the program gives it the machine's.
#ifndef NUMBROOK_SERVICES_PLATFORM_LOCAL_TIME_H_
#define NUMBROOK_SERVICES_PLATFORM_LOCAL_TIME_H_

#include <cstdint>
#include <memory>

#include "services/platform/clock.h"

namespace numbrook {

inline constexpr std::int64_t kHundredthsPerDay = 24 * 360000;

class TimeBase {
 public:
  virtual ~TimeBase() = default;
  // The local time now.
  virtual std::int64_t LocalTime() = 0;
  // Asks the operating system to move its clock by `hundredths` (either
  // way); false when it refuses.
  virtual bool ShiftSystemClock(std::int64_t hundredths) = 0;
};

// The machine's local time (CLOCK_REALTIME and the local zone in force).
std::unique_ptr<TimeBase> MakeOsTimeBase();

// The program's clock on `base`. Setting moves a program-wide offset, or,
// with `set_system_clock`, first asks `base` to move the machine's clock and
// keeps to the offset only when that is refused.
std::unique_ptr<Clock> MakeOffsetClock(std::unique_ptr<TimeBase> base, bool set_system_clock);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PLATFORM_LOCAL_TIME_H_
