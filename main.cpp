// The program's entry, in three steps: read the options and the settings
// files (and answer those that need no drill: --help, --version,
// --settings, the teacher's command), make the devices, run the drill on
// them.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "entry/devices.h"
#include "entry/options.h"
#include "entry/settings_file.h"
#include "history/class_record.h"
#include "history/postgres_record.h"
#include "history/save.h"
#include "menu/numbrook.h"
#include "practice/practice.h"
#include "program/devices.h"
#include "program/exit_status.h"
#include "services/platform/ending.h"
#include "teacher/class_command.h"
#include "teacher/command.h"
#include "values/product.h"
#include "version.h"

namespace {

// The help file beside the program (a build), else where an install puts it.
std::string DefaultHelpFile() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::string(numbrook::kHelpFileName);
  const fs::path dir = program.parent_path();
  for (const fs::path& candidate : {dir / numbrook::kHelpFileName,
                                    dir / ".." / "share" / "numbrook" / numbrook::kHelpFileName}) {
    if (fs::exists(candidate, error)) return candidate.lexically_normal().string();
  }
  return (dir / numbrook::kHelpFileName).string();
}

const char* GetEnvironment(const char* name) { return std::getenv(name); }

// The settings files there are, /etc/numbrook.conf first; a file that is
// there but cannot be trusted or read is one line on standard error.
std::vector<numbrook::SettingsFile> ReadSettingsFiles() {
  using namespace numbrook;
  std::vector<SettingsFile> files;
  for (const std::string& path :
       {std::string(kSystemSettingsFile), UserSettingsFile(GetEnvironment)}) {
    std::string ignored;
    if (std::optional<SettingsFile> file = ReadSettingsFile(path, &ignored)) {
      files.push_back(std::move(*file));
    }
    if (!ignored.empty()) std::fprintf(stderr, "numbrook: %s\n", ignored.c_str());
  }
  return files;
}

// The teacher's `numbrook history`.
int RunTeacher(const numbrook::Options& options, const std::string& history) {
  using namespace numbrook;
  if (options.history == "off" || history.empty()) {
    std::fprintf(stderr, "numbrook history: no history folder (--history=DIR)\n");
    return kExitUsage;
  }
  const bool colour = ::isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr;
  const HistoryQuery query{.folder = history,
                           .pupil = options.pupil,
                           .since = options.since,
                           .until = options.until,
                           .csv = options.csv,
                           .answers = options.answers,
                           .facts = options.facts,
                           .pairs = options.pairs,
                           .printer = options.history_printer};
  // A class record: what the server lets this login read of it.
  if (IsClassRecord(history)) {
    PostgresRecord record(history);
    return RunHistoryCommand(query, record, stdout, stderr, colour);
  }
  return RunHistoryCommand(query, stdout, stderr, colour);
}

// Step one: the options, and what they answer without a drill. The status
// to end with, or nothing when the drill is to run (the history folder and
// the help file then set).
std::optional<int> ReadOptions(int argc, char** argv, numbrook::Options* options,
                               std::string* record_folder, std::string* class_record) {
  using namespace numbrook;
  ParsedOptions parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc),
                                      GetEnvironment, ReadSettingsFiles());
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "numbrook: %s\n", parsed.error.c_str());
    return kExitUsage;
  }
  *options = parsed.options;
  if (options->show_help) {
    std::fputs((HelpText() + "\n" + ClassCommandHelp()).c_str(), stdout);
    return kExitSuccess;
  }
  const std::string history =
      options->history.empty() ? DefaultHistoryFolder(GetEnvironment) : options->history;
  if (options->show_settings) {
    Options in_force = *options;
    in_force.history = history;
    in_force.help_file = options->help_file.empty() ? DefaultHelpFile() : options->help_file;
    std::fputs(SettingsText(in_force, parsed).c_str(), stdout);
    return kExitSuccess;
  }
  if (options->history_command) return RunTeacher(*options, history);
  // The pupil's own folder is made on the first run; one named with
  // --history is the user's to make.
  if (IsClassRecord(history)) {
    SetClassRecord(history, DefaultHistoryFolder(GetEnvironment));
    *class_record = history;
  } else if (options->history != "off") {
    SetHistoryFolder(history, options->history.empty());
    *record_folder = history;
  }
  const std::string help_file = options->help_file.empty() ? DefaultHelpFile() : options->help_file;
  if (options->show_version) {
    std::printf("numbrook %s\nhelp file: %s\n", kVersion, help_file.c_str());
    return kExitSuccess;
  }
  HELP_FILE_PATH = help_file;
  return std::nullopt;
}

// Step three: the drill on the devices, installed for the run. The ending
// steps (the run kept, the log closed) run while the screen still works.
int Run(const numbrook::RealDevices& devices, const numbrook::Options& options,
        const std::string& record_folder, const std::string& class_record) {
  using namespace numbrook;
  ScopedDevices installed(devices.bundle);
  if (options.practice_command) {
    RunPractice({.help_file = HELP_FILE_PATH,
                 .history_folder = record_folder,
                 .class_record = class_record});
  } else {
    NUMBROOK();
  }
  RunEndingSteps();
  return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace numbrook;
  // The admin's `numbrook class`, with a command line of its own.
  if (argc > 1 && std::string_view(argv[1]) == "class") {
    return RunClassCommand(std::vector<std::string>(argv + 2, argv + argc), GetEnvironment, stdout,
                           stderr);
  }
  Options options;
  std::string record_folder;  // the pupil's history, for practice; empty when off
  std::string class_record;   // the class record, for practice's assignment
  if (std::optional<int> status =
          ReadOptions(argc, argv, &options, &record_folder, &class_record)) {
    return *status;
  }
  // Runs that waited for the class record are sent before the drill.
  SendUnsentRuns();
  // A shutdown's SIGTERM, a hang-up, SIGINT and SIGQUIT from here on let
  // the program run its ending steps before it ends by them: the run kept
  // (added by SetHistoryFolder), then the log closed (added as it opens).
  WatchForEndRequests();
  RealDevices devices;
  if (std::optional<DeviceFailure> failure = MakeDevices(options, &devices)) {
    std::fprintf(stderr, "%s\n", failure->line.c_str());
    return failure->status;
  }
  return Run(devices, options, record_folder, class_record);
}
