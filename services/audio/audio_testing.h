// Test-only: the audio's twins, in the test-only library nbk_audio_testing
// (never linked into the program; lint.twins checks). A voice that records what it is asked to
// say, and a reader of the WAV files the speaker and the voice write.
// (The recording speaker is in speaker.h, beside the speaker.)
#ifndef NUMBROOK_SERVICES_AUDIO_AUDIO_TESTING_H_
#define NUMBROOK_SERVICES_AUDIO_AUDIO_TESTING_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/audio/voice.h"

namespace numbrook {

// Test twin: records what it is asked to say and when it is hushed.
class RecordingVoice final : public Voice {
 public:
  bool Say(std::string_view words, std::string*) override {
    said.emplace_back(words);
    return true;
  }
  void Hush() override { said.emplace_back("<hush>"); }
  std::vector<std::string> said;
};

// Reads a file laid out as wav_file.h describes (for checking what was written): the
// samples, and the sample rate in *sample_rate. Empty text on success, else
// what is wrong with the file.
std::string ReadWav(const std::string& path, std::vector<std::int16_t>* samples, int* sample_rate);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_AUDIO_AUDIO_TESTING_H_
