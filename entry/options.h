// The command line and its environment variables, made from one table
// (options.cpp: a row an option with its variable, how it takes a value,
// its parser and its --help line).
//
// Every option has an environment variable so a teacher can set it once;
// an option given on the command line wins over its variable. With no
// options and no variables the program behaves as a drill always has.
// A variable is not even read for an option given on the command line, so
// a bad value in it does not stop the program then.
#ifndef NUMBROOK_ENTRY_OPTIONS_H_
#define NUMBROOK_ENTRY_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "values/printable.h"

namespace numbrook {

struct Options {
  std::string sound = "auto";         // --sound, NUMBROOK_SOUND
  std::optional<std::uint32_t> seed;  // --seed, NUMBROOK_SEED
  bool set_system_clock = false;      // --set-system-clock, NUMBROOK_SET_SYSTEM_CLOCK
  std::string printer;                // --printer, NUMBROOK_PRINTER (empty: NUMBROOK.PRN)
  std::string help_file;              // --help-file, NUMBROOK_HLP (empty: beside the program)
  bool plain = false;                 // --plain, NUMBROOK_PLAIN
  std::string speak;                  // --speak, NUMBROOK_SPEAK (empty: silent; yes; wav:PATH)
  std::string voice;                  // --voice, NUMBROOK_VOICE (espeak-ng's voice name)
  // The history: "" the default folder (DefaultHistoryFolder), "off"
  // nothing kept, else the folder.
  std::string history;  // --history, NUMBROOK_HISTORY
  // `numbrook history`, the teacher's command, and its own options.
  bool history_command = false;
  std::string pupil;     // --pupil=LOGIN_OR_NAME
  std::string since;     // --since=YYYY-MM-DD
  std::string until;     // --until=YYYY-MM-DD
  bool csv = false;      // --csv
  bool answers = false;  // --answers (with --csv)
  bool facts = false;    // --facts
  // --printer as given on the command line of `numbrook history` only: a
  // NUMBROOK_PRINTER set for the pupils' drills must not send the
  // teacher's facts to the paper.
  std::string history_printer;
  bool terminal_colours = false;  // --colours=terminal, NUMBROOK_COLOURS (else pc)
  bool show_help = false;         // --help
  bool show_version = false;      // --version
};

struct ParsedOptions {
  Options options;
  std::string error;  // one line naming the option; empty when all is well
};

// `getenv` is a parameter so tests need not touch the real environment.
ParsedOptions ParseOptions(const std::vector<std::string>& args,
                           const char* (*getenv)(const char*));

// $XDG_DATA_HOME/numbrook, else $HOME/.local/share/numbrook; empty when
// neither is set.
std::string DefaultHistoryFolder(const char* (*getenv)(const char*));

// The text --help prints, made from the option table.
std::string HelpText();

// The option table's names: every option and its environment variable
// (empty where it has none), for the check that the README and the manual
// page name them all.
struct OptionNames {
  std::string_view option;
  std::string_view variable;
};
std::vector<OptionNames> OptionTable();

}  // namespace numbrook

#endif  // NUMBROOK_ENTRY_OPTIONS_H_
