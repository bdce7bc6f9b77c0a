#include "entry/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace numbrook {
namespace {

std::map<std::string, std::string> g_env;

const char* FakeGetenv(const char* name) {
  auto it = g_env.find(name);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

ParsedOptions Parse(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  g_env = std::move(env);
  return ParseOptions(args, FakeGetenv);
}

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
  ParsedOptions p = Parse({"--sound=silent", "--seed", "42", "--set-system-clock",
                           "--printer=|lp -o raw", "--help-file", "/x/NUMBROOK.HLP"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.sound, "silent");
  EXPECT_EQ(p.options.seed, 42u);
  EXPECT_TRUE(p.options.set_system_clock);
  EXPECT_EQ(p.options.printer, "|lp -o raw");
  EXPECT_EQ(p.options.help_file, "/x/NUMBROOK.HLP");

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

TEST(Options, TheCommandLineWinsOverTheEnvironment) {
  // Each option set on the command line, its variable good or bad: the
  // variable's value does not matter.
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string sound;
    std::optional<std::uint32_t> seed;
    bool set_system_clock;
    std::string printer;
    std::string help_file;
  };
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

TEST(Options, ErrorLinesEscapeControlBytes) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string shown;  // how the value appears in the error line
  };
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
    for (char ch : p.error) {
      const auto byte = static_cast<unsigned char>(ch);
      EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "raw control byte " << int{byte};
    }
  }
}

TEST(Options, ColoursComeFromTheOptionOrItsVariable) {
  EXPECT_FALSE(Parse({}, {}).options.terminal_colours);
  EXPECT_TRUE(Parse({}, {{"NUMBROOK_COLOURS", "terminal"}}).options.terminal_colours);
  EXPECT_TRUE(Parse({"--colours=terminal"}, {}).options.terminal_colours);
  EXPECT_FALSE(
      Parse({"--colours", "pc"}, {{"NUMBROOK_COLOURS", "terminal"}}).options.terminal_colours);
}

TEST(Options, BadInputNamesTheOption) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string names;
  };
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

std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(NUMBROOK_SOURCE_DIR) + "/" + path, std::ios::binary);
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
      {{"--csv"}, {}, "option --csv: only with 'numbrook history'"},
      {{"--pupil=ann"}, {}, "option --pupil: only with 'numbrook history'"},
      {{"--seed=1", "history"}, {}, "unknown option 'history' (try --help)"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    ParsedOptions p = Parse(c.args, c.env);
    EXPECT_EQ(p.error, c.error) << shown;
  }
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

  auto env = [](const char* name) -> const char* {
    if (std::string(name) == "HOME") return "/home/ann";
    return nullptr;
  };
  EXPECT_EQ(DefaultHistoryFolder(env), "/home/ann/.local/share/numbrook");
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
