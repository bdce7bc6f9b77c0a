// Bad input at every field of the three screens: pasted text, control
// characters, bytes that are not UTF-8, characters code page 437 lacks,
// sequences nobody decodes, and every key of the terminals the program
// knows, in each form they send it. Nothing stray may reach a field, the
// program must live on, every refusal must be heard as the tone (counted
// in the WAV file the program writes its tones into; refusals that arrive
// together share one), and a key that ends a field must act as that key.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "acceptance/robustness_harness.h"
#include "services/audio/audio_testing.h"
#include "services/audio/tone_plan.h"
#include "services/audio/wav_file.h"
#include "services/platform/platform_testing.h"

namespace numbrook::acceptance {
namespace {

// The default tone of a refusal: 150 Hz for 16 hundredths.
std::int64_t RefusalFrames() { return PlanTone(150, 16).frames; }

// Where a field's text stands on the screen (0-based) and how typing
// fills it; a menu has no width.
struct FieldCase {
  const char* name;
  int navigation;  // keys of kNavigation that lead to it from the start
  int row = 0;
  int column = 0;
  int width = 0;             // 0: a menu
  const char* accepts = "";  // characters the picture takes; empty: all
  const char* layout = "";   // a picture with places ('9') and separators
};

// From the start to the work screen; a field's `navigation` is how many of
// these lead to it. Entries prefixed "=" are literal text.
const std::vector<std::string> kNavigation = {
    "Enter", "=Ann", "Enter", "Enter", "Enter", "y", "Enter", "Enter", "Enter", "Enter",
};

const FieldCase kFields[] = {
    {"MainMenu", 0},
    {"Name", 1, 6, 36, 15},
    {"ProblemType", 3},
    {"Series", 4},
    {"Report", 5},
    {"Count", 7, 17, 41, 3, "0123456789+-. "},
    {"Time", 8, 19, 37, 5, "0123456789", "99:99"},
    {"Date", 9, 20, 37, 8, "0123456789", "99/99/99"},
    {"Answer", 10, 16, 40, 5},
};

void PrintTo(const FieldCase& field, std::ostream* out) { *out << field.name; }

// What a paste leaves in an entry that starts afresh, and how many of its
// characters are refused with the tone: characters the picture does not
// take, and those for which no room is left. Separators are skipped.
struct Typed {
  std::string shown;
  int refused = 0;
};

Typed TypeInto(const FieldCase& field, std::string_view paste) {
  std::string layout = *field.layout ? field.layout : std::string(field.width, '9');
  int places = 0;
  for (char c : layout) places += c == '9';
  std::string accepts = field.accepts;
  std::string kept;
  Typed typed;
  for (char ch : paste) {
    if (*field.layout && ch != '9' && layout.find(ch) != std::string::npos) continue;
    if (!accepts.empty() && accepts.find(ch) == std::string::npos) {
      ++typed.refused;
    } else if (static_cast<int>(kept.size()) == places) {
      ++typed.refused;
    } else {
      kept += ch;
    }
  }
  std::size_t next = 0;
  for (char c : layout) {
    typed.shown += c != '9' ? c : next < kept.size() ? kept[next++] : ' ';
  }
  return typed;
}

// One kind of bad input: what is sent, and how many tones it must give.
struct Junk {
  const char* what;
  std::vector<std::string> keys;  // tmux key names; "=" literal text; "#" raw bytes
  int tones;                      // -1: those of the paste rule
  bool may_delete = false;        // deleting keys: the field keeps a part of its text
};

std::string Paste(int length) {
  const std::string pattern = "ab7:c/d9-e.f3+g8h:i1/j0k5l4m6n2oPQRS_";
  std::string text;
  while (static_cast<int>(text.size()) < length) text += pattern;
  return text.substr(0, length);
}

std::vector<Junk> JunkFor(const FieldCase& field) {
  std::string controls;
  for (int c = 1; c < 0x20; ++c) {
    // Tab, Backspace, Enter, Ctrl-J, Ctrl-X, Ctrl-G and Esc are keys.
    if (c != 0x07 && c != 0x08 && c != 0x09 && c != 0x0a && c != 0x0d && c != 0x18 && c != 0x1b) {
      controls += static_cast<char>(c);
    }
  }
  // A menu takes a long paste at no cost; an entry refuses nearly all of
  // it, each with a tone that lasts, so it gets a shorter one.
  return {
      {"pasted text", {"=" + Paste(field.width == 0 ? 300 : 40)}, field.width == 0 ? 0 : -1},
      {"control characters", {"#" + controls}, 0},
      {"bytes that are not UTF-8", {"#\xff", "#\xfe", "#\x80", "#\xbf", "#\xf8"}, 5},
      {"characters code page 437 lacks",
       {"=\xe4\xb8\xad", "=\xf0\x9f\x98\x80", "=\xe2\x82\xac", "=\xe2\x9c\x93"},
       4},
      {"sequences nobody decodes",
       {"#\x1b[15~", "#\x1b[1;5A", "#\x1b[<0;3;4M", "#\x1bOQ", "#\x1bx", "#\x1b[200~"},
       0},
      {"cursor keys of every terminal",
       {"Left", "Right", "Home", "End", "IC", "#\x1b[D", "#\x1bOC", "#\x1b[H", "#\x1b[F", "#\x1bOH",
        "#\x1bOF", "#\x1b[1~", "#\x1b[4~", "#\x1b[2~"},
       0},
      {"deleting keys of every terminal", {"DC", "BSpace", "#\x1b[3~", "#\x7f", "#\x08"}, 0, true},
  };
}

bool Send(TmuxSession& session, const std::string& key) {
  if (key.starts_with("=")) return session.SendText(key.substr(1));
  if (key.starts_with("#")) return session.SendBytes(key.substr(1));
  return session.SendKey(key);
}

// Opens and closes the help with the key given: once the help shows, every
// key sent before it has been acted on; once it is gone from a whole frame
// drawn after the help, the screen is the one the keys left.
bool HelpRoundTrip(TmuxSession& session, const std::string& key) {
  // The keys before it may be refusals, each a tone the program waits out.
  if (!Send(session, key) || !session.WaitForText(kHelpText, milliseconds(15000))) return false;
  const long help_frame = TitledFrame(session.Snap().title);
  return session.SendKey("Escape") && WaitForTextGone(session, kHelpText, help_frame);
}

std::int64_t TonesWritten(const std::string& wav) {
  std::vector<std::int16_t> samples;
  int rate = 0;
  if (!ReadWav(wav, &samples, &rate).empty()) return -1;
  return static_cast<std::int64_t>(samples.size());
}

class BadInputTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(BadInputTest, NothingStrayReachesTheFieldAndEveryRefusalIsTheTone) {
  const FieldCase& field = GetParam();
  ScratchDirectory directory;
  const std::string wav = directory / "tones.wav";
  std::string error;
  std::unique_ptr<TmuxSession> session = StartNumbrook(
      directory.path(), {"--sound=wav:" + wav, "--printer=" + (directory / "report.txt")}, &error);
  ASSERT_NE(session, nullptr) << error;
  ASSERT_TRUE(session->WaitForText(kMainMenuText, kStartTimeout));
  for (int i = 0; i < field.navigation; ++i) ASSERT_TRUE(Send(*session, kNavigation[i]));
  ASSERT_TRUE(HelpRoundTrip(*session, "F1"));

  auto field_text = [&] {
    return CellsText(session->Cells(), field.row, field.column, field.width);
  };
  for (const Junk& junk : JunkFor(field)) {
    SCOPED_TRACE(junk.what);
    const std::vector<std::string> before = session->Rows();
    const std::string text_before = field.width ? field_text() : "";
    const std::int64_t frames_before = TonesWritten(wav);
    ASSERT_GE(frames_before, 0);
    for (const std::string& key : junk.keys) ASSERT_TRUE(Send(*session, key));
    ASSERT_TRUE(HelpRoundTrip(*session, "C-g")) << "the program stopped answering";

    int tones = junk.tones;
    if (tones < 0) {
      Typed typed = TypeInto(field, junk.keys[0].substr(1));
      EXPECT_EQ(field_text(), typed.shown);
      tones = typed.refused;
    } else if (junk.may_delete && field.width) {
      for (char c : field_text()) {
        if (c == ' ') continue;  // what was deleted
        EXPECT_NE(text_before.find(c), std::string::npos) << "'" << c << "' appeared";
      }
    } else {
      EXPECT_EQ(session->Rows(), before) << "the screen changed";
    }
    // Whole tones only: none without a refusal, else at least one and at
    // most one for each (how many refused keys came in one burst is the
    // terminal's timing).
    const std::int64_t written = TonesWritten(wav) - frames_before;
    EXPECT_EQ(written % RefusalFrames(), 0) << written << " frames";
    const std::int64_t sounded = written / RefusalFrames();
    if (tones == 0) {
      EXPECT_EQ(sounded, 0);
    } else {
      EXPECT_GE(sounded, 1) << "for " << tones << " refusals";
      EXPECT_LE(sounded, tones) << "for " << tones << " refusals";
    }
  }
  EXPECT_FALSE(session->WaitForExit(milliseconds(0)).ended);
  // The other forms of F1 open the help too, and the screen stays as it was.
  const std::vector<std::string> before = session->Rows();
  for (const char* f1 : {"#\x1bOP", "#\x1b[P", "#\x1b[[A", "#\x1b[11~"}) {
    EXPECT_TRUE(HelpRoundTrip(*session, f1)) << "F1 as " << f1 + 1;
  }
  EXPECT_EQ(session->Rows(), before);
}

// Where a key that leaves the name field must have taken the program.
enum class Lands { kMainMenu, kNameField, kTypeMenu, kWorkScreen };

struct LeavingKey {
  const char* what;
  std::string key;   // as for Send
  const char* type;  // typed into the name field first
  Lands lands;
};

// The keys of every terminal that end a field, in the name field: each acts
// as its key, and none leaves a trace of its bytes in the field.
TEST(LeavingKeysTest, EveryTerminalsFormActsAsItsKeyAndTypesNothing) {
  const LeavingKey cases[] = {
      {"Enter", "Enter", "Ann", Lands::kTypeMenu},
      {"kitty keypad Enter", "#\x1b[57414u", "Ann", Lands::kTypeMenu},
      {"Tab", "Tab", "Ann", Lands::kTypeMenu},
      {"Down", "Down", "Ann", Lands::kTypeMenu},
      {"xterm Down", "#\x1b[B", "Ann", Lands::kTypeMenu},
      {"keypad Down", "#\x1bOB", "Ann", Lands::kTypeMenu},
      {"Up", "Up", "Bob", Lands::kNameField},
      {"keypad Up", "#\x1bOA", "Bob", Lands::kNameField},
      {"Shift-Tab", "BTab", "Bob", Lands::kNameField},
      {"xterm Shift-Tab", "#\x1b[Z", "Bob", Lands::kNameField},
      {"kitty Shift-Tab", "#\x1b[9;2u", "Bob", Lands::kNameField},
      {"Esc Tab", "#\x1b\t", "Bob", Lands::kNameField},
      {"Esc", "Escape", "", Lands::kMainMenu},
      {"kitty Esc", "#\x1b[27u", "", Lands::kMainMenu},
      {"Ctrl-Esc", "C-Escape", "Bob", Lands::kMainMenu},
      {"Ctrl-X", "C-x", "Bob", Lands::kMainMenu},
      {"kitty Ctrl-Esc", "#\x1b[27;5u", "Bob", Lands::kMainMenu},
      {"xterm Ctrl-Esc", "#\x1b[27;5;27~", "Bob", Lands::kMainMenu},
      {"Ctrl-Enter", "C-Enter", "Ann", Lands::kWorkScreen},
      {"Ctrl-J", "C-j", "Ann", Lands::kWorkScreen},
      {"xterm Ctrl-Enter", "#\x1b[27;5;13~", "Ann", Lands::kWorkScreen},
      {"kitty Ctrl-Enter", "#\x1b[13;5u", "Ann", Lands::kWorkScreen},
      {"kitty Ctrl-J", "#\x1b[106;5u", "Ann", Lands::kWorkScreen},
      {"keypad Ctrl-Enter", "#\x1bO5M", "Ann", Lands::kWorkScreen},
  };
  constexpr int kRow = 6, kColumn = 36, kWidth = 15;
  constexpr int kBlue = 19;  // the editing colour's background: the PC's blue
  auto editing_name = [&](TmuxSession& session) {
    std::vector<std::vector<TerminalCell>> cells = session.Cells();
    return cells.size() > kRow && cells[kRow].size() > kColumn &&
           cells[kRow][kColumn].background == kBlue;
  };
  auto landed = [&](TmuxSession& session, Lands lands) {
    switch (lands) {
      case Lands::kMainMenu:
        return !ScreenShows(session, kRequestScreenText);
      case Lands::kNameField:
        return editing_name(session) && CellsText(session.Cells(), kRow, kColumn, kWidth) ==
                                            "Ann" + std::string(kWidth - 3, ' ');
      case Lands::kTypeMenu:
        return !editing_name(session);
      case Lands::kWorkScreen:
        return ScreenShows(session, kWorkScreenText);
    }
    return false;
  };
  auto wait_for_landing = [&](TmuxSession& session, Lands lands) {
    auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
    while (!landed(session, lands)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
  };
  ScratchDirectory directory;
  std::string error;
  std::unique_ptr<TmuxSession> session = StartNumbrook(directory.path(), {}, &error);
  ASSERT_NE(session, nullptr) << error;
  ASSERT_TRUE(session->WaitForText(kMainMenuText, kStartTimeout));
  ASSERT_TRUE(session->SendKey("Enter"));
  ASSERT_TRUE(HelpRoundTrip(*session, "C-g"));
  for (const LeavingKey& c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.type) {
      ASSERT_TRUE(session->SendText(c.type));
    }
    ASSERT_TRUE(Send(*session, c.key));
    // A lone Esc is told from a sequence by a pause, so the next key waits
    // until the screen shows where the key landed.
    ASSERT_TRUE(wait_for_landing(*session, c.lands)) << "the key did not land";
    ASSERT_TRUE(HelpRoundTrip(*session, "C-g")) << "the program stopped answering";
    std::vector<std::vector<TerminalCell>> cells = session->Cells();
    const std::string name = CellsText(cells, kRow, kColumn, kWidth);
    const bool editing = cells.size() > kRow && cells[kRow].size() > kColumn &&
                         cells[kRow][kColumn].background == kBlue;
    switch (c.lands) {
      case Lands::kMainMenu:
        EXPECT_FALSE(ScreenShows(*session, kRequestScreenText));
        EXPECT_TRUE(ScreenShows(*session, kMainMenuText));
        ASSERT_TRUE(session->SendKey("Enter"));
        break;
      case Lands::kNameField:
        EXPECT_TRUE(editing);
        EXPECT_EQ(name, "Ann" + std::string(kWidth - 3, ' ')) << "not restored";
        break;
      case Lands::kTypeMenu:
        EXPECT_FALSE(editing);
        EXPECT_EQ(name, "Ann" + std::string(kWidth - 3, ' '));
        ASSERT_TRUE(session->SendKey("Up"));
        break;
      case Lands::kWorkScreen:
        EXPECT_TRUE(ScreenShows(*session, kWorkScreenText));
        ASSERT_TRUE(session->SendKey("C-x"));
        ASSERT_TRUE(session->WaitForText(kMainMenuText));
        ASSERT_TRUE(session->SendKey("Enter"));
        break;
    }
    ASSERT_TRUE(HelpRoundTrip(*session, "C-g"));
    ASSERT_TRUE(ScreenShows(*session, kRequestScreenText)) << "not back in the name field";
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, BadInputTest, ::testing::ValuesIn(kFields),
                         [](const ::testing::TestParamInfo<FieldCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace numbrook::acceptance
