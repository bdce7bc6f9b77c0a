#include "services/audio/voice.h"

#include <utility>

#include "services/audio/espeak_voice.h"
#include "services/platform/owned_file.h"

namespace numbrook {
namespace {

Voice* installed = nullptr;
bool failure_told = false;

}  // namespace

std::unique_ptr<Voice> MakeVoice(std::string_view setting, std::string voice_name,
                                 std::string* error) {
  if (setting == "yes")
    return MakeEspeakVoice(MakeAlsaSpeechSink("default"), std::move(voice_name));
  if (setting.starts_with("wav:") && setting.size() > 4) {
    std::string path(setting.substr(4));
    // The file is made at the first Say, which checks it again; a path that
    // cannot be one is refused now, before the pupil starts.
    if (const OwnedFileStatus status = CheckOwnedFile(path); !status.ok()) {
      *error = "cannot write " + path + ": " + status.text;
      return nullptr;
    }
    return MakeEspeakVoice(MakeWavSpeechSink(std::move(path)), std::move(voice_name));
  }
  *error = "expected yes or wav:PATH, got '" + std::string(setting) + "'";
  return nullptr;
}

std::string Say(std::string_view words) {
  if (installed == nullptr) return "";
  std::string error;
  if (installed->Say(words, &error) || failure_told) return "";
  failure_told = true;
  return error;
}

void Hush() {
  if (installed != nullptr) installed->Hush();
}

Voice* InstallVoice(Voice* voice) {
  failure_told = false;
  return std::exchange(installed, voice);
}

}  // namespace numbrook
