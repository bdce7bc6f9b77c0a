// Test-only: a twin of every device of the bundle (devices.h), and the
// twins' names for the check that the program links none of them.
//
// The twins: the answer log's disk in memory (its faults can be set), a
// clock and a random source that read what the test scripts, a speaker and
// a voice that record, an in-memory printer, a narrator that records, and
// the virtual screen.
#ifndef NUMBROOK_PROGRAM_DEVICES_TESTING_H_
#define NUMBROOK_PROGRAM_DEVICES_TESTING_H_

#include <string>
#include <tuple>
#include <vector>

#include "program/devices.h"
#include "services/audio/audio_testing.h"
#include "services/audio/speaker.h"
#include "services/data/testing/mem_file_env.h"
#include "services/platform/platform_testing.h"
#include "services/printer/memory_printer.h"
#include "services/virtual/virtual_backend.h"

namespace numbrook {

// One of each twin, in the order of the bundle's devices.
using TwinTypes = std::tuple<MemFileEnv, FakeClock, ScriptedRandom, RecordingSpeaker,
                             RecordingVoice, MemoryPrinter, RecordingNarrator, VirtualBackend>;

class TwinDevices {
 public:
  // The bundle of the twins: every device, the virtual screen the display;
  // the narrator only when asked for (the screen runtime then narrates, as
  // for the plain display); no one to answer a failing printer.
  Devices Bundle(bool narrated = false);

  // The twins' type names ("numbrook::MemFileEnv"), from TwinTypes.
  static std::vector<std::string> TypeNames();

 private:
  TwinTypes twins_;

 public:
  MemFileEnv& disk = std::get<MemFileEnv>(twins_);
  FakeClock& clock = std::get<FakeClock>(twins_);
  ScriptedRandom& random = std::get<ScriptedRandom>(twins_);
  RecordingSpeaker& speaker = std::get<RecordingSpeaker>(twins_);
  RecordingVoice& voice = std::get<RecordingVoice>(twins_);
  MemoryPrinter& printer = std::get<MemoryPrinter>(twins_);
  RecordingNarrator& narrator = std::get<RecordingNarrator>(twins_);
  VirtualBackend& screen = std::get<VirtualBackend>(twins_);
};

}  // namespace numbrook

#endif  // NUMBROOK_PROGRAM_DEVICES_TESTING_H_
