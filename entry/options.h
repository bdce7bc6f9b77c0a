// The command line, its environment variables and the settings files,
// made from one table (options.cpp: a row an option with its variable, how
// it takes a value, its parser and its --help line).
//
// Every option with an environment variable is a setting: a teacher or the
// school's admin can set it once, in /etc/numbrook.conf for every user, in
// the user's own settings file (settings_file.h), or in its variable. The
// later source wins: the system file, the user's file, the environment,
// the command line. With no options, no variables and no files the program
// behaves as a drill always has. A setting's value is checked only in the
// source it is taken from, so a bad value behind a good one (a variable
// under an option given on the command line) does not stop the program;
// a line of a file that names no setting always does.
#ifndef NUMBROOK_ENTRY_OPTIONS_H_
#define NUMBROOK_ENTRY_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "entry/settings_file.h"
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
  // `numbrook practice`: sittings chosen from the pupil's record, with the
  // drill's own options.
  bool practice_command = false;
  std::string pupil;     // --pupil=LOGIN_OR_NAME
  std::string since;     // --since=YYYY-MM-DD
  std::string until;     // --until=YYYY-MM-DD
  bool csv = false;      // --csv
  bool answers = false;  // --answers (with --csv)
  bool facts = false;    // --facts
  bool pairs = false;    // --pairs
  // --printer as given on the command line of `numbrook history` only: a
  // NUMBROOK_PRINTER set for the pupils' drills must not send the
  // teacher's facts to the paper.
  std::string history_printer;
  bool terminal_colours = false;  // --colours=terminal, NUMBROOK_COLOURS (else pc)
  bool show_help = false;         // --help
  bool show_version = false;      // --version
  bool show_settings = false;     // --settings
};

struct ParsedOptions {
  Options options;
  // One line naming the option, the variable or the file and its line
  // ("/etc/numbrook.conf:3: ..."); empty when all is well.
  std::string error;
  // Where each setting in force came from, by its name in a file
  // ("printer"), in the table's order: "default", "PATH:LINE" of a
  // settings file, the variable ("NUMBROOK_PRINTER"), or "the command
  // line".
  std::vector<std::pair<std::string, std::string>> origins;
};

// `files` are the settings files as read, the one that loses first
// (ReadSettingsFile: /etc/numbrook.conf, then UserSettingsFile). `getenv`
// and the files are parameters so tests need touch neither the real
// environment nor /etc nor a home folder.
ParsedOptions ParseOptions(const std::vector<std::string>& args, const char* (*getenv)(const char*),
                           const std::vector<SettingsFile>& files);

// What --settings prints: every setting, its value in `in_force` (the
// parsed options with the defaults the program found filled in: the help
// file, the history folder) and where it came from.
std::string SettingsText(const Options& in_force, const ParsedOptions& parsed);

// A settings file with every setting commented out, each under its --help
// line: the sample installed with the program (entry/numbrook.conf).
std::string SampleSettingsText();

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
