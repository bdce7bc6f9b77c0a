/*
 * Checks how command-line arguments, environment variables and the text of settings files become
 * an Options value, an error line and a list of origins. Most cases are table rows: Parse or
 * ParseWithFiles stores a row's variables in g_env, ParseOptions reads them back through
 * FakeGetenv, and the test compares the outcome. Since both helpers replace g_env whole, no case
 * sees another's variables and the tests may run in any order. Many error lines and the --settings
 * text are compared word for word, so rewording a message means changing its row here. Two tests
 * also read documents from the source tree and hold them against the option table.
 */
#include "entry/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace numbrook {
namespace {

// A global because ParseOptions takes a plain function pointer for getenv, which can carry no
// captured state.
std::map<std::string, std::string> g_env;

// Answers as the real getenv does: null for a name that is not set, but a pointer to "" for one
// set to an empty value. The pointer leads into g_env, so it holds only until the next Parse or
// ParseWithFiles replaces the map.
const char* FakeGetenv(const char* name) {
  // find and not operator[], which would insert the missing name and turn an unset variable into
  // an empty one.
  auto it = g_env.find(name);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

// Parses with no settings files. `args` leaves out the program's name, so the command word of
// `numbrook history` is args[0]. g_env must be filled before the call, as ParseOptions reads the
// variables while it runs.
ParsedOptions Parse(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  g_env = std::move(env);
  return ParseOptions(args, FakeGetenv, {});
}

// An empty printer and an empty help file are the parsed form of "use the default": ParseOptions
// leaves the paths to be filled in later, and this pins that it does not put them in itself.
TEST(Options, NoArgumentsMeansTheDefaults) {
  ParsedOptions p = Parse({});
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(p.options.sound, "auto");
  EXPECT_FALSE(p.options.seed.has_value());
  EXPECT_FALSE(p.options.set_system_clock);
  EXPECT_EQ(p.options.printer, "");
  EXPECT_EQ(p.options.help_file, "");
}

TEST(Options, EachOptionInBothSpellingsAndFromItsVariable) {
  // Three ways of giving a value are mixed here: after the equals sign, as the next argument, and
  // not at all for a switch. "--seed" must consume "42", or the number would be taken for an
  // unknown option. The printer's value is one argument and keeps its bar and spaces.
  ParsedOptions p = Parse({"--sound=silent", "--seed", "42", "--set-system-clock",
                           "--printer=|lp -o raw", "--help-file", "/x/NUMBROOK.HLP"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.sound, "silent");
  EXPECT_EQ(p.options.seed, 42u);
  EXPECT_TRUE(p.options.set_system_clock);
  EXPECT_EQ(p.options.printer, "|lp -o raw");
  EXPECT_EQ(p.options.help_file, "/x/NUMBROOK.HLP");

  // The whole of `p` is replaced, so nothing set by the arguments above can make these checks
  // pass. The help file's variable is NUMBROOK_HLP, which does not follow from the option's name,
  // so it has to be spelled out in the table.
  p = Parse({}, {{"NUMBROOK_SOUND", "wav:/tmp/t.wav"},
                 {"NUMBROOK_SEED", "7"},
                 {"NUMBROOK_SET_SYSTEM_CLOCK", "yes"},
                 {"NUMBROOK_PRINTER", "pdf:r.pdf"},
                 {"NUMBROOK_HLP", "h.hlp"}});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.sound, "wav:/tmp/t.wav");
  EXPECT_EQ(p.options.seed, 7u);
  EXPECT_TRUE(p.options.set_system_clock);
  EXPECT_EQ(p.options.printer, "pdf:r.pdf");
  EXPECT_EQ(p.options.help_file, "h.hlp");
}

// Each row states the result for all the fields compared, not just the one under test, so a value
// that landed in the wrong field would show as well.
TEST(Options, TheCommandLineWinsOverTheEnvironment) {
  // Each option set on the command line, its variable good or bad: the
  // variable's value does not matter.
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string sound;
    // `{}` in a row means that no seed was given, which differs from a seed of 0.
    std::optional<std::uint32_t> seed;
    bool set_system_clock;
    std::string printer;
    std::string help_file;
  };
  // "--set-system-clock=no" against a variable of "1" is the telling row: an explicit no equals
  // the default, so the parser has to remember that the option was given and not judge by its
  // value. The seed "abc" and the sound "beeper" would each be an error if their variables were
  // parsed.
  const Case cases[] = {
      {{"--sound=alsa", "--set-system-clock=no"},
       {{"NUMBROOK_SOUND", "silent"}, {"NUMBROOK_SET_SYSTEM_CLOCK", "1"}},
       "alsa",
       {},
       false,
       "",
       ""},
      {{"--seed=5"}, {{"NUMBROOK_SEED", "abc"}}, "auto", 5u, false, "", ""},
      {{"--sound", "silent"}, {{"NUMBROOK_SOUND", "beeper"}}, "silent", {}, false, "", ""},
      {{"--set-system-clock"}, {{"NUMBROOK_SET_SYSTEM_CLOCK", "maybe"}}, "auto", {}, true, "", ""},
      {{"--printer=p.txt"}, {{"NUMBROOK_PRINTER", "pdf:x.pdf"}}, "auto", {}, false, "p.txt", ""},
      {{"--help-file=a.hlp"}, {{"NUMBROOK_HLP", "b.hlp"}}, "auto", {}, false, "", "a.hlp"},
      // Only the variable of an option left unset is read.
      {{"--seed=5"},
       {{"NUMBROOK_SEED", "abc"}, {"NUMBROOK_SOUND", "silent"}},
       "silent",
       5u,
       false,
       "",
       ""},
  };
  for (const Case& c : cases) {
    // Each row needs at least one argument, since args[0] of an empty vector is undefined.
    SCOPED_TRACE(c.args[0]);
    ParsedOptions p = Parse(c.args, c.env);
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.sound, c.sound);
    EXPECT_EQ(p.options.seed, c.seed);
    EXPECT_EQ(p.options.set_system_clock, c.set_system_clock);
    EXPECT_EQ(p.options.printer, c.printer);
    EXPECT_EQ(p.options.help_file, c.help_file);
  }
  // A bad variable of an option not given still stops the program.
  EXPECT_NE(Parse({"--sound=silent"}, {{"NUMBROOK_SEED", "abc"}}).error.find("NUMBROOK_SEED"),
            std::string::npos);
}

// An error line quotes what was typed, and a terminal would act on raw control bytes in it: ESC
// ]2; sets the window title and ESC [2J clears the screen. Option names are quoted in the same way
// as values, so an unknown option is among the rows.
TEST(Options, ErrorLinesEscapeControlBytes) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string shown;  // how the value appears in the error line
  };
  // The expected texts double the backslash, so '\\x1b' stands for four visible characters. Two
  // literals are split after \x9b because a hex escape runs on through each hex digit that follows
  // and would swallow the "31". U+009B in UTF-8 is the bytes C2 9B and both come out escaped,
  // while the two-byte letters of "Grüße" pass unchanged.
  const Case cases[] = {
      {{"--seed=\x1b]2;owned\x07"}, {}, "'\\x1b]2;owned\\x07'"},
      {{"--sound=\x1b[2J"}, {}, "'\\x1b[2J'"},
      {{"--colour\x1b[31m"}, {}, "'--colour\\x1b[31m'"},
      {{}, {{"NUMBROOK_SEED", "1\r\n\x7f"}}, "'1\\x0d\\x0a\\x7f'"},
      // C1 controls: CSI as a bare byte and written in UTF-8; ordinary UTF-8 stays.
      {{"--seed=\x9b"
        "31m"},
       {},
       "'\\x9b31m'"},
      {{"--seed=\xc2\x9b"
        "31m"},
       {},
       "'\\xc2\\x9b31m'"},
      {{"--seed=Grüße"}, {}, "'Grüße'"},
  };
  for (const Case& c : cases) {
    ParsedOptions p = Parse(c.args, c.env);
    SCOPED_TRACE(c.shown);
    EXPECT_NE(p.error.find(c.shown), std::string::npos) << p.error;
    // Looks at the whole line and not just the quoted value, which also rules out a newline at its
    // end. Bytes from 0x80 up are let through here because ordinary UTF-8 needs them; the search
    // above covers the C1 controls.
    for (char ch : p.error) {
      // Where char is signed, the bytes of "ü" are negative and would count as below 0x20 without
      // this cast.
      const auto byte = static_cast<unsigned char>(ch);
      // int{byte} makes the message show a number; an unsigned char would be streamed as the raw
      // character.
      EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "raw control byte " << int{byte};
    }
  }
}

TEST(Options, ColoursComeFromTheOptionOrItsVariable) {
  EXPECT_FALSE(Parse({}, {}).options.terminal_colours);
  EXPECT_TRUE(Parse({}, {{"NUMBROOK_COLOURS", "terminal"}}).options.terminal_colours);
  EXPECT_TRUE(Parse({"--colours=terminal"}, {}).options.terminal_colours);
  // "pc" is also the default, so this holds only if giving the option keeps the variable from
  // being used, whatever value it is given.
  EXPECT_FALSE(
      Parse({"--colours", "pc"}, {{"NUMBROOK_COLOURS", "terminal"}}).options.terminal_colours);
}

// Checks just that the error names the source at fault, the option or the variable, and stays on
// one line. The exact wording is held by other tests.
TEST(Options, BadInputNamesTheOption) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string names;
  };
  // The rows keep to the edges of each parser. "12ab" must not be read as 12, and 99999999999 is
  // above the largest 32-bit seed, 4294967295. A bare "--seed" has no next argument to take.
  // "wav:", "pdf:", "lp:" and "|" are known prefixes with nothing after them.
  const Case cases[] = {
      {{"--colour"}, {}, "--colour"},
      {{"-x"}, {}, "-x"},
      {{"--sound=loud"}, {}, "--sound"},
      {{"--sound=wav:"}, {}, "--sound"},
      {{"--seed=12ab"}, {}, "--seed"},
      {{"--seed=-1"}, {}, "--seed"},
      {{"--seed=99999999999"}, {}, "--seed"},
      {{"--seed"}, {}, "--seed"},
      {{"--set-system-clock=maybe"}, {}, "--set-system-clock"},
      {{"--printer="}, {}, "--printer"},
      {{"--printer=pdf:"}, {}, "--printer"},
      {{"--printer=|"}, {}, "--printer"},
      {{"--printer=lp:"}, {}, "--printer"},
      {{}, {{"NUMBROOK_PRINTER", "pdf:"}}, "NUMBROOK_PRINTER"},
      {{"--colours=vga"}, {}, "--colours"},
      {{}, {{"NUMBROOK_COLOURS", "16"}}, "NUMBROOK_COLOURS"},
      {{}, {{"NUMBROOK_SEED", "x"}}, "NUMBROOK_SEED"},
      {{}, {{"NUMBROOK_SOUND", "beeper"}}, "NUMBROOK_SOUND"},
  };
  for (const Case& c : cases) {
    ParsedOptions p = Parse(c.args, c.env);
    EXPECT_NE(p.error.find(c.names), std::string::npos) << c.names << ": " << p.error;
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << c.names;
  }
}

// Reads a file by its path in the source tree, in binary so that the bytes arrive unchanged. A
// file that cannot be opened gives "", which callers must treat as a failure. Backslashes are
// dropped from each file read, not just from the manual page, so text compared with the result may
// not contain one either.
std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(NUMBROOK_SOURCE_DIR) + "/" + path, std::ios::binary);
  // The parentheses round the first iterator keep this from being parsed as the declaration of a
  // function called text.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // roff writes a hyphen as \-.
  std::erase(text, '\\');
  return text;
}

// --help, the README and the manual page each name every option of the
// table and its variable.
TEST(Options, HelpReadmeAndManualPageNameEveryOption) {
  const std::pair<const char*, std::string> documents[] = {
      {"--help", HelpText()},
      {"README.md", ReadSource("README.md")},
      {"the manual page", ReadSource("man/numbrook.6.in")},
  };
  // Keeps the loops below from passing on an empty or cut-down table. There are ten settings with
  // a variable, so more than ten rows means that command-line-only options are listed too.
  ASSERT_GT(OptionTable().size(), 10u);
  for (const auto& [document, text] : documents) {
    ASSERT_FALSE(text.empty()) << document;
    for (const OptionNames& row : OptionTable()) {
      EXPECT_NE(text.find(row.option), std::string::npos) << row.option << " in " << document;
      if (!row.variable.empty()) {
        EXPECT_NE(text.find(row.variable), std::string::npos) << row.variable << " in " << document;
      }
    }
  }
  // These keys are not rows of the option table, so the loop above cannot notice when the help
  // text loses them.
  for (const char* key : {"Ctrl-J", "Ctrl-X", "Ctrl-G"}) {
    EXPECT_NE(HelpText().find(key), std::string::npos) << key;
  }
}

TEST(Options, TheHistoryAndTheTeachersCommand) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string error;
  };
  // "--answers" comes before "--csv" in an accepted row, so the rules on which options go together
  // can be applied only once all arguments are read. "2026-13-01" has the right shape but no such
  // month, so the date's range is checked as well as its form. `history` and `practice` are
  // commands only as the first argument; after "--seed=1" they are unknown options. A practice
  // takes the drill's options and refuses the history's, such as --csv.
  const Case cases[] = {
      {{"--history=off"}, {}, ""},
      {{}, {{"NUMBROOK_HISTORY", "/srv/class5"}}, ""},
      {{"--history", "/srv/class5"}, {}, ""},
      {{"--history="},
       {},
       "option --history: expected a folder, a PostgreSQL database or off, got ''"},
      {{"history", "--pupil=ann", "--since=2026-09-01", "--csv"}, {}, ""},
      {{"history", "--answers", "--csv"}, {}, ""},
      {{"history", "--facts", "--printer=pdf:f.pdf"}, {{"NUMBROOK_PRINTER", "|lp"}}, ""},
      {{"history", "--since=2026-13-01"},
       {},
       "option --since: expected a date YYYY-MM-DD, got '2026-13-01'"},
      {{"history", "--since=1.9.2026"},
       {},
       "option --since: expected a date YYYY-MM-DD, got '1.9.2026'"},
      {{"history", "--answers"}, {}, "option --answers: only with --csv"},
      {{"history", "--facts", "--csv"}, {}, "option --facts: not with --csv"},
      {{"history", "--facts", "--pairs"}, {}, ""},
      {{"history", "--pairs", "--answers", "--csv"}, {}, "option --pairs: not with --csv"},
      {{"--csv"}, {}, "option --csv: only with 'numbrook history'"},
      {{"--pupil=ann"}, {}, "option --pupil: only with 'numbrook history'"},
      {{"--seed=1", "history"}, {}, "unknown option 'history' (try --help)"},
      {{"practice", "--seed=3", "--plain", "--history=/srv/class5"}, {}, ""},
      {{"practice", "--csv"}, {}, "option --csv: only with 'numbrook history'"},
      {{"--seed=1", "practice"}, {}, "unknown option 'practice' (try --help)"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    ParsedOptions p = Parse(c.args, c.env);
    EXPECT_EQ(p.error, c.error) << shown;
  }
  // The rows above compare errors alone; from here on the parsed values are checked too.
  ParsedOptions p = Parse({"history", "--pupil=ann", "--since=2026-09-01", "--csv"});
  EXPECT_TRUE(p.options.history_command);
  EXPECT_EQ(p.options.pupil, "ann");
  EXPECT_EQ(p.options.since, "2026-09-01");
  EXPECT_TRUE(p.options.csv);
  p = Parse({"--history=/srv/a"}, {{"NUMBROOK_HISTORY", "/srv/b"}});
  EXPECT_EQ(p.options.history, "/srv/a") << "the command line wins";
  p = Parse({"history", "--facts"}, {{"NUMBROOK_PRINTER", "|lp"}});
  EXPECT_EQ(p.options.history_printer, "") << "the drill's printer variable stays the drill's";
  p = Parse({"history", "--facts", "--printer=pdf:f.pdf"});
  EXPECT_EQ(p.options.history_printer, "pdf:f.pdf");
  // The same --printer lands in options.printer here and in history_printer under `history`, so
  // the command word decides where its value goes.
  p = Parse({"practice", "--seed=3", "--printer=pdf:r.pdf"});
  EXPECT_TRUE(p.options.practice_command && !p.options.history_command);
  EXPECT_EQ(p.options.seed, 3u);
  EXPECT_EQ(p.options.printer, "pdf:r.pdf") << "the drill's own options";
  EXPECT_FALSE(Parse({}).options.practice_command);

  // Lambdas without a capture convert to the function pointer that DefaultHistoryFolder takes;
  // adding a capture would stop this compiling.
  auto env = [](const char* name) -> const char* {
    if (std::string(name) == "HOME") return "/home/ann";
    return nullptr;
  };
  EXPECT_EQ(DefaultHistoryFolder(env), "/home/ann/.local/share/numbrook");
  // XDG_DATA_HOME stands in for the whole of $HOME/.local/share and not just for HOME, so the
  // result is /data/ann/numbrook. HOME is set too, to show which of them wins.
  auto xdg = [](const char* name) -> const char* {
    if (std::string(name) == "XDG_DATA_HOME") return "/data/ann";
    if (std::string(name) == "HOME") return "/home/ann";
    return nullptr;
  };
  EXPECT_EQ(DefaultHistoryFolder(xdg), "/data/ann/numbrook");
}

}  // namespace
}  // namespace numbrook

namespace numbrook {
namespace {

// Off is stored as an empty string: "--speak=no" gives "" and not "no", and still beats a variable
// that says yes. A bare "--speak" is stored as "yes". The voice is kept whether speech is on or
// not.
TEST(Options, SpeechIsOffUnlessAskedFor) {
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* speak;
    const char* voice;
  } cases[] = {
      {{}, {}, "", ""},
      {{"--speak"}, {}, "yes", ""},
      {{"--speak=wav:s.wav", "--voice=de"}, {}, "wav:s.wav", "de"},
      {{"--voice", "en-gb"}, {{"NUMBROOK_SPEAK", "yes"}}, "yes", "en-gb"},
      {{"--speak=no"}, {{"NUMBROOK_SPEAK", "yes"}}, "", ""},
  };
  for (const auto& c : cases) {
    ParsedOptions p = Parse(c.args, c.env);
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.speak, c.speak) << ::testing::PrintToString(c.args);
    EXPECT_EQ(p.options.voice, c.voice) << ::testing::PrintToString(c.args);
  }
  EXPECT_EQ(Parse({"--speak=loud"}).error,
            "option --speak: expected yes, no or wav:PATH, got 'loud'");
  EXPECT_EQ(Parse({"--voice="}).error, "option --voice: expected an espeak-ng voice name, got ''");
}

}  // namespace
}  // namespace numbrook

namespace numbrook {
namespace {

// These paths are only labels here, and nothing is opened under them. They matter because origins
// and errors repeat them, followed by a line number.
constexpr const char* kSystem = "/etc/numbrook.conf";
constexpr const char* kUser = "/home/ann/.config/numbrook/numbrook.conf";

// An empty string means that there is no such file, so a file that exists but is empty cannot be
// tried through this helper. The system file goes in first because ParseOptions lets later files
// win; swapping the two lines would turn the precedence round.
ParsedOptions ParseWithFiles(const std::vector<std::string>& args,
                             std::map<std::string, std::string> env, const std::string& system,
                             const std::string& user) {
  g_env = std::move(env);
  std::vector<SettingsFile> files;
  if (!system.empty()) files.push_back({.path = kSystem, .text = system});
  if (!user.empty()) files.push_back({.path = kUser, .text = user});
  return ParseOptions(args, FakeGetenv, files);
}

// The answer for a setting missing from the list is "(none)" and not "default", so a lost entry
// cannot pass for a setting left alone.
std::string OriginOf(const ParsedOptions& p, const std::string& setting) {
  for (const auto& [name, origin] : p.origins) {
    if (name == setting) return origin;
  }
  return "(none)";
}

// The system file, the user's file, the environment and the command line:
// the later wins, and each setting says where it came from.
TEST(Settings, TheLaterSourceWins) {
  const std::string kSystemFile = "# the school\nprinter = pdf:/srv/system.pdf\n";
  const std::string kUserFile = "\nprinter = pdf:user.pdf\n";
  const std::map<std::string, std::string> kEnv = {{"NUMBROOK_PRINTER", "pdf:env.pdf"}};
  const std::vector<std::string> kArgs = {"--printer=pdf:args.pdf"};
  // Each pair of sources meets in a row without the other two, so every step of the order is tried
  // by itself. The four sources carry four different values, so the printer alone tells which of
  // them won.
  const struct {
    bool system, user, env, args;
    const char* printer;
    std::string origin;
  } cases[] = {
      {false, false, false, false, "", "default"},
      {true, false, false, false, "pdf:/srv/system.pdf", "/etc/numbrook.conf:2"},
      {false, true, false, false, "pdf:user.pdf", std::string(kUser) + ":2"},
      {true, true, false, false, "pdf:user.pdf", std::string(kUser) + ":2"},
      {true, false, true, false, "pdf:env.pdf", "NUMBROOK_PRINTER"},
      {false, true, true, false, "pdf:env.pdf", "NUMBROOK_PRINTER"},
      {true, true, true, false, "pdf:env.pdf", "NUMBROOK_PRINTER"},
      {true, false, false, true, "pdf:args.pdf", "the command line"},
      {false, true, false, true, "pdf:args.pdf", "the command line"},
      {false, false, true, true, "pdf:args.pdf", "the command line"},
      {true, true, true, true, "pdf:args.pdf", "the command line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "system " << c.system << ", user " << c.user << ", env "
                                      << c.env << ", args " << c.args);
    const ParsedOptions p = ParseWithFiles(c.args ? kArgs : std::vector<std::string>{},
                                           c.env ? kEnv : std::map<std::string, std::string>{},
                                           c.system ? kSystemFile : "", c.user ? kUserFile : "");
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.printer, c.printer);
    EXPECT_EQ(OriginOf(p, "printer"), c.origin);
    // Settings no source names stay as they were.
    EXPECT_EQ(p.options.sound, "auto");
    EXPECT_EQ(OriginOf(p, "sound"), "default");
  }

  // Each setting on its own: the files' settings mix with the others'.
  const ParsedOptions p = ParseWithFiles(
      {"--seed=3"}, {{"NUMBROOK_VOICE", "de"}},
      "sound = silent\nseed = 1\nprinter = lp\nprinter = pdf:second.pdf\nplain = on\n",
      "sound = wav:/tmp/t.wav\nhistory = service=numbrook\ncolours = terminal\n");
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.sound, "wav:/tmp/t.wav");
  EXPECT_EQ(p.options.seed, 3u);
  EXPECT_EQ(p.options.printer, "pdf:second.pdf") << "the later line of a file wins";
  EXPECT_EQ(OriginOf(p, "printer"), "/etc/numbrook.conf:4");
  EXPECT_TRUE(p.options.plain);
  EXPECT_EQ(p.options.voice, "de");
  // A line is split at its first equals sign, so the value keeps the one in "service=numbrook".
  EXPECT_EQ(p.options.history, "service=numbrook");
  EXPECT_TRUE(p.options.terminal_colours);
  EXPECT_EQ(OriginOf(p, "seed"), "the command line");
  EXPECT_EQ(OriginOf(p, "voice"), "NUMBROOK_VOICE");
  EXPECT_EQ(OriginOf(p, "history"), std::string(kUser) + ":2");
}

// Every option with a variable is a setting by its name without the
// dashes; the others are refused in a file, by name.
TEST(Settings, EveryOptionWithAVariableIsASettingOfTheFiles) {
  // A value each setting takes (and that is not its default).
  const std::map<std::string, std::string> kValues = {
      {"sound", "silent"},
      {"seed", "9"},
      {"set-system-clock", "yes"},
      {"printer", "lp:class5"},
      {"help-file", "/usr/share/numbrook/NUMBROOK.HLP"},
      {"plain", "yes"},
      {"speak", "yes"},
      {"voice", "fr"},
      {"history", "/srv/class"},
      {"colours", "terminal"},
  };
  // Driven by the table, so a new option is covered as soon as it has a row: with a variable it
  // must work from a file, without one it must be refused there.
  for (const OptionNames& row : OptionTable()) {
    // Drops the two leading dashes, which each option in the table must therefore have.
    const std::string name(row.option.substr(2));
    SCOPED_TRACE(name);
    if (row.variable.empty()) {
      EXPECT_EQ(
          ParseWithFiles({}, {}, "\n" + name + " = yes\n", "").error,
          "/etc/numbrook.conf:2: " + name + " is no setting: it is given on the command line only");
      continue;
    }
    // Stops here with a hint when a new setting has no sample value; otherwise at() below would
    // throw.
    ASSERT_EQ(kValues.count(name), 1u) << "give the new setting a value here";
    const std::string value = kValues.at(name);
    const ParsedOptions from_file = ParseWithFiles({}, {}, "", name + " = " + value + "\n");
    ASSERT_EQ(from_file.error, "");
    EXPECT_EQ(OriginOf(from_file, name), std::string(kUser) + ":1");
    // It sets what its variable sets.
    const ParsedOptions from_env = Parse({}, {{std::string(row.variable), value}});
    ASSERT_EQ(from_env.error, "");
    // The two texts may differ in the origin alone, so putting the file's path and line in place
    // of the variable's name must make them equal. If the variable is not named as the origin,
    // find gives npos and replace throws, which fails the test as well.
    std::string want = SettingsText(from_env.options, from_env);
    want.replace(want.find(row.variable), row.variable.size(), std::string(kUser) + ":1");
    EXPECT_EQ(SettingsText(from_file.options, from_file), want);
    // The comparison above would also hold if file and variable were both read wrongly in the same
    // way, so the value itself is looked for. That is why the sample values must not be the
    // defaults.
    EXPECT_NE(SettingsText(from_file.options, from_file).find("  " + name + " = " + value),
              std::string::npos)
        << SettingsText(from_file.options, from_file);
  }
  // On and off, in each of its words.
  for (const char* on : {"yes", "true", "on", "1"}) {
    EXPECT_TRUE(ParseWithFiles({}, {}, std::string("plain = ") + on, "").options.plain) << on;
  }
  // Off is the default, so the system file first says yes; only then does a false result prove
  // that the user's word was understood.
  for (const char* off : {"no", "false", "off", "0"}) {
    EXPECT_FALSE(ParseWithFiles({}, {}, "plain = yes", std::string("plain = ") + off).options.plain)
        << off;
  }
}

TEST(Settings, ABadLineNamesItsFileAndLine) {
  // The defaults let a row give just the two file texts and leave out variables and arguments.
  struct Sources {
    std::string system, user;
    std::map<std::string, std::string> env = {};
    std::vector<std::string> args = {};
  };
  // The same complaint follows a different lead in each source: a file gives "PATH:1: seed: ", the
  // environment "environment variable NUMBROOK_SEED: ".
  const std::string kSeed = "expected a whole number 0 to 4294967295, got 'many'";
  // "printer" without an equals sign is turned away as a line by ParseSettingLines, while "printer
  // =" is a good line with an empty value, refused later by the printer's own parser. Dashes are
  // not stripped from a name in a file, so "--printer" is unknown there. With --help the files and
  // variables are passed over, but the remaining arguments are still checked, as "--bogus" shows.
  const struct {
    Sources sources;
    std::string error;
  } cases[] = {
      {{"printer = lp\ncolour = pc\n", ""},
       "/etc/numbrook.conf:2: unknown setting 'colour' (try --help)"},
      {{"", "# mine\n\n--printer = lp\n"},
       std::string(kUser) + ":3: unknown setting '--printer' (try --help)"},
      {{"seed = many\n", ""}, "/etc/numbrook.conf:1: seed: " + kSeed},
      {{"", "\ncolours = vga\n"},
       std::string(kUser) + ":2: colours: expected pc or terminal, got 'vga'"},
      {{"plain = maybe\n", ""}, "/etc/numbrook.conf:1: plain: expected yes or no, got 'maybe'"},
      {{"printer =\n", ""},
       "/etc/numbrook.conf:1: printer: expected a file, a device, |command, pdf:PATH, lp or "
       "lp:QUEUE, got ''"},
      {{"printer\n", ""}, "/etc/numbrook.conf:1: expected NAME = VALUE, got 'printer'"},
      {{"sound = \x1b[2J\n", ""},
       "/etc/numbrook.conf:1: sound: expected auto, alsa, silent or wav:PATH, got '\\x1b[2J'"},
      // A line that names no setting stops the program even where another
      // source sets it.
      {{"colour = pc\n", "", {}, {"--colours=pc"}},
       "/etc/numbrook.conf:1: unknown setting 'colour' (try --help)"},
      // The file's error before the environment's.
      {{"", "x = 1\n", {{"NUMBROOK_SEED", "y"}}},
       std::string(kUser) + ":1: unknown setting 'x' (try --help)"},
      // A bad value is checked where it wins only.
      {{"seed = many\n", "seed = 4\n"}, ""},
      {{"seed = many\n", "", {{"NUMBROOK_SEED", "4"}}}, ""},
      {{"", "seed = many\n", {}, {"--seed=4"}}, ""},
      {{"seed = 4\n", "", {{"NUMBROOK_SEED", "many"}}},
       "environment variable NUMBROOK_SEED: " + kSeed},
      // --help, which the errors send the reader to, reads no settings.
      {{"colour = pc\n", "seed = many\n", {{"NUMBROOK_SEED", "many"}}, {"--help"}}, ""},
      {{"colour = pc\n", "", {}, {"--help", "--bogus"}}, "unknown option '--bogus' (try --help)"},
  };
  for (const auto& c : cases) {
    const Sources& in = c.sources;
    EXPECT_EQ(ParseWithFiles(in.args, in.env, in.system, in.user).error, c.error)
        << in.system << "|" << in.user;
  }
}

// Under `history` the files still fill options.printer, where the user's pdf:u.pdf beats the
// system's lp, but history_printer stays empty until --printer is given as an argument.
TEST(Settings, TheTeachersPrinterComesFromTheCommandLineOnly) {
  ParsedOptions p =
      ParseWithFiles({"history", "--facts"}, {}, "printer = lp\n", "printer = pdf:u.pdf\n");
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.printer, "pdf:u.pdf");
  EXPECT_EQ(p.options.history_printer, "") << "the drill's printer stays the drill's";
  p = ParseWithFiles({"history", "--facts", "--printer=pdf:f.pdf"}, {}, "printer = lp\n", "");
  EXPECT_EQ(p.options.history_printer, "pdf:f.pdf");
  // The class record from the file is the teacher's too.
  p = ParseWithFiles({"history", "--csv"}, {}, "history = /srv/class5\n", "");
  EXPECT_EQ(p.options.history, "/srv/class5");
}

TEST(Settings, SettingsShowTheValueInForceAndItsOrigin) {
  const ParsedOptions p = ParseWithFiles({"--sound=silent"}, {{"NUMBROOK_SEED", "12"}},
                                         "printer = lp\nspeak = wav:s.wav\n", "");
  ASSERT_EQ(p.error, "");
  // Values and origins reach SettingsText separately. Filling in the help file in a copy changes
  // the value shown, while `p` still gives its origin as "default".
  Options in_force = p.options;
  in_force.help_file = "/usr/share/numbrook/NUMBROOK.HLP";
  // The origins line up in one column; an entry too long for it, like the help file's, is followed
  // by two spaces instead. The rows keep the order of the option table, not the order in which the
  // settings were given.
  EXPECT_EQ(SettingsText(in_force, p),
            "Settings in force (NAME = VALUE), and where each came from:\n"
            "  sound = silent                        the command line\n"
            "  seed = 12                             NUMBROOK_SEED\n"
            "  set-system-clock = no                 default\n"
            "  printer = lp                          /etc/numbrook.conf:1\n"
            "  help-file = /usr/share/numbrook/NUMBROOK.HLP  default\n"
            "  plain = no                            default\n"
            "  speak = wav:s.wav                     /etc/numbrook.conf:2\n"
            "  voice =                               default\n"
            "  history =                             default\n"
            "  colours = pc                          default\n");
  // The default printer is the file it writes; values are shown as text.
  const ParsedOptions q = ParseWithFiles({}, {}, "voice = \x1b]2;x\x07\n", "");
  // The space that ends each searched text shows that the value stops there and that nothing
  // follows it but padding.
  EXPECT_NE(SettingsText(q.options, q).find("  printer = NUMBROOK.PRN "), std::string::npos);
  EXPECT_NE(SettingsText(q.options, q).find("  voice = \\x1b]2;x\\x07 "), std::string::npos);
}

// The sample installed with the program is made from the option table:
// every setting, commented out, under its --help line.
TEST(Settings, TheSampleFileIsTheOptionTable) {
  const std::string sample = SampleSettingsText();
  // A missing file reads as "" and ends up here too. The wanted text goes to the working folder
  // and not over the source file, so taking it on stays a deliberate copy.
  if (ReadSource("entry/numbrook.conf") != sample) {
    // The file as the table makes it, to be copied over the old one.
    const std::filesystem::path expected =
        std::filesystem::absolute("numbrook.conf.from-the-table");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the message names it.
    std::ofstream(expected, std::ios::binary) << sample;
    ADD_FAILURE() << "entry/numbrook.conf is not the option table's: cp " << expected.string()
                  << " entry/numbrook.conf";
  }
  // Every line a comment, and each setting there as a line to uncomment.
  const SettingLines lines = ParseSettingLines({.path = "sample", .text = sample});
  EXPECT_EQ(lines.error, "");
  EXPECT_TRUE(lines.lines.empty());
  for (const OptionNames& row : OptionTable()) {
    // The newline with "#" before the name and " = " after it pin the whole name, so "help" is not
    // found in "#help-file = ". A setting on the very first line would not match, so the sample
    // has to open with some other line.
    const std::string line = "\n#" + std::string(row.option.substr(2)) + " = ";
    // Works both ways: a setting must be in the sample, and an option without a variable must not
    // be, since a file may not set it.
    EXPECT_EQ(sample.find(line) != std::string::npos, !row.variable.empty()) << row.option;
    if (!row.variable.empty()) {
      EXPECT_NE(sample.find("[" + std::string(row.variable) + "]"), std::string::npos);
    }
  }
  // Walks the sample line by line, counting on a newline at the end of each, the last included.
  // The length is in bytes without that newline: 78 passes and 79 fails.
  for (std::size_t at = 0, end; at < sample.size(); at = end + 1) {
    end = sample.find('\n', at);
    EXPECT_LE(end - at, 78u) << sample.substr(at, end - at);
  }
}

}  // namespace
}  // namespace numbrook
