// espeak-ng, loaded the first time something is said, and the voice that
// speaks through it.
//
// espeak-ng is opened with dlopen (libespeak-ng.so.1) so that a program
// that never speaks neither maps it nor needs it installed; its header
// gives the functions' types at compile time. The library is asked for
// samples (synchronous mode) and the samples go where the voice sends them:
// ALSA's default device, or a WAV file.
//
// The voice speaks on a thread of its own so that Say returns at once. Only
// that thread calls espeak-ng. Cutting is checked between slices of 20 ms
// of sound, so Hush returns within a few tens of milliseconds.
#ifndef NUMBROOK_SERVICES_AUDIO_ESPEAK_VOICE_H_
#define NUMBROOK_SERVICES_AUDIO_ESPEAK_VOICE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/audio/voice.h"

namespace numbrook {

inline constexpr std::string_view kEspeakLibrary = "libespeak-ng.so.1";

// Says `words` with espeak-ng's voice `voice_name` (empty: its default)
// into *samples at *sample_rate, synchronously, on the calling thread.
// Empty text on success, else why it could not (the library missing, its
// data missing, an unknown voice). Must not be called while an
// EspeakVoice of the same process speaks.
std::string SynthesizeWords(std::string_view words, const std::string& voice_name,
                            std::vector<std::int16_t>* samples, int* sample_rate);

// Where spoken samples go.
class SpeechSink {
 public:
  virtual ~SpeechSink() = default;
  // Called once, before the first samples. False, with the reason in
  // *error, when the sink cannot take samples.
  virtual bool Open(int sample_rate, std::string* error) = 0;
  // Takes a slice of samples; blocks at most while the device plays ahead
  // of it, and gives up when `cut` turns true. False when the device failed.
  virtual bool Write(const std::int16_t* samples, int count, const std::atomic<bool>& cut) = 0;
  // The utterance is over: what is queued plays out unless `cut` is or
  // turns true, in which case it is dropped at once.
  virtual void Finish(const std::atomic<bool>& cut) = 0;
};

std::unique_ptr<SpeechSink> MakeAlsaSpeechSink(std::string device);
std::unique_ptr<SpeechSink> MakeWavSpeechSink(std::string path);

std::unique_ptr<Voice> MakeEspeakVoice(std::unique_ptr<SpeechSink> sink, std::string voice_name);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_AUDIO_ESPEAK_VOICE_H_
