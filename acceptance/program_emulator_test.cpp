// The real program in real terminal emulators, xterm and kitty under Xvfb,
// with real key events: what it draws and in which colours, the keys that
// each emulator sends in its own way (F1, Ctrl-Enter, Ctrl-Esc), and the
// terminal it leaves to the shell it was started from.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "acceptance/emulator_session.h"
#include "acceptance/program_driver.h"

namespace numbrook::acceptance {
namespace {

// Asks the terminal which modes are on: cursor shown (DECRQM 25), the
// alternate screen (1049), application cursor keys (1), kitty's keyboard
// flags (CSI ? u) and xterm's modifyOtherKeys (CSI ? 4 m); a device
// attributes request, which every terminal answers, ends the replies.
// Terminals ignore the queries they do not know.
constexpr const char* kModesProbe = R"(exec </dev/tty
saved=$(stty -g)
stty -icanon -echo min 0 time 30
printf '\033[?25$p\033[?1049$p\033[?1$p\033[?u\033[?4m\033[c' >/dev/tty
reply=
while c=$(dd bs=1 count=1 2>/dev/null) && [ -n "$c" ]; do
  reply=$reply$c
  [ "$c" = c ] && break
done
stty "$saved"
printf '%s\n' "$reply"
)";

std::string Visible(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    if (c == '\x1b') {
      text += "\\e";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      text += "^" + std::string(1, static_cast<char>(c + 0x40));
    } else {
      text += c;
    }
  }
  return text;
}

class EmulatorTest : public ::testing::Test {
 protected:
  explicit EmulatorTest(Emulator emulator) : emulator_(emulator) {}

  // The tests, the same in every emulator.
  void MainMenuIsDrawnInItsColours();
  void F1OpensHelpAndEscClosesIt();
  void CtrlEnterCompletesTheRequestScreen();
  void CtrlEscLeavesTheRequestScreen();
  void ShellIsSaneAfterQuitting();

  // Starts argv in the emulator; false (the test skipped or failed) when it
  // cannot.
  bool Launch(std::vector<std::string> argv, std::vector<std::string> environment = {}) {
    EmulatorLaunch launch;
    launch.emulator = emulator_;
    launch.argv = std::move(argv);
    launch.environment = std::move(environment);
    std::string error;
    bool no_display = false;
    session_ = EmulatorSession::Start(launch, &error, &no_display);
    if (no_display) {
      [&] { GTEST_SKIP() << "no display server can start here: " << error; }();
      return false;
    }
    EXPECT_NE(session_, nullptr) << error;
    return session_ != nullptr;
  }

  // The program with silent tones and its printer a file, at its main menu.
  bool StartAtMenu() {
    if (!Launch({kNumbrookPath, "--sound=silent", "--seed=1", "--printer=report.prn"})) {
      return false;
    }
    bool shown = WaitFor(OnMainMenu);
    EXPECT_TRUE(shown) << "no main menu\n" << last_.Dump();
    return shown;
  }

  // Polls the emulator's text until the condition holds; the last reading
  // stays in last_.
  bool WaitFor(const std::function<bool(const Screen&)>& condition,
               milliseconds timeout = kDefaultTimeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      last_ = Screen(session_->Cells());
      if (condition(last_)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(milliseconds(10));
    }
  }

  // Polls until the file exists and satisfies the condition.
  bool WaitForFile(const std::string& name, const std::function<bool(const std::string&)>& ok,
                   std::string* content, milliseconds timeout = kDefaultTimeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      std::optional<std::string> bytes = ReadBytes(session_->directory() + "/" + name);
      if (bytes && ok(*bytes)) {
        *content = *bytes;
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        *content = bytes.value_or("(no file)");
        return false;
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
  }

  const Emulator emulator_;
  std::unique_ptr<EmulatorSession> session_;
  Screen last_;
};

void EmulatorTest::MainMenuIsDrawnInItsColours() {
  if (!StartAtMenu()) return;
  struct Case {
    const char* what;
    int row, column;
    std::string_view foreground;  // empty: nothing drawn in the cell
    std::string_view background;
  };
  const Case cases[] = {
      {"frame top left", 2, 15, "white", "cyan"},
      {"frame bottom right", 24, 63, "white", "cyan"},
      {"title", 4, 30, "white", "cyan"},
      {"inner box", 8, 23, "white", "cyan"},
      {"help line", 14, 27, "white", "cyan"},
      {"item 1, highlighted", 10, 27, "white", "blue"},
      {"item 1, last letter", 10, 54, "white", "blue"},
      {"item 2", 12, 27, "white", "cyan"},
      {"inside the window", 20, 40, "", "cyan"},
      {"outside the window", 1, 1, "", "black"},
      {"row 25", 25, 40, "", "black"},
  };
  // The text is there before the emulator has drawn it: wait for the
  // pixels too.
  std::string mismatches;
  auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
  do {
    WindowImage image;
    mismatches.clear();
    if (!session_->Screenshot(&image)) {
      mismatches = "no screenshot";
    } else {
      for (const Case& c : cases) {
        CellPixels cell =
            ReadCell(image, EmulatorSession::kColumns, EmulatorSession::kRows, c.row, c.column);
        std::string_view foreground = cell.has_foreground ? ColourName(cell.foreground) : "";
        std::string_view background = ColourName(cell.background);
        if (foreground != c.foreground || background != c.background) {
          mismatches += std::string(c.what) + ": '" + std::string(foreground) + "' on '" +
                        std::string(background) + "'\n";
        }
      }
    }
    if (mismatches.empty()) break;
    std::this_thread::sleep_for(milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(mismatches, "");
}

void EmulatorTest::F1OpensHelpAndEscClosesIt() {
  if (!StartAtMenu()) return;
  auto help = [](const Screen& s) { return s.Contains("Help: AUTHOR"); };
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(session_->Key("F1"));
    ASSERT_TRUE(WaitFor(help)) << last_.Dump();
    ASSERT_TRUE(session_->Key("Escape"));
    // Back at the menu, still running: the second round opens help again.
    ASSERT_TRUE(WaitFor([&](const Screen& s) { return OnMainMenu(s) && !help(s); }))
        << last_.Dump();
  }
}

void EmulatorTest::CtrlEnterCompletesTheRequestScreen() {
  if (!StartAtMenu()) return;
  ASSERT_TRUE(session_->Key("Return"));
  ASSERT_TRUE(WaitFor(OnRequestScreen)) << last_.Dump();
  ASSERT_TRUE(session_->Type("Ann"));
  ASSERT_TRUE(WaitFor([](const Screen& s) { return RequestScreen::Name(s) == "Ann"; }))
      << last_.Dump();
  ASSERT_TRUE(session_->Key("ctrl+Return"));
  EXPECT_TRUE(WaitFor([](const Screen& s) {
    return OnWorkScreen(s) && WorkScreen::ReadProblem(s).has_value();
  })) << "Ctrl-Enter did not complete the request\n"
      << last_.Dump();
}

void EmulatorTest::CtrlEscLeavesTheRequestScreen() {
  if (!StartAtMenu()) return;
  ASSERT_TRUE(session_->Key("Return"));
  ASSERT_TRUE(WaitFor(OnRequestScreen)) << last_.Dump();
  // A plain Esc would only undo the typed name and stay.
  ASSERT_TRUE(session_->Type("Bob"));
  ASSERT_TRUE(WaitFor([](const Screen& s) { return RequestScreen::Name(s) == "Bob"; }))
      << last_.Dump();
  ASSERT_TRUE(session_->Key("ctrl+Escape"));
  // Waits for the menu, or for the name undone where Ctrl-Esc came as Esc.
  WaitFor([](const Screen& s) {
    return (OnMainMenu(s) && !OnRequestScreen(s)) ||
           (OnRequestScreen(s) && RequestScreen::Name(s) != "Bob");
  });
  EXPECT_TRUE(OnMainMenu(last_) && !OnRequestScreen(last_))
      << "Ctrl-Esc did not leave the request screen\n"
      << last_.Dump();
}

void EmulatorTest::ShellIsSaneAfterQuitting() {
  if (!Launch({"bash", "--norc", "--noprofile", "-i"},
              {"PS1=ready$ ", "HISTFILE=/dev/null", std::string("NB=") + kNumbrookPath})) {
    return;
  }
  WriteBytes(session_->directory() + "/probe.sh", kModesProbe);
  ASSERT_TRUE(WaitFor([](const Screen& s) { return s.Contains("ready$"); })) << last_.Dump();
  ASSERT_TRUE(session_->Type(R"("$NB" --sound=silent --printer=report.prn; echo "ended $?")"));
  ASSERT_TRUE(session_->Key("Return"));
  ASSERT_TRUE(WaitFor(OnMainMenu)) << last_.Dump();
  ASSERT_TRUE(session_->Key("Escape"));
  ASSERT_TRUE(WaitFor([](const Screen& s) { return s.Contains("ended 0"); })) << last_.Dump();

  // Typed into the shell: text, Enter, and Ctrl-D, which arrives as its
  // control byte only when no key protocol is left on.
  ASSERT_TRUE(session_->Type("cat > typed.txt"));
  ASSERT_TRUE(session_->Key("Return"));
  ASSERT_TRUE(session_->Type("typed-ok"));
  ASSERT_TRUE(session_->Key("Return"));
  ASSERT_TRUE(session_->Key("ctrl+d"));
  ASSERT_TRUE(session_->Type("bash probe.sh > modes.txt"));
  ASSERT_TRUE(session_->Key("Return"));
  std::string modes;
  bool answered = WaitForFile(
      "modes.txt", [](const std::string& text) { return text.ends_with("c\n"); }, &modes);
  std::string typed = ReadBytes(session_->directory() + "/typed.txt").value_or("(no file)");
  EXPECT_EQ(Visible(typed), "typed-ok^J");
  ASSERT_TRUE(answered) << "the shell did not run the probe: " << Visible(modes) << "\n"
                        << last_.Dump();
  EXPECT_NE(modes.find("\x1b[?25;1$y"), std::string::npos) << "cursor hidden: " << Visible(modes);
  EXPECT_NE(modes.find("\x1b[?1049;2$y"), std::string::npos)
      << "alternate screen on: " << Visible(modes);
  EXPECT_NE(modes.find("\x1b[?1;2$y"), std::string::npos)
      << "application cursor keys on: " << Visible(modes);
  // Each emulator answers the question of its own protocol.
  if (emulator_ == Emulator::kKitty) {
    EXPECT_NE(modes.find("\x1b[?0u"), std::string::npos)
        << "kitty keyboard flags left on: " << Visible(modes);
  } else {
    EXPECT_NE(modes.find("\x1b[>4;0m"), std::string::npos)
        << "modifyOtherKeys left on: " << Visible(modes);
  }
}

class XtermTest : public EmulatorTest {
 protected:
  XtermTest() : EmulatorTest(Emulator::kXterm) {}
};
class KittyTest : public EmulatorTest {
 protected:
  KittyTest() : EmulatorTest(Emulator::kKitty) {}
};

TEST_F(XtermTest, MainMenuIsDrawnInItsColours) { MainMenuIsDrawnInItsColours(); }
TEST_F(XtermTest, F1OpensHelpAndEscClosesIt) { F1OpensHelpAndEscClosesIt(); }
TEST_F(XtermTest, CtrlEnterCompletesTheRequestScreen) { CtrlEnterCompletesTheRequestScreen(); }
TEST_F(XtermTest, CtrlEscLeavesTheRequestScreen) { CtrlEscLeavesTheRequestScreen(); }
TEST_F(XtermTest, ShellIsSaneAfterQuitting) { ShellIsSaneAfterQuitting(); }

TEST_F(KittyTest, MainMenuIsDrawnInItsColours) { MainMenuIsDrawnInItsColours(); }
TEST_F(KittyTest, F1OpensHelpAndEscClosesIt) { F1OpensHelpAndEscClosesIt(); }
TEST_F(KittyTest, CtrlEnterCompletesTheRequestScreen) { CtrlEnterCompletesTheRequestScreen(); }
TEST_F(KittyTest, CtrlEscLeavesTheRequestScreen) { CtrlEscLeavesTheRequestScreen(); }
TEST_F(KittyTest, ShellIsSaneAfterQuitting) { ShellIsSaneAfterQuitting(); }

}  // namespace
}  // namespace numbrook::acceptance
