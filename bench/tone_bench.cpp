// How closely a tone's wait keeps to its tick count, on a quiet machine and
// beside a CPU load.
//
// Each run plays 150 tones in turn from the program's own mix (a click, a
// one-tick pause, tones of one, two and three ticks) on a speaker that does
// not sound (silent, or writing a WAV file), or through ALSA when a device
// opens, and measures on the monotonic clock how far each return came after
// the tone's planned length. The counters are the 50th and 99th percentile
// and the largest lateness in milliseconds, and the largest earliness
// (which must be 0: a tone never ends early).
//
// With load:1 the benchmark first starts one busy thread per CPU, which
// spin until the run's last tone has returned and are then stopped, so the
// load lasts exactly as long as the measurement. For the speakers that do
// not sound, the label says whether the 99th percentile is within 2 ms,
// loaded or not (the figures stay visible either way).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "services/audio/alsa_speaker.h"
#include "services/audio/speaker.h"
#include "services/audio/tone_plan.h"

namespace numbrook {
namespace {

constexpr double kLateLimitMs = 2.0;
constexpr int kTones = 150;

struct ToneCase {
  int frequency;
  int duration;
};
// A click, a pause of one tick, tones of one, three and two ticks (the
// right answer's and the default tone's).
constexpr ToneCase kMix[] = {{2000, 1}, {50, 7}, {440, 10}, {1760, 20}, {150, 16}};

// One busy thread per CPU for as long as it lives.
class CpuLoad {
 public:
  explicit CpuLoad(bool on) {
    if (!on) return;
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cpus; ++i) {
      threads_.emplace_back([this] {
        volatile std::uint64_t spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
      });
    }
  }
  ~CpuLoad() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }
  int threads() const { return static_cast<int>(threads_.size()); }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

double Percentile(std::vector<double> sorted, double fraction) {
  const std::size_t at =
      static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[at];
}

void MeasureWaits(benchmark::State& state, Speaker& speaker, bool hold_to_limit = true) {
  const bool loaded = state.range(0) == 1;
  std::vector<double> late;
  double early_max = 0;
  int load_threads = 0;
  for (auto _ : state) {
    CpuLoad load(loaded);
    load_threads = load.threads();
    late.clear();
    for (int i = 0; i < kTones; ++i) {
      const ToneCase& tone = kMix[i % std::size(kMix)];
      const double planned = PlanTone(tone.frequency, tone.duration).seconds;
      const std::int64_t start = MonotonicNanos();
      speaker.Tone(tone.frequency, tone.duration);
      const double waited = static_cast<double>(MonotonicNanos() - start) / 1e9;
      const double late_ms = (waited - planned) * 1e3;
      late.push_back(std::max(late_ms, 0.0));
      early_max = std::max(early_max, -late_ms);
    }
  }
  std::sort(late.begin(), late.end());
  const double p99 = Percentile(late, 0.99);
  state.counters["late_ms_p50"] = Percentile(late, 0.50);
  state.counters["late_ms_p99"] = p99;
  state.counters["late_ms_max"] = late.back();
  state.counters["early_ms_max"] = early_max;
  state.counters["load_threads"] = load_threads;
  if (hold_to_limit) state.SetLabel(p99 > kLateLimitMs ? "p99 OVER 2 ms" : "p99 within 2 ms");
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

void LoadCases(benchmark::internal::Benchmark* b) {
  b->ArgName("load")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
}

BENCHMARK(BM_SilentWait)->Apply(LoadCases);
BENCHMARK(BM_WavWait)->Apply(LoadCases);
BENCHMARK(BM_AlsaWait)->Apply(LoadCases);

}  // namespace
}  // namespace numbrook

BENCHMARK_MAIN();
