/*
 * Fills one table of ALSA function pointers on the first successful call and hands out that same
 * table from then on. A failed call leaves the shared table untouched, so a later call tries
 * again.
 */
#include "services/audio/alsa_loader.h"

#include "services/platform/shared_library.h"

namespace numbrook {
namespace {

constexpr const char* kAlsaLibrary = "libasound.so.2";
constexpr const char* kNeeds = "sound needs libasound2: ";

AlsaApi g_api{};
bool g_loaded = false;

// Stops at the first name not found. A field added to AlsaApi needs its line here too, or it stays
// null.
bool BindAll(void* library, AlsaApi* api) {
  return Bind(library, "snd_lib_error_set_handler", &api->lib_error_set_handler) &&
         Bind(library, "snd_strerror", &api->strerror) &&
         Bind(library, "snd_pcm_open", &api->pcm_open) &&
         Bind(library, "snd_pcm_set_params", &api->pcm_set_params) &&
         Bind(library, "snd_pcm_close", &api->pcm_close) &&
         Bind(library, "snd_pcm_state", &api->pcm_state) &&
         Bind(library, "snd_pcm_prepare", &api->pcm_prepare) &&
         Bind(library, "snd_pcm_writei", &api->pcm_writei) &&
         Bind(library, "snd_pcm_wait", &api->pcm_wait) &&
         Bind(library, "snd_pcm_recover", &api->pcm_recover) &&
         Bind(library, "snd_pcm_start", &api->pcm_start) &&
         Bind(library, "snd_pcm_delay", &api->pcm_delay) &&
         Bind(library, "snd_pcm_drop", &api->pcm_drop);
}

}  // namespace

const AlsaApi* LoadAlsa(std::string* error) {
  if (g_loaded) return &g_api;
  // Every symbol bound now, so that a broken install fails here, as a
  // value, and never in the middle of a tone.
  AlsaApi api{};
  if (OpenAndBind(kAlsaLibrary, /*lazy=*/false, kNeeds, BindAll, &api, error) == nullptr) {
    return nullptr;
  }
  // Published only when complete, so Alsa() never gives out half a table.
  g_api = api;
  g_loaded = true;
  return &g_api;
}

const AlsaApi& Alsa() { return g_api; }

namespace {
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

// Needs a successful LoadAlsa first, since it calls through the table.
void QuietAlsaErrors() { g_api.lib_error_set_handler(IgnoreAlsaError); }

}  // namespace numbrook
