// The platform's test twins.

#include "services/platform/platform_testing.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "services/platform/local_time.h"

namespace numbrook {
// The last entry is never erased, so once a script is given, SetTime and Advance do not show in
// Reading until the test empties the script.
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

void FakeClock::Advance(std::int32_t hundredths) {
  steady += hundredths;
  // Readings count from 1, so the sum is made from 0: with now at kHundredthsPerDay, Advance(1)
  // gives one day and now = 1. Division truncates toward zero, so a negative remainder takes one
  // more day off.
  const std::int64_t later = static_cast<std::int64_t>(now) - 1 + hundredths;
  const std::int64_t days = later / kHundredthsPerDay - (later % kHundredthsPerDay < 0 ? 1 : 0);
  today += static_cast<std::int32_t>(days);
  now = static_cast<std::int32_t>(later - days * kHundredthsPerDay + 1);
}

void FakeClock::SetDate(std::int32_t day_number) {
  dates_set.push_back(day_number);
  today = day_number;
}

std::int32_t ScriptedRandom::Random(std::int32_t lo, std::int32_t hi) {
  if (next < script.size()) {
    // A value out of range is used up too, so the next call sees the entry after it.
    std::int32_t value = script[next++];
    if (value >= lo && value <= hi) return value;
  }
  ++misses;
  return lo;
}

bool CanTakeOtherUsers() {
  static const bool can =
      ::geteuid() == 0 && AsUser(kTestPupil, kTestPupils, [] { return true; }) == 0;
  return can;
}

int AsUser(uid_t uid, gid_t gid, const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return 98;
  if (pid == 0) {
    const gid_t groups[] = {gid};
    // The groups go first, since after setuid the child has no right to change them. _exit keeps
    // the child from running exit handlers and flushing buffers inherited from the parent.
    if (::setgroups(1, groups) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(99);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 98;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

}  // namespace numbrook
