// ALSA, loaded the first time a tone or a voice is to be played.
//
// libasound is a large library with thousands of relocations: linked, it
// would be mapped and bound at every start of the program, also by a
// pupil on --sound=silent and by every test. LoadAlsa opens libasound.so.2
// with dlopen the first time a speaker or the voice opens a device and
// binds the functions they call; ALSA's header still gives their types at
// compile time.
//
// LoadAlsa returns the whole table or nullptr with the reason: a library
// that cannot be opened or lacks a function is reported, never half used
// (the callers then play silently, as with no device). A loaded table stays
// loaded for the rest of the process. Not thread-safe: the program plays
// from its one thread, and the voice loads it before its thread starts.
#ifndef NUMBROOK_SERVICES_AUDIO_ALSA_LOADER_H_
#define NUMBROOK_SERVICES_AUDIO_ALSA_LOADER_H_

#include <alsa/asoundlib.h>

#include <string>

namespace numbrook {

// The ALSA functions the speakers use, named without their "snd_".
struct AlsaApi {
  decltype(&snd_lib_error_set_handler) lib_error_set_handler;
  decltype(&snd_strerror) strerror;
  decltype(&snd_pcm_open) pcm_open;
  decltype(&snd_pcm_set_params) pcm_set_params;
  decltype(&snd_pcm_close) pcm_close;
  decltype(&snd_pcm_state) pcm_state;
  decltype(&snd_pcm_prepare) pcm_prepare;
  decltype(&snd_pcm_writei) pcm_writei;
  decltype(&snd_pcm_wait) pcm_wait;
  decltype(&snd_pcm_recover) pcm_recover;
  decltype(&snd_pcm_start) pcm_start;
  decltype(&snd_pcm_delay) pcm_delay;
  decltype(&snd_pcm_drop) pcm_drop;
};

const AlsaApi* LoadAlsa(std::string* error);

// The table LoadAlsa has loaded; only for code that holds a device it
// opened through it.
const AlsaApi& Alsa();

// Keeps ALSA from printing its own errors over the screen: the speakers
// and the voice report what fails themselves.
void QuietAlsaErrors();

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_AUDIO_ALSA_LOADER_H_
