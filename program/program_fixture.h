// Test-only: the whole program on twins.
//
// Every device of the bundle a twin (devices_testing.h: the answer log on an
// in-memory disk, the virtual screen, a recording speaker and voice, a clock
// and a random source that read what the test scripts, an in-memory
// printer), installed for the test and put back after it; a temporary
// working directory for what printers write there; the globals back at
// their initial values. Tests drive procedures with keys on `screen` and read the
// outcome from the globals, the grid, the tones and the printer's bytes.
#ifndef NUMBROOK_PROGRAM_PROGRAM_FIXTURE_H_
#define NUMBROOK_PROGRAM_PROGRAM_FIXTURE_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "program/answer_log.h"
#include "program/devices.h"
#include "program/devices_testing.h"
#include "program/globals.h"
#include "services/audio/speaker.h"
#include "services/data/file_env.h"
#include "services/data/testing/mem_file_env.h"
#include "services/platform/clock.h"
#include "services/platform/platform_testing.h"
#include "services/platform/random.h"
#include "services/printer/memory_printer.h"
#include "services/printer/print_job.h"
#include "services/printer/printer.h"
#include "services/screen/screen.h"
#include "services/virtual/virtual_backend.h"
#include "testing/kit.h"

namespace numbrook {

// Readable failure messages for the value kinds and tones.
template <int N>
void PrintTo(const Text<N>& text, std::ostream* os) {
  *os << '"' << text.View() << '"';
}
template <int D, int P>
void PrintTo(const Decimal<D, P>& value, std::ostream* os) {
  *os << value.Value();
}
template <typename Int>
void PrintTo(const Whole<Int>& value, std::ostream* os) {
  *os << value.Value();
}
inline void PrintTo(const RecordingSpeaker::Played& tone, std::ostream* os) {
  *os << tone.frequency << "/" << tone.duration;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    previous_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    TEST_ResetGlobals();
    devices_ = std::make_unique<ScopedDevices>(twins_.Bundle());
  }

  void TearDown() override {
    CloseAnswerLog();
    devices_.reset();  // the screen stopped, every device put back
    std::filesystem::current_path(previous_dir_);
  }

  // Opens (creating) the answer log in the test's directory.
  void OpenLog() { G_OPENFILES(); }

  // Every record of the log in key order, read through the program's own
  // operations (NBK is left holding the last one).
  std::vector<NbkRecord> LoggedRecords() {
    std::vector<NbkRecord> records;
    StartAnswerKeyOrder();
    while (!AnswerLogAtEnd()) {
      ReadNextAnswer();
      records.push_back(NBK);
    }
    return records;
  }

  std::vector<RecordingSpeaker::Played> Tones() const { return speaker.played; }

  TwinDevices twins_;
  VirtualBackend& screen = twins_.screen;
  RecordingSpeaker& speaker = twins_.speaker;
  FakeClock& clock = twins_.clock;
  ScriptedRandom& random = twins_.random;
  MemoryPrinter& printer = twins_.printer;
  MemFileEnv& disk = twins_.disk;  // where the answer log lives
  kit::ScratchFolder scratch_{"numbrook-program"};
  std::filesystem::path dir_ = scratch_.path();

 private:
  std::filesystem::path previous_dir_;
  std::unique_ptr<ScopedDevices> devices_;
};

}  // namespace numbrook

#endif  // NUMBROOK_PROGRAM_PROGRAM_FIXTURE_H_
