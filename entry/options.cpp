/*
 * Turns the command line, the settings files and the environment into one Options, and writes the
 * help, the settings in force and a sample settings file from the same table. ParseOptions first
 * lists the command line's rows and values, then gathers files and environment into one slot a
 * row, applies the slots the command line leaves alone, and applies the command line last. Values
 * are parsed only when applied, so a bad one in a file or variable that a higher source overrides
 * goes unreported. Errors travel as strings, an empty one meaning success. Rows are told apart by
 * their address in the table.
 */
#include "entry/options.h"

#include <charconv>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "services/printer/printer.h"

namespace numbrook {
namespace {

// from_chars takes no leading space or sign, and 4294967296 fails as out of range. The test of
// `end` refuses trailing text: "12x" stops at the x. By then 12 is already in *seed, so a caller
// must look at the result before using the number.
bool ParseSeed(std::string_view text, std::uint32_t* seed) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *seed);
  return ec == std::errc() && end == text.data() + text.size();
}

// Words match exactly and in lower case, so "Yes" is refused. An empty text means no, which makes
// "--plain=" turn the option off. On a refusal *flag keeps its value.
bool ParseFlag(std::string_view text, bool* flag) {
  if (text == "1" || text == "yes" || text == "true" || text == "on") {
    *flag = true;
    return true;
  }
  if (text == "0" || text == "no" || text == "false" || text == "off" || text.empty()) {
    *flag = false;
    return true;
  }
  return false;
}

// "wav:" is four characters long, so a size above 4 demands at least one character of path.
bool ValidSound(std::string_view text) {
  return text == "auto" || text == "alsa" || text == "silent" ||
         (text.starts_with("wav:") && text.size() > 4);
}

// Checks the shape and the ranges: month 1 to 12, day 1 to 31 whatever the month. The length is
// tested first because the fixed positions after it would otherwise lie outside a shorter text.
bool ValidDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  // In "2024-07-15" positions 5 and 6 give 0 * 10 + 7 = 7, and positions 8 and 9 give 1 * 10 + 5 =
  // 15. The loop has already made sure that these are digits.
  const int month = (text[5] - '0') * 10 + (text[6] - '0');
  const int day = (text[8] - '0') * 10 + (text[9] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// A row's parser: stores `value` into the options, or returns what was
// expected ("expected yes or no, got") and leaves them as they were.
using Parse = std::string_view (*)(Options& o, std::string_view value);

// The messages of the parsers are literals, so the returned view stays valid after the call. A
// message built in a local string would leave Apply with a dangling view. An empty view means that
// the value was accepted.
std::string_view ParseSound(Options& o, std::string_view value) {
  if (!ValidSound(value)) return "expected auto, alsa, silent or wav:PATH, got";
  o.sound = value;
  return {};
}

// Reads into a local first, since ParseSeed may write a number before it refuses the text; the
// option itself changes only on success.
std::string_view ParseSeedOption(Options& o, std::string_view value) {
  std::uint32_t seed;
  if (!ParseSeed(value, &seed)) return "expected a whole number 0 to 4294967295, got";
  o.seed = seed;
  return {};
}

// ParseFlag writes only when it accepts the word, so it can be given the field itself and a
// refusal leaves the setting as it was.
std::string_view ParseSystemClock(Options& o, std::string_view value) {
  return ParseFlag(value, &o.set_system_clock) ? std::string_view() : "expected yes or no, got";
}

// Refuses only an empty text and the prefixes with nothing after them. "lp" alone passes, as does
// a plain file name; the text is stored as typed and goes to MakePrinter later.
std::string_view ParsePrinter(Options& o, std::string_view value) {
  if (value.empty() || value == "|" || value == "pdf:" || value == "lp:") {
    return "expected a file, a device, |command, pdf:PATH, lp or lp:QUEUE, got";
  }
  o.printer = value;
  return {};
}

std::string_view ParseHelpFile(Options& o, std::string_view value) {
  if (value.empty()) return "expected a path, got";
  o.help_file = value;
  return {};
}

std::string_view ParsePlain(Options& o, std::string_view value) {
  return ParseFlag(value, &o.plain) ? std::string_view() : "expected yes or no, got";
}

// Folds three cases into one string: empty for off, "yes" for on, or the whole "wav:PATH".
// MakeDevices makes a voice whenever the string is not empty, so "no" must never be stored as a
// word. A bare "wav:" fails the size test, then ParseFlag, and is refused.
std::string_view ParseSpeak(Options& o, std::string_view value) {
  bool on = false;
  if (value.starts_with("wav:") && value.size() > 4) {
    o.speak = value;
  } else if (ParseFlag(value, &on)) {
    o.speak = on ? "yes" : "";
  } else {
    return "expected yes, no or wav:PATH, got";
  }
  return {};
}

std::string_view ParseVoice(Options& o, std::string_view value) {
  if (value.empty()) return "expected an espeak-ng voice name, got";
  o.voice = value;
  return {};
}

// "off" is stored as that word, not as an empty string, and no attempt is made here to tell a
// folder from a database.
std::string_view ParseHistory(Options& o, std::string_view value) {
  if (value.empty()) return "expected a folder, a PostgreSQL database or off, got";
  o.history = value;
  return {};
}

// Assigns in both directions, so in "--colours=terminal --colours=pc" the later option undoes the
// earlier.
std::string_view ParseColours(Options& o, std::string_view value) {
  if (value != "pc" && value != "terminal") return "expected pc or terminal, got";
  o.terminal_colours = value == "terminal";
  return {};
}

std::string_view ParsePupil(Options& o, std::string_view value) {
  if (value.empty()) return "expected a login or a name, got";
  o.pupil = value;
  return {};
}

std::string_view ParseSince(Options& o, std::string_view value) {
  if (!ValidDate(value)) return "expected a date YYYY-MM-DD, got";
  o.since = value;
  return {};
}

std::string_view ParseUntil(Options& o, std::string_view value) {
  if (!ValidDate(value)) return "expected a date YYYY-MM-DD, got";
  o.until = value;
  return {};
}

// The value is ignored here and in the other parsers of kNone rows: ReadCommandLine refuses such
// an option with an equals sign and passes "yes" for a bare one.
std::string_view SetCsv(Options& o, std::string_view) {
  o.csv = true;
  return {};
}

std::string_view SetAnswers(Options& o, std::string_view) {
  o.answers = true;
  return {};
}

std::string_view SetFacts(Options& o, std::string_view) {
  o.facts = true;
  return {};
}

std::string_view SetPairs(Options& o, std::string_view) {
  o.pairs = true;
  return {};
}

// Its address also marks the help row: ParseOptions compares each given row's parser with it.
// Another row sharing this parser would be taken for --help too.
std::string_view ShowHelp(Options& o, std::string_view) {
  o.show_help = true;
  return {};
}

std::string_view ShowVersion(Options& o, std::string_view) {
  o.show_version = true;
  return {};
}

std::string_view ShowSettings(Options& o, std::string_view) {
  o.show_settings = true;
  return {};
}

// A setting's value in force, as a settings file would write it.
using Show = std::string (*)(const Options& o);

std::string YesNo(bool on) { return on ? "yes" : "no"; }
std::string ShowSoundSetting(const Options& o) { return o.sound; }
// An unset seed shows as nothing rather than 0, because 0 is a seed that can be given.
std::string ShowSeedSetting(const Options& o) {
  return o.seed.has_value() ? std::to_string(*o.seed) : "";
}
std::string ShowSystemClockSetting(const Options& o) { return YesNo(o.set_system_clock); }
// An empty string stands for the default printer, so the default file's name is shown in its
// place.
std::string ShowPrinterSetting(const Options& o) {
  return o.printer.empty() ? std::string(kDefaultPrinterFile) : o.printer;
}
std::string ShowHelpFileSetting(const Options& o) { return o.help_file; }
std::string ShowPlainSetting(const Options& o) { return YesNo(o.plain); }
// Turns the stored empty string back into "no", the reverse of ParseSpeak, so the text shown would
// be accepted as a value again.
std::string ShowSpeakSetting(const Options& o) { return o.speak.empty() ? "no" : o.speak; }
std::string ShowVoiceSetting(const Options& o) { return o.voice; }
std::string ShowHistorySetting(const Options& o) { return o.history; }
std::string ShowColoursSetting(const Options& o) { return o.terminal_colours ? "terminal" : "pc"; }

// Decides in ReadCommandLine what a name without an equals sign means. Only kValue takes the next
// argument; after "--plain no" the word "no" is looked up as an option of its own and refused.
enum class Takes {
  kValue,  // --name=VALUE or --name VALUE
  kFlag,   // --name alone means yes; --name=no also works
  kNone,   // --name alone, never a value
};

// One row an option: the parser, the environment, the settings files,
// --help, --settings, the sample settings file and the check of the README
// and the manual page are all made from these rows. The options with a
// variable are the settings: each is also read from the files, by its name
// without the dashes, and has a `show`; the others (--help, the teacher's
// command's own) belong to one command line only.
struct OptionRow {
  // Must begin with two dashes, since SettingName cuts off the first two characters without
  // looking at them.
  std::string_view name;      // "--sound"
  std::string_view variable;  // its environment variable; empty: none
  Takes takes;
  bool history_only;  // only with 'numbrook history'
  Parse parse;
  // A setting's value in force; null for an option that is no setting.
  Show show;
  std::string_view usage;            // how --help shows it ("--sound=MODE")
  std::string_view help;             // what it does, for --help
  std::string_view short_name = {};  // "-h"
};

// The order here is the order of --help, --settings, the sample file and OptionTable. It is also
// the order in which ApplyLayers meets bad values, so it decides which of several is reported.
// Names must be unique, as the lookups return the first match.
constexpr OptionRow kOptionRows[] = {
    {.name = "--sound",
     .variable = "NUMBROOK_SOUND",
     .takes = Takes::kValue,
     .history_only = false,
     .parse = ParseSound,
     .show = ShowSoundSetting,
     .usage = "--sound=MODE",
     .help = "auto, alsa, silent or wav:PATH (tones also written into a WAV file)"},
    {.name = "--seed",
     .variable = "NUMBROOK_SEED",
     .takes = Takes::kValue,
     .history_only = false,
     .parse = ParseSeedOption,
     .show = ShowSeedSetting,
     .usage = "--seed=N",
     .help = "repeatable problems: seed the generator with N"},
    {.name = "--set-system-clock",
     .variable = "NUMBROOK_SET_SYSTEM_CLOCK",
     .takes = Takes::kFlag,
     .history_only = false,
     .parse = ParseSystemClock,
     .show = ShowSystemClockSetting,
     .usage = "--set-system-clock",
     .help = "let the request screen set the machine's clock (needs root; otherwise only the "
             "program's own time follows the time and date typed)"},
    {.name = "--printer",
     .variable = "NUMBROOK_PRINTER",
     .takes = Takes::kValue,
     .history_only = false,
     .parse = ParsePrinter,
     .show = ShowPrinterSetting,
     .usage = "--printer=DEST",
     .help = "where the report goes: a file (appended to), a device such as /dev/usb/lp0, "
             "'|command' such as '|lp -o raw', pdf:PATH for a PDF per report, lp for CUPS's "
             "default printer or lp:QUEUE for a CUPS queue (default: NUMBROOK.PRN here)"},
    {.name = "--help-file",
     .variable = "NUMBROOK_HLP",
     .takes = Takes::kValue,
     .history_only = false,
     .parse = ParseHelpFile,
     .show = ShowHelpFileSetting,
     .usage = "--help-file=PATH",
     .help = "the help file (default: NUMBROOK.HLP installed beside the program)"},
    {.name = "--plain",
     .variable = "NUMBROOK_PLAIN",
     .takes = Takes::kFlag,
     .history_only = false,
     .parse = ParsePlain,
     .show = ShowPlainSetting,
     .usage = "--plain",
     .help = "lines of text instead of a drawn screen, for screen readers and braille displays "
             "(also by itself when TERM=dumb); type ? for the key words"},
    {.name = "--speak",
     .variable = "NUMBROOK_SPEAK",
     .takes = Takes::kFlag,
     .history_only = false,
     .parse = ParseSpeak,
     .show = ShowSpeakSetting,
     .usage = "--speak[=wav:PATH]",
     .help = "read each problem and hint aloud through espeak-ng (wav:PATH writes the speech "
             "into a WAV file)"},
    {.name = "--voice",
     .variable = "NUMBROOK_VOICE",
     .takes = Takes::kValue,
     .history_only = false,
     .parse = ParseVoice,
     .show = ShowVoiceSetting,
     .usage = "--voice=NAME",
     .help = "espeak-ng's voice (language) for --speak, such as en-gb, de or fr"},
    {.name = "--history",
     .variable = "NUMBROOK_HISTORY",
     .takes = Takes::kValue,
     .history_only = false,
     .parse = ParseHistory,
     .show = ShowHistorySetting,
     .usage = "--history=DIR|DATABASE|off",
     .help = "where every run is kept: a folder, in LOGIN.sqlite (default: $XDG_DATA_HOME/"
             "numbrook, ~/.local/share/numbrook); a class record in PostgreSQL "
             "(postgresql://HOST/DB, host=... dbname=..., service=NAME); off keeps nothing"},
    {.name = "--colours",
     .variable = "NUMBROOK_COLOURS",
     .takes = Takes::kValue,
     .history_only = false,
     .parse = ParseColours,
     .show = ShowColoursSetting,
     .usage = "--colours=MODE",
     .help = "pc: the PC's own 16 colours where the terminal has 256 (the default); terminal: "
             "the terminal's own palette. NO_COLOR set turns colour off."},
    {.name = "--help",
     .variable = {},
     .takes = Takes::kNone,
     .history_only = false,
     .parse = ShowHelp,
     .show = nullptr,
     .usage = "-h, --help",
     .help = "show this help and exit",
     .short_name = "-h"},
    {.name = "--version",
     .variable = {},
     .takes = Takes::kNone,
     .history_only = false,
     .parse = ShowVersion,
     .show = nullptr,
     .usage = "-V, --version",
     .help = "show the version and exit",
     .short_name = "-V"},
    {.name = "--settings",
     .variable = {},
     .takes = Takes::kNone,
     .history_only = false,
     .parse = ShowSettings,
     .show = nullptr,
     .usage = "--settings",
     .help = "show every setting in force and where it came from (the default, a settings "
             "file and its line, a variable or the command line), and exit"},
    {.name = "--pupil",
     .variable = {},
     .takes = Takes::kValue,
     .history_only = true,
     .parse = ParsePupil,
     .show = nullptr,
     .usage = "--pupil=LOGIN_OR_NAME",
     .help = "one login's file, or the runs of one name typed on the request screen; with "
             "--printer=DEST and no other view, the pupil's page for a parent"},
    {.name = "--since",
     .variable = {},
     .takes = Takes::kValue,
     .history_only = true,
     .parse = ParseSince,
     .show = nullptr,
     .usage = "--since=YYYY-MM-DD",
     .help = "runs from that date on (by the real time they started)"},
    {.name = "--until",
     .variable = {},
     .takes = Takes::kValue,
     .history_only = true,
     .parse = ParseUntil,
     .show = nullptr,
     .usage = "--until=YYYY-MM-DD",
     .help = "runs up to that date, the day itself too"},
    {.name = "--csv",
     .variable = {},
     .takes = Takes::kNone,
     .history_only = true,
     .parse = SetCsv,
     .show = nullptr,
     .usage = "--csv",
     .help = "the runs as CSV (with --answers: every answer)"},
    {.name = "--answers",
     .variable = {},
     .takes = Takes::kNone,
     .history_only = true,
     .parse = SetAnswers,
     .show = nullptr,
     .usage = "--answers --csv",
     .help = "every answer as CSV"},
    {.name = "--facts",
     .variable = {},
     .takes = Takes::kNone,
     .history_only = true,
     .parse = SetFacts,
     .show = nullptr,
     .usage = "--facts",
     .help = "each operation's facts, fluent, slow, wrong or not yet seen; with --printer=DEST "
             "on a printer (pdf:PATH draws them, one pupil a page, the class last)"},
    {.name = "--pairs",
     .variable = {},
     .takes = Takes::kNone,
     .history_only = true,
     .parse = SetPairs,
     .show = nullptr,
     .usage = "--pairs",
     .help = "with --facts or a pupil's page: an addition or multiplication fact and its "
             "turnaround (4 x 7 and 7 x 4) as one, the weaker of the two"},
};

// Matches whole names only, with no abbreviations. The test for an empty short name matters:
// without it an empty argument, or one such as "=x", would equal the missing short name of the
// first row and pass for --sound.
const OptionRow* FindOption(std::string_view name) {
  for (const OptionRow& row : kOptionRows) {
    if (name == row.name || (!row.short_name.empty() && name == row.short_name)) return &row;
  }
  return nullptr;
}

// Every setting can be shown, and only settings.
constexpr bool EverySettingShows() {
  // The two tests must agree for each row, which catches a setting without a show and a show on a
  // row that is no setting. SettingsText relies on this and calls `show` without a null test.
  for (const OptionRow& row : kOptionRows) {
    if (row.variable.empty() != (row.show == nullptr)) return false;
  }
  return true;
}
static_assert(EverySettingShows(), "a row with a variable is a setting and needs a show");

bool IsSetting(const OptionRow& row) { return !row.variable.empty(); }

// A setting's name in a file: the option's without its dashes.
std::string_view SettingName(const OptionRow& row) { return row.name.substr(2); }

// The row of a name in a settings file, a setting or not.
const OptionRow* FindSettingName(std::string_view name) {
  // Rows that are no settings are searched too, so ReadFiles can tell "csv", which belongs on the
  // command line, from a misspelt name. Short names are not looked at.
  for (const OptionRow& row : kOptionRows) {
    if (name == SettingName(row)) return &row;
  }
  return nullptr;
}

// Applies one row's value; returns an error line beginning with `lead`
// ("option --seed", "environment variable NUMBROOK_SEED"), or "".
std::string Apply(Options& o, const OptionRow& row, std::string_view value, std::string_view lead) {
  // With lead "option --seed" and value "12x" the line reads: option --seed: expected a whole
  // number 0 to 4294967295, got '12x'.
  const std::string_view expected = row.parse(o, value);
  if (expected.empty()) return "";
  return std::string(lead) + ": " + std::string(expected) + " '" + Printable(value) + "'";
}

// Words of `text` wrapped at 78 columns, the first line after `lead` (padded
// to 24 columns), the others indented to 24.
std::string Wrapped(std::string_view lead, std::string_view text) {
  constexpr std::size_t kIndent = 24;
  constexpr std::size_t kWidth = 78;
  std::string out(lead);
  std::size_t column = out.size();
  // A lead of 23 or more characters gets a line to itself, and the text starts on the next. One of
  // 22 is still padded with two spaces, so lead and text never touch. "  --set-system-clock" has
  // 20 characters and gets four.
  if (column + 1 >= kIndent) {
    out += "\n";
    column = 0;
  }
  out.append(kIndent - column, ' ');
  column = kIndent;
  bool first = true;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    // The last word has no space after it, and npos + 1 wraps round to 0. Without this case
    // nothing would be removed and the loop would never end.
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    // The 1 is the space before the word. At column 70 a word of 7 ends at 78 and stays, while one
    // of 8 moves to the next line. The first word is placed whatever its length, and a word too
    // long for a line is not broken.
    if (!first && column + 1 + word.size() > kWidth) {
      out += "\n" + std::string(kIndent, ' ');
      column = kIndent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  return out + "\n";
}

// The --help lines of the rows of one command.
std::string RowsHelp(bool history_only) {
  std::string out;
  for (const OptionRow& row : kOptionRows) {
    if (row.history_only != history_only) continue;
    std::string help(row.help);
    if (!row.variable.empty()) {
      // A flag's variable is shown with a value that turns it on, as in [NUMBROOK_PLAIN=yes]; a
      // value option shows the name alone, as in [NUMBROOK_SEED].
      help += " [" + std::string(row.variable) + (row.takes == Takes::kFlag ? "=yes]" : "]");
    }
    out += Wrapped((history_only ? "    " : "  ") + std::string(row.usage), help);
  }
  return out;
}

// Words of `text` as comment lines of a settings file, at most 78 columns.
std::string CommentLines(std::string_view text) {
  constexpr std::size_t kWidth = 78;
  std::string out;
  std::string line = "#";
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    // A size above 1 means that the line already holds a word. Without that test an overlong word
    // would leave a bare "#" line before it.
    if (line.size() > 1 && line.size() + 1 + word.size() > kWidth) {
      out += line + "\n";
      line = "#";
    }
    line += " ";
    line += word;
  }
  // The loop writes a line out only when the next word does not fit, so the last one is still
  // pending here. An empty text gives a single "#".
  return out + line + "\n";
}

}  // namespace

namespace {

using Given = std::vector<std::pair<const OptionRow*, std::string_view>>;

// The command line's options and their values, in order, each looked up in
// the table; returns an error line or "".
std::string ReadCommandLine(const std::vector<std::string>& args, bool history_command,
                            Given* given) {
  // The command word counts only as the first argument, and the loop then starts behind it.
  // Further on, unless it is the value of an option, "history" is looked up as an option and
  // refused as unknown.
  const bool practice_command = !args.empty() && args[0] == "practice";
  for (std::size_t i = history_command || practice_command ? 1 : 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view name = arg;
    std::string_view value;
    // Splits at the first equals sign only, so a value may hold others: "--history=host=a
    // dbname=b" gives the value "host=a dbname=b".
    const std::size_t eq = arg.find('=');
    if (eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const OptionRow* row = FindOption(name);
    // Looks for the equals sign rather than for a value, so "--csv=" with nothing after it is
    // refused as well.
    if (row == nullptr || (row->takes == Takes::kNone && eq != std::string_view::npos)) {
      return "unknown option '" + Printable(arg) + "' (try --help)";
    }
    if (row->history_only && !history_command) {
      return "option " + std::string(row->name) + ": only with 'numbrook history'";
    }
    // A bare flag leaves the next argument alone; a value for it has to be joined with an equals
    // sign, as in --speak=wav:PATH.
    if (eq == std::string_view::npos && row->takes != Takes::kValue) {
      value = "yes";
    } else if (eq == std::string_view::npos) {
      if (i + 1 >= args.size()) return "option " + std::string(row->name) + ": needs a value";
      // Takes the next argument whatever it looks like, even one that begins with dashes, and
      // moves `i` on so that the loop does not read it again as an option.
      value = args[++i];
    }
    // Repeated options are all kept in order. ParseOptions applies them one by one, so --seed=1
    // --seed=2 ends with 2, but each value must be valid. The views point into `args`, which must
    // outlive the list.
    given->emplace_back(row, value);
  }
  return "";
}

// A setting's value from a settings file or the environment: the one of
// the later source, which wins, replaces the earlier.
struct Layered {
  // A copy of its own, because the parsed lines in ReadFiles are gone by the time ApplyLayers
  // reads the value.
  std::string value;
  std::string origin;  // "/etc/numbrook.conf:3", "NUMBROOK_SEED"
  std::string lead;    // how an error in the value begins
};
using Layers = std::vector<std::optional<Layered>>;  // by row

// Subtracting addresses works only for a row that lies in kOptionRows itself. Loops must therefore
// take rows by reference; the index of a copy would be meaningless.
std::size_t RowIndex(const OptionRow& row) { return static_cast<std::size_t>(&row - kOptionRows); }

// The settings of the files, earlier files first; returns the error line
// of the first line that is no setting, or "". A value is not checked
// here: only where it wins (ApplyLayers).
std::string ReadFiles(const std::vector<SettingsFile>& files, Layers* layers) {
  // Each accepted line overwrites its row's slot, so a later file wins over an earlier one, and
  // the last of two lines for one setting wins within a file. On an error the slots stay partly
  // filled, and ParseOptions returns without reading them.
  for (const SettingsFile& file : files) {
    const SettingLines parsed = ParseSettingLines(file);
    if (!parsed.error.empty()) return parsed.error;
    for (const SettingLine& line : parsed.lines) {
      const std::string where = Printable(file.path) + ":" + std::to_string(line.number);
      const OptionRow* row = FindSettingName(line.name);
      if (row == nullptr) {
        return where + ": unknown setting '" + Printable(line.name) + "' (try --help)";
      }
      if (!IsSetting(*row)) {
        return where + ": " + std::string(SettingName(*row)) +
               " is no setting: it is given on the command line only";
      }
      (*layers)[RowIndex(*row)] = Layered{.value = line.value,
                                          .origin = where,
                                          .lead = where + ": " + std::string(SettingName(*row))};
    }
  }
  return "";
}

// The environment's settings over those of the files.
void ReadEnvironment(const char* (*getenv)(const char*), Layers* layers) {
  for (const OptionRow& row : kOptionRows) {
    if (!IsSetting(row)) continue;
    // getenv needs text that ends in a null character, which a string_view does not promise, hence
    // the string.
    const std::string variable(row.variable);
    // A variable that is set but empty counts as unset and leaves the value from the files
    // standing.
    if (const char* value = getenv(variable.c_str()); value != nullptr && *value != '\0') {
      (*layers)[RowIndex(row)] =
          Layered{.value = value, .origin = variable, .lead = "environment variable " + variable};
    }
  }
}

// The settings of the files and the environment that the command line
// leaves unset, each value checked only where it wins: a bad value behind
// a good one does not stop the program. Notes where each setting came
// from; returns an error line or "".
std::string ApplyLayers(const Layers& layers, const Given& given, ParsedOptions* parsed) {
  for (const OptionRow& row : kOptionRows) {
    if (!IsSetting(row)) continue;
    bool on_command_line = false;
    // Compares addresses, so an option counts as given whichever of its names was typed. Its value
    // is not looked at here; ParseOptions applies it afterwards.
    for (const auto& [option, value] : given) on_command_line = on_command_line || option == &row;
    const std::optional<Layered>& layered = layers[RowIndex(row)];
    std::string origin = on_command_line ? "the command line" : "default";
    if (!on_command_line && layered.has_value()) {
      std::string error = Apply(parsed->options, row, layered->value, layered->lead);
      if (!error.empty()) return error;
      origin = layered->origin;
    }
    // On success each setting gets exactly one entry, in table order, including those left at
    // their default. After an error the list stops short.
    parsed->origins.push_back({std::string(SettingName(row)), std::move(origin)});
  }
  return "";
}

}  // namespace

// When `error` is set, the options may be only partly filled, so a caller has to look at it before
// using them. The lookup of variables is passed in, so the environment is read only through that
// function.
ParsedOptions ParseOptions(const std::vector<std::string>& args, const char* (*getenv)(const char*),
                           const std::vector<SettingsFile>& files) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  o.history_command = !args.empty() && args[0] == "history";
  o.practice_command = !args.empty() && args[0] == "practice";
  // The sources from the lowest: the files, the environment, the command
  // line. Each setting takes its value from the highest that has one.
  Given given;
  // One slot for each row, settings or not, so that RowIndex can serve as the index directly. The
  // slots of the other rows stay empty.
  Layers layers(std::size(kOptionRows));
  // Read first although it ranks highest: --help has to be known before a file is looked at, and
  // ApplyLayers has to know which settings are already taken.
  parsed.error = ReadCommandLine(args, o.history_command, &given);
  // --help needs no settings, so a bad line of a file, which its error
  // sends the reader to --help for, does not stand in its way.
  for (const auto& [row, value] : given) o.show_help = o.show_help || row->parse == ShowHelp;
  // An unknown option beside --help is still reported. Otherwise the return comes before any value
  // is parsed, so "--help --seed=x" shows the help, and the options hold little more than the
  // command and this flag.
  if (parsed.error.empty() && o.show_help) return parsed;
  if (parsed.error.empty()) parsed.error = ReadFiles(files, &layers);
  if (!parsed.error.empty()) return parsed;
  ReadEnvironment(getenv, &layers);
  // Comes before the command line's values are applied, so a bad value in force from a file or
  // variable is reported ahead of a bad option.
  parsed.error = ApplyLayers(layers, given, &parsed);
  if (!parsed.error.empty()) return parsed;
  for (const auto& [row, value] : given) {
    parsed.error = Apply(o, *row, value, "option " + std::string(row->name));
    if (!parsed.error.empty()) return parsed;
    // The teacher's printer comes from the command alone: a printer set
    // for the pupils' drills in a file or the environment is not the
    // teacher's.
    if (row->name == "--printer" && o.history_command) o.history_printer = value;
  }
  // These checks wait until all options are applied, so the order typed does not matter. A later
  // check replaces the message of an earlier one: --answers --facts without --csv ends with the
  // line about --facts.
  if (o.answers && !o.csv) parsed.error = "option --answers: only with --csv";
  if (o.facts && (o.csv || o.answers)) parsed.error = "option --facts: not with --csv";
  if (o.pairs && (o.csv || o.answers)) parsed.error = "option --pairs: not with --csv";
  return parsed;
}

// The values come from `in_force` and the origins from `parsed`, so the two must belong to the
// same start of the program for the lines to be true.
std::string SettingsText(const Options& in_force, const ParsedOptions& parsed) {
  constexpr std::size_t kOriginColumn = 40;
  std::string out = "Settings in force (NAME = VALUE), and where each came from:\n";
  for (const OptionRow& row : kOptionRows) {
    if (!IsSetting(row)) continue;
    std::string line = "  " + std::string(SettingName(row)) + " = " + Printable(row.show(in_force));
    // Lines up the origins at column 40: "  seed = 5" has 10 characters and gets 30 spaces. From
    // 38 characters on, two spaces are added instead, which also keeps the subtraction from
    // wrapping below zero for a long value.
    line.append(line.size() + 2 < kOriginColumn ? kOriginColumn - line.size() : 2, ' ');
    // Stands when `origins` has no entry for the setting, as after a return for --help.
    std::string origin = "default";
    for (const auto& [name, from] : parsed.origins) {
      if (name == SettingName(row)) origin = from;
    }
    out += line + origin + "\n";
  }
  return out;
}

std::string SampleSettingsText() {
  std::string out = CommentLines(
      "numbrook's settings. As /etc/numbrook.conf this file sets them for every user of the "
      "machine; as ~/.config/numbrook/numbrook.conf ($XDG_CONFIG_HOME/numbrook/numbrook.conf) "
      "for one user. The user's file wins over /etc/numbrook.conf, the environment variables "
      "over both, the command line over all. One setting a line, NAME = VALUE, NAME an "
      "option's name without its dashes; yes or no (true/false, on/off, 1/0) for a setting "
      "that is on or off; a value may stand in quotes. A line that begins with # is a "
      "comment. 'numbrook --settings' "
      "shows every setting in force and where it came from.");
  // Each setting is written behind a "#", so the sample changes nothing until a line is
  // uncommented.
  for (const OptionRow& row : kOptionRows) {
    if (!IsSetting(row)) continue;
    std::string_view value = "yes";
    // Uses what follows the equals sign as the sample value: "--sound=MODE" gives MODE. A value
    // setting's usage must therefore contain one. Flags keep "yes", since "--plain" has none and
    // "--speak[=wav:PATH]" would leave a stray bracket.
    if (row.takes == Takes::kValue) value = row.usage.substr(row.usage.find('=') + 1);
    out += "\n" + CommentLines(std::string(row.help) + " [" + std::string(row.variable) + "]") +
           "#" + std::string(SettingName(row)) + " = " + std::string(value) + "\n";
  }
  return out;
}

std::vector<OptionNames> OptionTable() {
  // Options that are no settings are listed too, with an empty variable, which callers have to
  // expect.
  std::vector<OptionNames> names;
  for (const OptionRow& row : kOptionRows) names.push_back({row.name, row.variable});
  return names;
}

std::string DefaultHistoryFolder(const char* (*getenv)(const char*)) {
  // Only an absolute path is accepted; an unset, empty or relative value moves on to HOME. With
  // HOME=/home/pupil the result is /home/pupil/.local/share/numbrook. If neither serves, the empty
  // string tells the caller that there is no default folder.
  const char* data = getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::string(data) + "/numbrook";
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/numbrook";
  return "";
}

// The option lists come from the table through RowsHelp, once for the drill and once for the
// history command, so a new row appears by itself. The text around them, with the keys, the files
// and the order of the sources, is written by hand and has to be changed along with the code.
std::string HelpText() {
  return R"(Usage: numbrook [OPTION]...
An arithmetic drill for pupils: addition, subtraction, multiplication and
division problems on the series 0 to 12, with tones, hints and a printed
performance report with a grade.

Options (one with a variable in brackets is also a setting: read from
/etc/numbrook.conf, then ~/.config/numbrook/numbrook.conf, as NAME = VALUE
with NAME the option without its dashes, then from the variable; the later
wins, and the command line wins over all):
)" + RowsHelp(false) +
         R"(
Practice chosen from the pupil's own record (the options above):
  numbrook practice [OPTION]...
                        new facts rehearsed among known ones, reviews when due

The teacher's command, to read a history folder (--history as above):
  numbrook history [OPTION]...
                        the runs, newest first
)" + RowsHelp(true) +
         R"(
Keys: Enter or Down completes a field, Esc goes back (Esc on the main menu
quits), Up goes back a field, Tab and Shift-Tab step through menu items,
F1 shows help. Where a terminal does not pass a key on, use its fallback:
  Ctrl-J for Ctrl-Enter (complete the whole screen)
  Ctrl-X for Ctrl-Esc   (leave the screen at once)
  Ctrl-G for F1         (help)

Files: NUMBROOK.DAT and its key file NUMBROOK.KEY (the answer log) in the
current directory; NUMBROOK.PRN (the default printer) in the current
directory; the settings in /etc/numbrook.conf and
$XDG_CONFIG_HOME/numbrook/numbrook.conf (~/.config/numbrook/numbrook.conf).
)";
}

}  // namespace numbrook
