// Tone lengths, square waves and the monotonic wait shared by every speaker.

#include "services/audio/tone_plan.h"

#include <time.h>

#include <cerrno>
#include <cmath>

#include "services/audio/speaker.h"

namespace numbrook {

int ToneTicks(int duration) {
  if (duration <= 0) return 0;
  return static_cast<int>(static_cast<std::int64_t>(duration) * 10 / 55);
}

TonePlan PlanTone(int frequency, int duration) {
  TonePlan plan{};
  int ticks = ToneTicks(duration);
  plan.audible = frequency >= kLowestAudible;
  plan.frequency = plan.audible ? frequency : 0;
  if (ticks > 0) {
    plan.seconds = ticks * kTickSeconds;
  } else {
    plan.seconds = plan.audible ? kClickSeconds : 0.0;
  }
  plan.frames = std::llround(plan.seconds * kSampleRate);
  return plan;
}

std::vector<std::int16_t> ToneSamples(const TonePlan& plan) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(plan.frames), 0);
  if (!plan.audible) return samples;
  // The phase is counted in whole frames so that a long tone does not drift:
  // frame i lies in half-period floor(2 * i * f / rate).
  const std::int64_t twice_frequency = 2 * static_cast<std::int64_t>(plan.frequency);
  for (std::int64_t i = 0; i < plan.frames; ++i) {
    bool high = (i * twice_frequency / kSampleRate) % 2 == 0;
    samples[static_cast<std::size_t>(i)] =
        high ? kSquareLevel : static_cast<std::int16_t>(-kSquareLevel);
  }
  return samples;
}

std::int64_t MonotonicNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void SleepUntil(std::int64_t deadline_nanos) {
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadline_nanos / 1'000'000'000);
  deadline.tv_nsec = static_cast<long>(deadline_nanos % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace numbrook
