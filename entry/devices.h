// The real devices of a drill, made from the options: the speaker, the
// voice, the clock, the printer with its failure question, and the display
// (the terminal, or the plain display of lines where asked for or where the
// terminal cannot be drawn on), as the bundle the program installs
// (program/devices.h), with what owns them.
#ifndef NUMBROOK_ENTRY_DEVICES_H_
#define NUMBROOK_ENTRY_DEVICES_H_

#include <memory>
#include <optional>
#include <string>

#include "entry/options.h"
#include "program/devices.h"
#include "services/audio/speaker.h"
#include "services/audio/voice.h"
#include "services/cells/backend.h"
#include "services/plain/plain_backend.h"
#include "services/platform/clock.h"
#include "services/printer/printer.h"

namespace numbrook {

struct RealDevices {
  std::unique_ptr<Speaker> speaker;
  std::unique_ptr<Voice> voice;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<Printer> printer;
  std::unique_ptr<Backend> terminal;
  std::unique_ptr<PlainBackend> lines;
  Devices bundle;  // pointing at the above
};

// A device that could not be made: the line for standard error and the
// status to end with.
struct DeviceFailure {
  std::string line;
  int status;
};

// Makes every device; nothing, or the first failure.
std::optional<DeviceFailure> MakeDevices(const Options& options, RealDevices* devices);

}  // namespace numbrook

#endif  // NUMBROOK_ENTRY_DEVICES_H_
