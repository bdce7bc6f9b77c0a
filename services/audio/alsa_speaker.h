// The speaker that plays through ALSA.
//
// The device is opened once, on the first audible tone, and kept. Each
// audible tone is written as a square wave and Tone returns only when the
// device has played it out (and not before the tone's ticks have passed).
// Opening without blocking, writing with a time limit and an error handler
// that prints nothing keep a missing, busy or stalled device from stopping
// the run or writing over the screen: on any failure the device is closed
// for good and every later tone is a silent wait of the same length.
#ifndef NUMBROOK_SERVICES_AUDIO_ALSA_SPEAKER_H_
#define NUMBROOK_SERVICES_AUDIO_ALSA_SPEAKER_H_

#include <memory>
#include <string>

#include "services/audio/speaker.h"

namespace numbrook {

class AlsaSpeaker : public Speaker {
 public:
  // An ALSA device name: "default", or any other (tests use "file:...").
  static std::unique_ptr<AlsaSpeaker> Make(std::string device);
  // True while the device is open and has not failed; opens it if no tone
  // has tried yet.
  virtual bool Sounding() = 0;
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_AUDIO_ALSA_SPEAKER_H_
