// What one tone is, apart from the device that sounds it: how long it lasts,
// whether it is heard, and its samples as a square wave.
//
// Every speaker times a tone the same way: from the moment Tone is called to
// an absolute deadline on the monotonic clock, so the work of making and
// writing samples is part of the wait rather than added to it.
#ifndef NUMBROOK_SERVICES_AUDIO_TONE_PLAN_H_
#define NUMBROOK_SERVICES_AUDIO_TONE_PLAN_H_

#include <cstdint>
#include <vector>

namespace numbrook {

// Sample rate of everything the program writes or plays: mono, 16-bit.
inline constexpr int kSampleRate = 48000;
// Length of the click that a tone of 0 ticks gives.
inline constexpr double kClickSeconds = 0.005;
// Frequencies below this are silent pauses.
inline constexpr int kLowestAudible = 100;
// Peak of the square wave: a fifth of full scale, loud enough to hear
// without startling.
inline constexpr std::int16_t kSquareLevel = 6553;

struct TonePlan {
  bool audible;         // false: a silent pause
  int frequency;        // Hz, when audible
  double seconds;       // how long Tone blocks
  std::int64_t frames;  // seconds * kSampleRate, rounded
};

TonePlan PlanTone(int frequency, int duration);

// The plan's samples: a square wave starting on its high half, or silence.
std::vector<std::int16_t> ToneSamples(const TonePlan& plan);

// Nanoseconds on the monotonic clock.
std::int64_t MonotonicNanos();
// Sleeps until the monotonic clock reaches `deadline_nanos` (absolute, so
// an interrupted sleep resumes toward the same instant).
void SleepUntil(std::int64_t deadline_nanos);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_AUDIO_TONE_PLAN_H_
