// The program's entry: options, then the devices, then the drill.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "history/save.h"
#include "menu/numbrook.h"
#include "menu/options.h"
#include "program/exit_status.h"
#include "services/audio/speaker.h"
#include "services/audio/voice.h"
#include "services/plain/plain_backend.h"
#include "services/platform/clock.h"
#include "services/platform/ending.h"
#include "services/platform/random.h"
#include "services/printer/printer.h"
#include "services/printer/report.h"
#include "services/screen/boxes.h"
#include "services/screen/narration.h"
#include "services/screen/screen.h"
#include "services/term/terminal_backend.h"
#include "teacher/command.h"
#include "version.h"

namespace {

// The help file beside the program (a build), else where an install puts it.
std::string DefaultHelpFile() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return "NUMBROOK.HLP";
  const fs::path dir = program.parent_path();
  for (const fs::path& candidate :
       {dir / "NUMBROOK.HLP", dir / ".." / "share" / "numbrook" / "NUMBROOK.HLP"}) {
    if (fs::exists(candidate, error)) return candidate.lexically_normal().string();
  }
  return (dir / "NUMBROOK.HLP").string();
}

}  // namespace

// Longer than the house allows (97 lines, 81 statements): the start-up
// steps stand in their order here until they are split.
// NOLINTNEXTLINE(readability-function-size)
int main(int argc, char** argv) {
  using namespace numbrook;
  std::vector<std::string> args(argv + 1, argv + argc);
  ParsedOptions parsed =
      ParseOptions(args, [](const char* name) -> const char* { return std::getenv(name); });
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "numbrook: %s\n", parsed.error.c_str());
    return kExitUsage;
  }
  const Options& options = parsed.options;
  if (options.show_help) {
    std::fputs(HelpText().c_str(), stdout);
    return kExitSuccess;
  }
  const std::string default_history =
      DefaultHistoryFolder([](const char* name) -> const char* { return std::getenv(name); });
  const bool history_off = options.history == "off";
  const std::string history = options.history.empty() ? default_history : options.history;
  if (options.history_command) {
    if (history_off || history.empty()) {
      std::fprintf(stderr, "numbrook history: no history folder (--history=DIR)\n");
      return kExitUsage;
    }
    const bool colour = ::isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr;
    return RunHistoryCommand(HistoryQuery{.folder = history,
                                          .pupil = options.pupil,
                                          .since = options.since,
                                          .csv = options.csv,
                                          .answers = options.answers,
                                          .facts = options.facts,
                                          .printer = options.history_printer},
                             stdout, stderr, colour);
  }
  // The pupil's own folder is made on the first run; a class folder given
  // with --history is the teacher's to make.
  if (!history_off) SetHistoryFolder(history, options.history.empty());
  const std::string help_file = options.help_file.empty() ? DefaultHelpFile() : options.help_file;
  if (options.show_version) {
    std::printf("numbrook %s\nhelp file: %s\n", kVersion, help_file.c_str());
    return kExitSuccess;
  }

  // A shutdown's SIGTERM, a hang-up, SIGINT and SIGQUIT from here on let
  // the program run its ending steps before it ends by them: the run kept
  // (added by SetHistoryFolder above), then the log closed (added as it
  // opens).
  WatchForEndRequests();
  std::string error;
  std::unique_ptr<Speaker> speaker = MakeSpeaker(options.sound, &error);
  if (!speaker) {
    std::fprintf(stderr, "numbrook: option --sound: %s\n", Printable(error).c_str());
    return kExitUsage;
  }
  InstallSpeaker(speaker.get());
  std::unique_ptr<Voice> voice;
  if (!options.speak.empty()) {
    voice = MakeVoice(options.speak, options.voice, &error);
    if (!voice) {
      std::fprintf(stderr, "numbrook: option --speak: %s\n", Printable(error).c_str());
      return kExitUsage;
    }
    InstallVoice(voice.get());
  }
  std::unique_ptr<Clock> clock = MakeSystemClock(options.set_system_clock);
  InstallClock(clock.get());
  if (options.seed) SeedRandom(*options.seed);
  std::unique_ptr<Printer> printer = MakePrinter(options.printer);
  InstallPrinter(printer.get());
  InstallDeviceHooks(DeviceHooks{
      .ask =
          [](std::string_view message) {
            return static_cast<DeviceChoice>(ChoiceBox(message, kDeviceChoiceTexts));
          },
      .fatal = [](std::string_view message) { FatalStop(message, kExitFailure); },
  });
  HELP_FILE_PATH = help_file;

  // Lines of text where asked for, or where the terminal cannot be drawn
  // on: a screen reader follows them, and TERM=dumb still drills.
  const char* term = std::getenv("TERM");
  bool plain = options.plain || (term != nullptr && std::string_view(term) == "dumb");
  std::unique_ptr<Backend> terminal;
  if (!plain) {
    bool cannot_draw = false;
    terminal = MakeTerminalBackend(
        &error, &cannot_draw,
        options.terminal_colours ? TerminalColours::kTerminal : TerminalColours::kPc);
    if (!terminal && !cannot_draw) {
      std::fprintf(stderr, "numbrook: %s\n", Printable(error).c_str());
      return kExitFailure;
    }
    plain = !terminal;
  }
  std::unique_ptr<PlainBackend> lines;
  if (plain) {
    lines = std::make_unique<PlainBackend>(STDIN_FILENO, stdout);
    InstallNarrator(lines.get());
    TakeEndSignals();  // the full screen's own handlers note them there
  }
  StartScreen(plain ? static_cast<Backend*>(lines.get()) : terminal.get());
  NUMBROOK();
  RunEndingSteps();
  StopScreen();
  return kExitSuccess;
}
