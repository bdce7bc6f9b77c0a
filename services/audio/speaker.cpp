// The silent and WAV speakers, the choice among speakers, and the
// procedures' tone service.

#include "services/audio/speaker.h"

#include <cstdlib>
#include <utility>

#include "services/audio/alsa_speaker.h"
#include "services/audio/tone_plan.h"
#include "services/audio/wav_file.h"
#include "services/platform/before_wait.h"
#include "services/platform/ending.h"

namespace numbrook {
namespace {

std::int64_t DeadlineOf(const TonePlan& plan, std::int64_t start) {
  return start + static_cast<std::int64_t>(plan.seconds * 1e9);
}

class SilentSpeaker final : public Speaker {
 public:
  void Tone(int frequency, int duration) override {
    std::int64_t start = MonotonicNanos();
    SleepUntil(DeadlineOf(PlanTone(frequency, duration), start));
  }
};

// The test-only speaker of "silent" under NUMBROOK_TEST_TONES_DO_NOT_WAIT=1.
class NotWaitingSpeaker final : public Speaker {
 public:
  void Tone(int, int) override {}
};

bool TEST_TonesDoNotWait() {
  const char* value = std::getenv("NUMBROOK_TEST_TONES_DO_NOT_WAIT");  // test-only switch
  return value != nullptr && std::string_view(value) == "1";
}

// Writes every tone and pause into the file and waits silently: the file is
// the record of what would have sounded, and a run that writes it (a test,
// a recording) wants nothing played aloud.
class WavSpeaker final : public Speaker {
 public:
  explicit WavSpeaker(std::unique_ptr<WavFile> file) : file_(std::move(file)) {}

  void Tone(int frequency, int duration) override {
    std::int64_t start = MonotonicNanos();
    TonePlan plan = PlanTone(frequency, duration);
    // A failed write leaves the file whole as it last was; the run goes on.
    file_->Append(ToneSamples(plan));
    SleepUntil(DeadlineOf(plan, start));
  }

 private:
  std::unique_ptr<WavFile> file_;
};

Speaker* installed_speaker = nullptr;

}  // namespace

std::unique_ptr<Speaker> MakeSpeaker(std::string_view setting, std::string* error) {
  if (setting == "auto" || setting == "alsa") return AlsaSpeaker::Make("default");
  if (setting == "silent") {
    if (TEST_TonesDoNotWait()) return std::make_unique<NotWaitingSpeaker>();
    return std::make_unique<SilentSpeaker>();
  }
  if (setting.starts_with("wav:") && setting.size() > 4) {
    const std::string path(setting.substr(4));
    std::unique_ptr<WavFile> file = WavFile::Create(path, kSampleRate, error);
    if (file == nullptr) {
      *error = "cannot write " + path + ": " + *error;
      return nullptr;
    }
    return std::make_unique<WavSpeaker>(std::move(file));
  }
  *error = "sound must be auto, alsa, silent or wav:PATH, not '" + std::string(setting) + "'";
  return nullptr;
}

void Tone(int frequency, int duration) {
  static SilentSpeaker silent;
  if (EndRequested() != 0) return;  // on the way out: the tones would only hold it up
  BeforeWaiting();
  (installed_speaker != nullptr ? *installed_speaker : silent).Tone(frequency, duration);
}

void Tone() { Tone(150, 16); }

Speaker* InstallSpeaker(Speaker* speaker) { return std::exchange(installed_speaker, speaker); }

}  // namespace numbrook
