// ALSA playback of the program's tones.

#include "services/audio/alsa_speaker.h"

#include <cerrno>

#include "services/audio/alsa_loader.h"
#include "services/audio/tone_plan.h"

namespace numbrook {
namespace {

// Buffer asked of the device: long enough to take any of the program's
// tones in one write, so playing starts with the whole tone queued and no
// wait for room (which some sound servers answer late). It adds no delay:
// playing is started by hand as soon as the tone is written.
constexpr unsigned kLatencyMicros = 500000;
// How long past a tone's end a device may take to play it out before it
// counts as stalled.
constexpr std::int64_t kStallNanos = 500'000'000;
// Longest sleep between two looks at how much is still queued.
constexpr std::int64_t kPollNanos = 5'000'000;

class AlsaSpeakerImpl final : public AlsaSpeaker {
 public:
  explicit AlsaSpeakerImpl(std::string device) : device_(std::move(device)) {}
  ~AlsaSpeakerImpl() override { Close(); }

  void Tone(int frequency, int duration) override {
    std::int64_t start = MonotonicNanos();
    TonePlan plan = PlanTone(frequency, duration);
    std::int64_t deadline = start + static_cast<std::int64_t>(plan.seconds * 1e9);
    if (plan.audible && plan.frames > 0 && Sounding()) {
      if (!Play(ToneSamples(plan), deadline + kStallNanos)) Close();
    }
    SleepUntil(deadline);
  }

  bool Sounding() override {
    if (!tried_) {
      tried_ = true;
      Open();
    }
    return pcm_ != nullptr;
  }

 private:
  void Open() {
    std::string error;
    if (LoadAlsa(&error) == nullptr) return;  // no ALSA: silent, as with no device
    QuietAlsaErrors();
    if (Alsa().pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
      pcm_ = nullptr;
      return;
    }
    if (Alsa().pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                              kSampleRate, 1, kLatencyMicros) < 0) {
      Close();
    }
  }

  void Close() {
    if (pcm_ != nullptr) Alsa().pcm_close(pcm_);
    pcm_ = nullptr;
  }

  // Writes the samples and waits until the device has played them; false
  // when the device fails or has not finished by `give_up`.
  bool Play(const std::vector<std::int16_t>& samples, std::int64_t give_up) {
    snd_pcm_state_t state = Alsa().pcm_state(pcm_);
    if (state != SND_PCM_STATE_PREPARED && Alsa().pcm_prepare(pcm_) < 0) return false;
    const std::int16_t* next = samples.data();
    snd_pcm_uframes_t left = samples.size();
    while (left > 0) {
      snd_pcm_sframes_t written = Alsa().pcm_writei(pcm_, next, left);
      if (written == -EAGAIN) {
        if (MonotonicNanos() > give_up) return false;
        Alsa().pcm_wait(pcm_, 10);
        continue;
      }
      if (written < 0) {
        if (Alsa().pcm_recover(pcm_, static_cast<int>(written), 1) < 0) return false;
        continue;
      }
      next += written;
      left -= static_cast<snd_pcm_uframes_t>(written);
    }
    // A tone shorter than the device's start threshold has not started.
    if (Alsa().pcm_state(pcm_) == SND_PCM_STATE_PREPARED && Alsa().pcm_start(pcm_) < 0)
      return false;
    // Waits on the clock while the device reports frames still to play,
    // rather than draining, which blocks for seconds on some plugins and
    // means something different on each without blocking. A stream that has
    // stopped (run dry) has played everything it was given.
    while (Alsa().pcm_state(pcm_) == SND_PCM_STATE_RUNNING) {
      snd_pcm_sframes_t queued = 0;
      int got = Alsa().pcm_delay(pcm_, &queued);
      if (got == -EPIPE) break;
      if (got < 0) return false;
      if (queued <= 0) break;
      std::int64_t now = MonotonicNanos();
      if (now > give_up) return false;
      std::int64_t rest = static_cast<std::int64_t>(queued) * 1'000'000'000 / kSampleRate;
      SleepUntil(now + (rest < kPollNanos ? rest : kPollNanos));
    }
    Alsa().pcm_drop(pcm_);
    return Alsa().pcm_prepare(pcm_) >= 0;
  }

  std::string device_;
  snd_pcm_t* pcm_ = nullptr;
  bool tried_ = false;
};

}  // namespace

std::unique_ptr<AlsaSpeaker> AlsaSpeaker::Make(std::string device) {
  return std::make_unique<AlsaSpeakerImpl>(std::move(device));
}

}  // namespace numbrook
