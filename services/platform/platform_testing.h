// Test twins of the platform services, in the test-only library
// nbk_platform_testing (never linked into the program; lint.twins checks).
//
// FakeClock and ScriptedRandom stand in for the clock and the random source
// in the procedures' tests (the voice's twin is in services/audio); AsUser
// runs a part of a test as another user.
#ifndef NUMBROOK_SERVICES_PLATFORM_PLATFORM_TESTING_H_
#define NUMBROOK_SERVICES_PLATFORM_PLATFORM_TESTING_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/platform/clock.h"
#include "services/platform/random.h"

namespace numbrook {

// Test twin: a clock that reads what it is told. Reading() returns the
// scripted readings in turn (the last one repeats), or `now` when none;
// Steady() returns `steady`. Advance moves `now` (into the next day at
// midnight) and `steady` together, as real time does; a test moves `now`
// alone to make the clock jump.
class FakeClock final : public Clock {
 public:
  std::int32_t Reading() override;
  std::int32_t Today() override { return today; }
  std::int64_t Steady() override { return steady; }
  void SetTime(std::int32_t reading) override;
  void SetDate(std::int32_t day_number) override;
  void Advance(std::int32_t hundredths);

  std::int32_t now = 1;
  std::int64_t steady = 0;
  std::int32_t today = 82000;
  // Readings handed out before falling back to `now`, front first.
  std::vector<std::int32_t> script;
  // Every SetTime / SetDate the program made, in order.
  std::vector<std::int32_t> times_set;
  std::vector<std::int32_t> dates_set;
};

// Test twin: hands out scripted results in order (each must lie in lo..hi of
// its call, else the call fails the test by returning lo and recording it);
// when the script runs out it returns lo.
class ScriptedRandom final : public RandomSource {
 public:
  std::int32_t Random(std::int32_t lo, std::int32_t hi) override;
  std::vector<std::int32_t> script;
  std::size_t next = 0;
  // Calls whose scripted value was missing or outside lo..hi.
  int misses = 0;
};

// Users and a group no account on a test machine has. Root passes every
// check of rights, so a test of rights takes one of these (AsUser).
inline constexpr uid_t kTestPupil = 64001;
inline constexpr uid_t kTestOtherPupil = 64002;
inline constexpr gid_t kTestPupils = 64200;

// True when the test runs as root and can take other users' ids; a test of
// rights skips, saying why, when it cannot.
bool CanTakeOtherUsers();

// Runs `body` in a child process as `uid` in the one group `gid` (the test
// process must be root, CanTakeOtherUsers); its exit status: 0 when body
// returned true, 1 when false, 99 when the ids could not be taken.
int AsUser(uid_t uid, gid_t gid, const std::function<bool()>& body);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PLATFORM_PLATFORM_TESTING_H_
