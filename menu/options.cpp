/*
 * Turns the command line and the environment into one Options value or a single error line, and
 * supplies the default history folder and the help text. ParseOptions first collects the command
 * line's settings without checking their values, then applies the variables of settings not given
 * there, then the collected ones. Both sources go through Apply, which picks the check and the
 * target by name. kSettings links each option to its variable and says whether it needs a value.
 */
#include "menu/options.h"

#include <charconv>
#include <string_view>

namespace numbrook {
namespace {

// The number must fill the whole text: 12x stops early and fails, 4294967296 is out of range, and
// a sign or a leading space is not accepted.
bool ParseSeed(std::string_view text, std::uint32_t* seed) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *seed);
  return ec == std::errc() && end == text.data() + text.size();
}

// Words match exactly, in lower case. Empty text means no, so --plain= turns the flag off; for an
// unknown word the flag keeps its old value.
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

// More than four characters means a path follows the prefix: wav:a passes, wav: alone does not.
bool ValidSound(std::string_view text) {
  return text == "auto" || text == "alsa" || text == "silent" ||
         (text.starts_with("wav:") && text.size() > 4);
}

bool ValidDate(std::string_view text) {
  // The length is tested first, so the fixed positions read here and below exist.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  // The loop above has proved these are digits: for 2024-09-05 the month is 0 * 10 + 9 = 9. The
  // day may be 1 to 31 whatever the month.
  const int month = (text[5] - '0') * 10 + (text[6] - '0');
  const int day = (text[8] - '0') * 10 + (text[9] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Applies one setting; returns an error line or "".
std::string Apply(Options& o, std::string_view name, std::string_view value, bool from_env) {
  // Builds the refusal, for example: option --seed: expected a whole number 0 to 4294967295, got
  // 'abc'. The value goes through Printable, so control bytes in it are shown as hex and not sent
  // to the terminal.
  auto bad = [&](std::string_view what) {
    return std::string(from_env ? "environment variable " : "option ") + std::string(name) + ": " +
           std::string(what) + " '" + Printable(value) + "'";
  };
  if (name == "--sound" || name == "NUMBROOK_SOUND") {
    if (!ValidSound(value)) return bad("expected auto, alsa, silent or wav:PATH, got");
    o.sound = value;
  } else if (name == "--seed" || name == "NUMBROOK_SEED") {
    // Parsed into a local first, so a refused text leaves o.seed as it was.
    std::uint32_t seed;
    if (!ParseSeed(value, &seed)) return bad("expected a whole number 0 to 4294967295, got");
    o.seed = seed;
  } else if (name == "--set-system-clock" || name == "NUMBROOK_SET_SYSTEM_CLOCK") {
    if (!ParseFlag(value, &o.set_system_clock)) return bad("expected yes or no, got");
  } else if (name == "--printer" || name == "NUMBROOK_PRINTER") {
    // A bare | or pdf: is refused because no command or path follows it.
    if (value.empty() || value == "|" || value == "pdf:") {
      return bad("expected a file, a device, |command or pdf:PATH, got");
    }
    o.printer = value;
  } else if (name == "--plain" || name == "NUMBROOK_PLAIN") {
    if (!ParseFlag(value, &o.plain)) return bad("expected yes or no, got");
  } else if (name == "--speak" || name == "NUMBROOK_SPEAK") {
    bool on = false;
    // The wav: form is tried before the flag words. What is stored is the whole wav:PATH, yes, or
    // an empty string for off; a bare wav: fails both tests and is refused.
    if (value.starts_with("wav:") && value.size() > 4) {
      o.speak = value;
    } else if (ParseFlag(value, &on)) {
      o.speak = on ? "yes" : "";
    } else {
      return bad("expected yes, no or wav:PATH, got");
    }
  } else if (name == "--voice" || name == "NUMBROOK_VOICE") {
    if (value.empty()) return bad("expected an espeak-ng voice name, got");
    o.voice = value;
  } else if (name == "--history" || name == "NUMBROOK_HISTORY") {
    if (value.empty()) return bad("expected a folder or off, got");
    o.history = value;
  } else if (name == "--pupil") {
    if (value.empty()) return bad("expected a login or a name, got");
    o.pupil = value;
  } else if (name == "--since") {
    if (!ValidDate(value)) return bad("expected a date YYYY-MM-DD, got");
    o.since = value;
  } else if (name == "--colours" || name == "NUMBROOK_COLOURS") {
    if (value != "pc" && value != "terminal") return bad("expected pc or terminal, got");
    o.terminal_colours = value == "terminal";
  } else if (name == "--help-file" || name == "NUMBROOK_HLP") {
    if (value.empty()) return bad("expected a path, got");
    o.help_file = value;
  }
  // A name that matches no branch also ends here without an error, so a new row in kSettings needs
  // its branch above or its value is dropped silently.
  return "";
}

struct Setting {
  const char* option;
  const char* variable;       // nullptr: none (the teacher's command's own options)
  bool needs_value;           // false: a flag, "--flag" alone means yes
  bool history_only = false;  // only with 'numbrook history'
};

// The variables are applied in this order, so with two bad ones the earlier row is reported. A row
// marked false never takes the next argument: in --speak wav:x the option gets yes, and wav:x is
// then refused as an unknown option; it has to be written --speak=wav:x.
constexpr Setting kSettings[] = {
    {"--sound", "NUMBROOK_SOUND", true},
    {"--seed", "NUMBROOK_SEED", true},
    {"--set-system-clock", "NUMBROOK_SET_SYSTEM_CLOCK", false},
    {"--printer", "NUMBROOK_PRINTER", true},
    {"--help-file", "NUMBROOK_HLP", true},
    {"--plain", "NUMBROOK_PLAIN", false},
    {"--speak", "NUMBROOK_SPEAK", false},
    {"--voice", "NUMBROOK_VOICE", true},
    {"--history", "NUMBROOK_HISTORY", true},
    {"--pupil", nullptr, true, true},
    {"--since", nullptr, true, true},
    {"--colours", "NUMBROOK_COLOURS", true},
};

const Setting* FindOption(std::string_view name) {
  for (const Setting& setting : kSettings) {
    // Whole names only: a shortened --col finds nothing. The pointer returned leads into the
    // table, and ParseOptions compares such pointers to tell settings apart.
    if (name == setting.option) return &setting;
  }
  return nullptr;
}

// Appends one byte as \xHH.
void AppendHex(std::string& out, unsigned char byte) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  // The byte is unsigned, so both halves index within the 16 digits: 0x1b gives 1 and b, written
  // \x1b.
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t Utf8Length(std::string_view text) {
  // Reads the first byte unchecked, so the text must not be empty; Printable's loop condition sees
  // to that.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  // Lead bytes from 0xF5 up were given length 3 by the line above and are turned away here, as is
  // a sequence cut off by the end of the text.
  if (lead >= 0xF5 || length == 0 || text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    // Every byte after the lead must have 10 as its top two bits.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    // Each turn takes one character off the front, and length is at least 1 by the end of every
    // branch, so the loop ends. An escape byte comes out as \x1b, the pair C3 A9 passes unchanged,
    // and C2 85 becomes \xc2\x85. A backslash already in the text is not doubled.
    const auto byte = static_cast<unsigned char>(text[0]);
    std::size_t length = 1;
    if (byte < 0x20 || byte == 0x7F) {
      AppendHex(out, byte);
    } else if (byte < 0x80) {
      out += text[0];
    } else if ((length = Utf8Length(text)) == 0 ||
               (byte == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0)) {
      // A stray byte, or a C1 control written in UTF-8 (U+0080 to U+009F).
      length = length == 0 ? 1 : length;
      for (std::size_t i = 0; i < length; ++i) AppendHex(out, static_cast<unsigned char>(text[i]));
    } else {
      out += text.substr(0, length);
    }
    text.remove_prefix(length);
  }
  return out;
}

ParsedOptions ParseOptions(const std::vector<std::string>& args,
                           const char* (*getenv)(const char*)) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  // The command line first, so that a variable is only read for an option
  // the command line leaves unset: a bad variable behind a good option on
  // the command line does not matter.
  std::vector<std::pair<const Setting*, std::string_view>> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Only noted here; the scan goes on, so a wrong option after --help is still an error.
    if (arg == "--help" || arg == "-h") {
      o.show_help = true;
      continue;
    }
    if (arg == "--version" || arg == "-V") {
      o.show_version = true;
      continue;
    }
    // Counts only as the first argument; elsewhere the word is an unknown option. The checks below
    // for the teacher's options can therefore rely on the flag being set already.
    if (i == 0 && arg == "history") {
      o.history_command = true;
      continue;
    }
    // These take no value: --csv=yes does not match here and ends as an unknown option.
    if (arg == "--csv" || arg == "--answers" || arg == "--facts") {
      if (!o.history_command) {
        parsed.error = "option " + std::string(arg) + ": only with 'numbrook history'";
        return parsed;
      }
      (arg == "--csv" ? o.csv : arg == "--answers" ? o.answers : o.facts) = true;
      continue;
    }
    std::string_view name = arg;
    std::string_view value;
    bool has_value = false;
    // Split at the first equals sign, so --printer=pdf:a=b keeps pdf:a=b as its value.
    if (auto eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    const Setting* setting = FindOption(name);
    if (setting == nullptr) {
      parsed.error = "unknown option '" + Printable(arg) + "' (try --help)";
      return parsed;
    }
    if (setting->history_only && !o.history_command) {
      parsed.error = "option " + std::string(name) + ": only with 'numbrook history'";
      return parsed;
    }
    if (!has_value && !setting->needs_value) {
      value = "yes";
    } else if (!has_value) {
      if (i + 1 >= args.size()) {
        parsed.error = "option " + std::string(name) + ": needs a value";
        return parsed;
      }
      // The next argument is taken whatever it looks like, and the increment keeps it from being
      // read as an option: --seed --plain hands --plain to the seed check, which refuses it.
      value = args[++i];
    }
    // The value is a view into args or onto the literal yes, and both outlast its use below.
    given.emplace_back(setting, value);
  }
  for (const Setting& setting : kSettings) {
    bool on_command_line = false;
    for (const auto& [option, value] : given)
      on_command_line = on_command_line || option == &setting;
    if (on_command_line || setting.variable == nullptr) continue;
    // A variable set to nothing counts as unset, so it neither changes a setting nor causes an
    // error.
    if (const char* value = getenv(setting.variable); value != nullptr && *value != '\0') {
      parsed.error = Apply(o, setting.variable, value, true);
      if (!parsed.error.empty()) return parsed;
    }
  }
  // Applied in the order typed, so the last of a repeated option wins: --seed=1 --seed=2 leaves 2.
  // The earlier value is still checked, and a bad one ends the parsing.
  for (const auto& [setting, value] : given) {
    parsed.error = Apply(o, setting->option, value, false);
    if (!parsed.error.empty()) return parsed;
    // The teacher's printer comes from the command alone: a printer set
    // for the pupils' drills in the environment is not the teacher's.
    if (setting->option == std::string_view("--printer") && o.history_command) {
      o.history_printer = value;
    }
  }
  // Tested after everything is read, so the order of the flags does not matter. With --answers and
  // --facts but no --csv both tests hold, and the second message replaces the first.
  if (o.answers && !o.csv) parsed.error = "option --answers: only with --csv";
  if (o.facts && (o.csv || o.answers)) parsed.error = "option --facts: not with --csv";
  return parsed;
}

std::string DefaultHistoryFolder(const char* (*getenv)(const char*)) {
  const char* data = getenv("XDG_DATA_HOME");
  // Only an absolute path is accepted; a relative or empty one falls through to HOME, where
  // /home/a gives /home/a/.local/share/numbrook. With neither usable the result is empty, which
  // callers must handle as no folder.
  if (data != nullptr && data[0] == '/') return std::string(data) + "/numbrook";
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/numbrook";
  return "";
}

std::string HelpText() {
  // A raw string, printed as it stands, line breaks and spacing included. Nothing ties it to
  // kSettings or Apply, so a changed option, default or accepted value must be changed here by
  // hand too.
  return R"(Usage: numbrook [OPTION]...
An arithmetic drill for pupils: addition, subtraction, multiplication and
division problems on the series 0 to 12, with tones, hints and a printed
performance report with a grade.

Options (each also read from the environment variable named after it):
  --sound=MODE          auto, alsa, silent or wav:PATH (tones also written
                        into a WAV file)                    NUMBROOK_SOUND
  --seed=N              repeatable problems: seed the generator with N
                                                            NUMBROOK_SEED
  --set-system-clock    let the request screen set the machine's clock
                        (needs root; otherwise only the program's own time
                        follows the time and date typed)
                                                NUMBROOK_SET_SYSTEM_CLOCK=yes
  --printer=DEST        where the report goes: a file (appended to), a
                        device such as /dev/usb/lp0, '|command' such as
                        '|lp -o raw', or pdf:PATH for a PDF per report
                        (default: NUMBROOK.PRN here)        NUMBROOK_PRINTER
  --help-file=PATH      the help file (default: NUMBROOK.HLP installed
                        beside the program)                 NUMBROOK_HLP
  --plain               lines of text instead of a drawn screen, for screen
                        readers and braille displays (also by itself
                        when TERM=dumb); type ? for the key words
                                                NUMBROOK_PLAIN=yes
  --speak[=wav:PATH]    read each problem and hint aloud through espeak-ng
                        (wav:PATH writes the speech into a WAV file)
                                                NUMBROOK_SPEAK=yes
  --voice=NAME          espeak-ng's voice (language) for --speak, such as
                        en-gb, de or fr                     NUMBROOK_VOICE
  --history=DIR|off     where every run is kept, in LOGIN.sqlite (default:
                        $XDG_DATA_HOME/numbrook, ~/.local/share/numbrook);
                        off keeps nothing                   NUMBROOK_HISTORY
  --colours=MODE        pc: the PC's own 16 colours where the terminal has
                        256 (the default); terminal: the terminal's own
                        palette. NO_COLOR set turns colour off.
                                                            NUMBROOK_COLOURS
  -h, --help            show this help and exit
  -V, --version         show the version and exit

The teacher's command, to read a history folder (--history as above):
  numbrook history [--pupil=LOGIN_OR_NAME] [--since=YYYY-MM-DD]
                        the runs, newest first
    --csv               the runs as CSV
    --answers --csv     every answer as CSV
    --facts             each operation's facts, fluent, slow, wrong or not
                        yet seen; with --printer=DEST on a printer (pdf:PATH
                        draws them, one pupil a page, the class last)

Keys: Enter or Down completes a field, Esc goes back (Esc on the main menu
quits), Up goes back a field, Tab and Shift-Tab step through menu items,
F1 shows help. Where a terminal does not pass a key on, use its fallback:
  Ctrl-J for Ctrl-Enter (complete the whole screen)
  Ctrl-X for Ctrl-Esc   (leave the screen at once)
  Ctrl-G for F1         (help)

Files: NUMBROOK.DAT and its key file NUMBROOK.KEY (the answer log) in the
current directory; NUMBROOK.PRN (the default printer) in the current
directory.
)";
}

}  // namespace numbrook
