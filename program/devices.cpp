/*
 * Swaps the devices through each service's install call, which hands back the device it displaced,
 * so undoing a swap is the same call made with the collected bundle.
 */
#include "program/devices.h"

#include <utility>

#include "services/screen/narration.h"
#include "services/screen/screen.h"

namespace numbrook {

Devices InstallDevices(Devices devices) {
  Devices replaced;
  replaced.files = InstallFileEnv(devices.files);
  replaced.clock = InstallClock(devices.clock);
  replaced.random = InstallRandomSource(devices.random);
  replaced.speaker = InstallSpeaker(devices.speaker);
  replaced.voice = InstallVoice(devices.voice);
  replaced.printer = InstallPrinter(devices.printer);
  replaced.device_hooks = InstallDeviceHooks(std::move(devices.device_hooks));
  replaced.narrator = InstallNarrator(devices.narrator);
  return replaced;
}

ScopedDevices::ScopedDevices(Devices devices) : screen_started_(devices.display != nullptr) {
  Backend* display = devices.display;
  replaced_ = InstallDevices(std::move(devices));
  // Started last, so the screen comes up with the bundle's devices already installed.
  if (screen_started_) StartScreen(display);
}

ScopedDevices::~ScopedDevices() {
  // The screen goes first, while the devices it ran with are still in place.
  if (screen_started_) StopScreen();
  InstallDevices(std::move(replaced_));
}

}  // namespace numbrook
