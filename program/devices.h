// The devices the procedures use, as one bundle: the files, the clock, the
// random source, the speaker, the voice, the printer with its failure
// question, the narrator and the display.
//
// The procedures take no parameters: each service reaches the device
// installed for it. The entry makes the real devices and installs them once
// as a bundle; a test installs twins the same way (ScopedDevices) and gets
// back, at its end, every device it replaced. A device left null is the
// service's own default: the real disk, the system clock, the standard
// random numbers, silence, no voice, NUMBROOK.PRN, no narrator.
#ifndef NUMBROOK_PROGRAM_DEVICES_H_
#define NUMBROOK_PROGRAM_DEVICES_H_

#include "services/audio/speaker.h"
#include "services/audio/voice.h"
#include "services/cells/backend.h"
#include "services/cells/narrator.h"
#include "services/data/file_env.h"
#include "services/platform/clock.h"
#include "services/platform/random.h"
#include "services/printer/print_job.h"

namespace numbrook {

struct Devices {
  FileEnv* files = nullptr;
  Clock* clock = nullptr;
  RandomSource* random = nullptr;
  Speaker* speaker = nullptr;
  Voice* voice = nullptr;
  Printer* printer = nullptr;
  DeviceHooks device_hooks;  // the failing printer's question and its Abort
  Narrator* narrator = nullptr;
  // The screen's backend: the terminal, the plain display or the virtual
  // screen. Not installed with the rest; the run starts the screen on it.
  Backend* display = nullptr;
};

// Installs every device of the bundle but the display; returns the bundle
// it replaced (its display null).
Devices InstallDevices(Devices devices);

// Installs a bundle for as long as it lives, the screen started on its
// display (when it has one); then stops the screen and puts back every
// device it replaced.
class ScopedDevices {
 public:
  explicit ScopedDevices(Devices devices);
  ~ScopedDevices();
  ScopedDevices(const ScopedDevices&) = delete;
  ScopedDevices& operator=(const ScopedDevices&) = delete;

 private:
  Devices replaced_;
  bool screen_started_;
};

}  // namespace numbrook

#endif  // NUMBROOK_PROGRAM_DEVICES_H_
