// Tones: the program's speaker.
//
// Tone(frequency, duration) plays for `duration` hundredths of a second and
// returns when the tone has ended. The length is whole ticks of the 18.2 Hz
// clock: ticks = duration * 10 / 55, truncated, one tick 1/18.2065 s. Below
// 100 Hz it is a silent pause of that length; a tone of 0 ticks is an
// audible click of a few milliseconds. Tone() is 150 Hz for 16.
//
// Backends: "alsa" plays a square wave on ALSA's default device, "silent"
// waits the same time without sound, "wav:PATH" writes every tone and pause
// into a WAV file and waits silently (it plays nothing aloud), "auto" is alsa
// when a device opens, else silent.
// A missing or failing sound device never stops a run: it falls back to
// silent waiting.
//
// Test-only: with NUMBROOK_TEST_TONES_DO_NOT_WAIT=1 in the environment,
// "silent" neither sounds nor waits, so end-to-end tests that do not time
// the tones run without pausing for every right answer's three tones.
#ifndef NUMBROOK_SERVICES_AUDIO_SPEAKER_H_
#define NUMBROOK_SERVICES_AUDIO_SPEAKER_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace numbrook {

// Ticks of the 18.2 Hz clock for a duration in hundredths of a second.
int ToneTicks(int duration);
// One tick in seconds.
inline constexpr double kTickSeconds = 1.0 / 18.2065;

class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void Tone(int frequency, int duration) = 0;
};

// Makes the speaker for a --sound value ("auto", "alsa", "silent",
// "wav:PATH"); nullptr and a one-line reason in *error for a bad value or
// a WAV file that cannot be written or is refused (wav_file.h).
std::unique_ptr<Speaker> MakeSpeaker(std::string_view setting, std::string* error);

// The procedures' tone service, through the installed speaker (silent until
// one is installed). The caller keeps ownership. What is drawn is shown
// before the tone starts (before_wait.h). Once an end is asked for
// (ending.h) no tone starts.
void Tone(int frequency, int duration);
void Tone();
// Returns the speaker it replaces.
Speaker* InstallSpeaker(Speaker* speaker);

// Test twin: records every tone and returns at once; `on_tone`, when set,
// runs as each tone starts (to look at the screen the pupil sees then).
class RecordingSpeaker final : public Speaker {
 public:
  struct Played {
    int frequency;
    int duration;
    friend bool operator==(const Played&, const Played&) = default;
  };
  void Tone(int frequency, int duration) override {
    played.push_back({frequency, duration});
    if (on_tone) on_tone();
  }
  std::vector<Played> played;
  std::function<void()> on_tone;
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_AUDIO_SPEAKER_H_
