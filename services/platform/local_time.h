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
#include "values/values.h"

namespace numbrook {

class TimeBase {
 public:
  virtual ~TimeBase() = default;
  // The local time now.
  virtual std::int64_t LocalTime() = 0;
  // A count of hundredths of a second that only ever runs forward at the
  // pace of real time, suspend included: setting the clock, summer time and
  // midnight do not move it. Only differences mean anything.
  virtual std::int64_t Steady() = 0;
  // Asks the operating system to set its clock so that the local time
  // reads `local_time` now; false when it refuses.
  virtual bool SetSystemClock(std::int64_t local_time) = 0;
};

// The machine's local time (CLOCK_REALTIME and the local zone in force).
std::unique_ptr<TimeBase> MakeOsTimeBase();

// Conversions between the system's count (seconds since 1 January 1970
// UTC) and local time in the zone in force (TZ), whole seconds. The way back
// follows the zone's rules on the date named, summer time included; false
// when the local time names no instant.
std::int64_t LocalTimeOfSystemSeconds(std::int64_t seconds);
bool SystemSecondsOfLocalTime(std::int64_t local_time, std::int64_t* seconds);

// The program's clock on `base`. Setting moves a program-wide offset, or,
// with `set_system_clock`, first asks `base` to move the machine's clock and
// keeps to the offset only when that is refused.
std::unique_ptr<Clock> MakeOffsetClock(std::unique_ptr<TimeBase> base, bool set_system_clock);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PLATFORM_LOCAL_TIME_H_
