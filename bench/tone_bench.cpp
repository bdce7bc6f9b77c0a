// How closely a tone's wait keeps to its tick count.
//
// Each iteration plays one tone on a speaker that does not sound (silent, or
// writing a WAV file), or through ALSA when a device opens, and measures on
// the monotonic clock how far the return came after the tone's planned
// length. The counters give the mean and the largest lateness in
// milliseconds and the largest earliness (which must be 0: a tone never
// ends early). For the speakers that do not sound, a largest lateness over
// 2 ms marks the run as failed.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "services/platform/alsa_speaker.h"
#include "services/platform/speaker.h"
#include "services/platform/tone_plan.h"

namespace numbrook {
namespace {

constexpr double kLateLimitMs = 2.0;

void MeasureWaits(benchmark::State& state, Speaker& speaker, bool hold_to_limit = true) {
  const int frequency = static_cast<int>(state.range(0));
  const int duration = static_cast<int>(state.range(1));
  const double planned = PlanTone(frequency, duration).seconds;
  double late_sum = 0;
  double late_max = 0;
  double early_max = 0;
  std::int64_t count = 0;
  for (auto _ : state) {
    std::int64_t start = MonotonicNanos();
    speaker.Tone(frequency, duration);
    double waited = static_cast<double>(MonotonicNanos() - start) / 1e9;
    double late_ms = (waited - planned) * 1e3;
    late_sum += std::max(late_ms, 0.0);
    late_max = std::max(late_max, late_ms);
    early_max = std::max(early_max, -late_ms);
    ++count;
  }
  state.counters["planned_ms"] = planned * 1e3;
  state.counters["late_ms_mean"] = count > 0 ? late_sum / static_cast<double>(count) : 0;
  state.counters["late_ms_max"] = late_max;
  state.counters["early_ms_max"] = early_max;
  if (hold_to_limit && late_max > kLateLimitMs) {
    state.SkipWithError("a wait ended more than 2 ms late");
  }
  if (early_max > 0) state.SkipWithError("a wait ended early");
}

void BM_SilentWait(benchmark::State& state) {
  std::string error;
  std::unique_ptr<Speaker> speaker = MakeSpeaker("silent", &error);
  MeasureWaits(state, *speaker);
}

void BM_WavWait(benchmark::State& state) {
  std::string path = "/tmp/numbrook_tone_bench_" + std::to_string(getpid()) + ".wav";
  std::string error;
  std::unique_ptr<Speaker> speaker = MakeSpeaker("wav:" + path, &error);
  if (speaker == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  MeasureWaits(state, *speaker);
  speaker.reset();
  std::remove(path.c_str());
}

// Through ALSA's default device, where one opens: the wait then also covers
// the device playing the tone out, so it is reported but not held to 2 ms.
void BM_AlsaWait(benchmark::State& state) {
  std::unique_ptr<AlsaSpeaker> speaker = AlsaSpeaker::Make("default");
  if (!speaker->Sounding()) {
    state.SkipWithError("no ALSA device opens here");
    return;
  }
  MeasureWaits(state, *speaker, false);
  state.counters["still_sounding"] = speaker->Sounding() ? 1 : 0;
}

// {frequency, duration}: a click, a pause, tones of 1 and 3 ticks, the default tone.
void ToneCases(benchmark::internal::Benchmark* b) {
  b->Args({2000, 1})->Args({50, 7})->Args({440, 10})->Args({1760, 20})->Args({150, 16});
  b->Iterations(30)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SilentWait)->Apply(ToneCases);
BENCHMARK(BM_WavWait)->Apply(ToneCases);
BENCHMARK(BM_AlsaWait)->Apply(ToneCases);

}  // namespace
}  // namespace numbrook

BENCHMARK_MAIN();
