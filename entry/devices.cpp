/*
 * Builds the devices one after another from the parsed options and stops at the first that fails,
 * handing back its message and exit status. RealDevices owns the devices through unique_ptrs,
 * while its bundle holds plain pointers to the same objects, so it must outlive whoever uses the
 * bundle. The display is made last, so a refused sound or voice option is reported before a
 * terminal backend is made.
 */
#include "entry/devices.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "program/exit_status.h"
#include "services/platform/ending.h"
#include "services/platform/random.h"
#include "services/printer/print_job.h"
#include "services/screen/boxes.h"
#include "services/term/terminal_backend.h"

namespace numbrook {
namespace {

// Lines of text where asked for, or where the terminal cannot be drawn on:
// a screen reader follows them, and TERM=dumb still drills.
std::optional<DeviceFailure> MakeDisplay(const Options& options, RealDevices* devices) {
  const char* term = std::getenv("TERM");
  // getenv returns null for an unset variable, and a string_view must not be built from null, so
  // that test comes first.
  bool plain = options.plain || (term != nullptr && std::string_view(term) == "dumb");
  if (!plain) {
    std::string error;
    bool cannot_draw = false;
    devices->terminal = MakeTerminalBackend(
        &error, &cannot_draw,
        options.terminal_colours ? TerminalColours::kTerminal : TerminalColours::kPc);
    // Only a terminal that cannot be drawn on falls back to plain lines; another failure ends the
    // start with its own message.
    if (!devices->terminal && !cannot_draw) {
      return DeviceFailure{"numbrook: " + Printable(error), kExitFailure};
    }
    plain = !devices->terminal;
  }
  if (plain) {
    devices->lines = std::make_unique<PlainBackend>(STDIN_FILENO, stdout);
    devices->bundle.narrator = devices->lines.get();
    TakeEndSignals();  // the full screen's own handlers note them there
  }
  devices->bundle.display =
      plain ? static_cast<Backend*>(devices->lines.get()) : devices->terminal.get();
  return std::nullopt;
}

}  // namespace

std::optional<DeviceFailure> MakeDevices(const Options& options, RealDevices* devices) {
  std::string error;
  devices->speaker = MakeSpeaker(options.sound, &error);
  if (!devices->speaker) {
    return DeviceFailure{"numbrook: option --sound: " + Printable(error), kExitUsage};
  }
  devices->bundle.speaker = devices->speaker.get();
  if (!options.speak.empty()) {
    devices->voice = MakeVoice(options.speak, options.voice, &error);
    if (!devices->voice) {
      return DeviceFailure{"numbrook: option --speak: " + Printable(error), kExitUsage};
    }
    devices->bundle.voice = devices->voice.get();
  }
  devices->clock = MakeSystemClock(options.set_system_clock);
  devices->bundle.clock = devices->clock.get();
  // Tests that a seed was given, not its value, so a seed of 0 still seeds the generator.
  if (options.seed) SeedRandom(*options.seed);
  devices->printer = MakePrinter(options.printer);
  devices->bundle.printer = devices->printer.get();
  devices->bundle.device_hooks = DeviceHooks{
      .ask = AskAboutDevice,
      .fatal = [](std::string_view message) { FatalStop(message, kExitFailure); },
  };
  return MakeDisplay(options, devices);
}

}  // namespace numbrook
