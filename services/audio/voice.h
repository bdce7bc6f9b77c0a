// Words spoken aloud: the program's voice.
//
// Say(words) starts saying the words and returns at once; whatever was
// still being said is cut first. Hush() cuts speech and returns only once
// the voice is quiet, so a tone played after it is never overlapped.
// Nothing is said until a voice is installed (the default is mute), and a
// voice that cannot speak (no speech library, no sound device) reports it
// once through Say's result and is mute from then on: speech is a help,
// never a reason for the drill to stop.
//
// Voices: "espeak" speaks through espeak-ng on ALSA's default device;
// "wav:PATH" writes what it says into a WAV file instead (for checking what
// was said); the test twin records the words.
#ifndef NUMBROOK_SERVICES_AUDIO_VOICE_H_
#define NUMBROOK_SERVICES_AUDIO_VOICE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace numbrook {

class Voice {
 public:
  virtual ~Voice() = default;
  // Cuts what is being said and starts on `words`. False, with the reason
  // in *error, when the voice cannot speak (it is mute from then on).
  virtual bool Say(std::string_view words, std::string* error) = 0;
  // Returns once nothing is being said.
  virtual void Hush() = 0;
};

// A voice for a --speak value: "yes" (espeak-ng aloud) or "wav:PATH", with
// espeak-ng's voice `voice_name` (empty: its default). Nothing is loaded or
// opened until the first Say. nullptr and a one-line reason in *error for a
// value that is not one of these, or a PATH that cannot be written as the
// user's own file (owned_file.h: a link, a FIFO, another user's file).
std::unique_ptr<Voice> MakeVoice(std::string_view setting, std::string voice_name,
                                 std::string* error);

// The procedures' speech services, through the installed voice (mute until
// one is installed; the caller keeps ownership). Say returns the voice's
// failure text the first time it fails, and "" otherwise.
std::string Say(std::string_view words);
void Hush();
// Returns the voice it replaces.
Voice* InstallVoice(Voice* voice);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_AUDIO_VOICE_H_
