// The stop box, the choice box and the fatal stop, on the virtual backend
// and on a backend that says when it restores the terminal.
#include "services/screen/boxes.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "services/platform/ending.h"
#include "services/screen/help_window.h"
#include "services/screen/runtime.h"
#include "services/screen/screen_test_fixture.h"

namespace numbrook {
namespace {

// ---- boxes -----------------------------------------------------------------------------------

TEST_F(ScreenTest, StopBoxShowsTheMessageAndEnterReturns) {
  ScreenScope menu = OpenScreen(kMainMenu);
  const Grid before = TEST_Grid();
  const std::string message = "Cannot Open NUMBROOK.DAT - Error: FILE OPENED READ-ONLY";
  std::vector<std::string> rows;
  std::string help_title;
  backend_.Call([&] { rows = RenderRows(backend_.screen()); }).Key('x');
  // F1 works here too, and the Esc that closes the help does not quit.
  backend_.Key(keys::kF1).Call([&] { help_title = Seen(3, 5, 72); }).Key(kEsc);
  backend_.Key(kEnter);
  StopBox(message, 3);
  EXPECT_EQ(TEST_Grid(), before);
  const std::string shown = "'" + message.substr(0, 46) + "'";
  ASSERT_EQ(message.substr(0, 46), "Cannot Open NUMBROOK.DAT - Error: FILE OPENED ");
  int message_row = -1, prompt_row = -1;
  for (int r = 0; r < 25; ++r) {
    if (rows[r].find(shown) != std::string::npos) message_row = r;
    if (rows[r].find("Press Esc to quit program, Enter to continue") != std::string::npos) {
      prompt_row = r;
    }
  }
  EXPECT_GE(message_row, 0);
  EXPECT_GT(prompt_row, message_row);
  EXPECT_NE(help_title.find(" Help: AUTHOR "), std::string::npos) << help_title;
  EXPECT_EQ(backend_.keys_left(), 0);
  EXPECT_FALSE(backend_.ran_out());
}

TEST_F(ScreenTest, ChoiceBoxTakesTheChosenDevice) {
  const std::string_view choices[] = {"Retry", "Abort", "Fail", "Ignore"};
  struct Case {
    Script keys;
    int taken;
  };
  const Case cases[] = {
      {{kEnter}, 0},
      {{keys::kRight, kEnter}, 1},
      {{keys::kLeft, kEnter}, 3},
      {{keys::kTab, keys::kTab, keys::kShiftTab, kEnter}, 1},
      {T("f") + Script{kEnter}, 2},
      {T("I") + Script{kEnter}, 3},
      {{kEsc}, 3},
      {{keys::kCtrlEsc}, 3},
  };
  const Grid before = TEST_Grid();
  for (const Case& c : cases) {
    std::string row;
    backend_.Call([&] {
      for (const std::string& r : RenderRows(backend_.screen())) {
        if (r.find("Retry") != std::string::npos) row = r;
      }
    });
    Feed(backend_, c.keys);
    EXPECT_EQ(ChoiceBox("Printer not ready", choices), c.taken) << c.keys.front();
    EXPECT_NE(row.find(" Retry    Abort    Fail    Ignore "), std::string::npos) << row;
    EXPECT_EQ(TEST_Grid(), before);
  }
}

// A backend that says on standard error when it restores the terminal.
class NoisyBackend final : public Backend {
 public:
  void Present(const Grid&, const Cursor&) override {}
  int ReadKey() override { return keys_.empty() ? keys::kCtrlEsc : Pop(); }
  int PollKey() override { return keys::kNone; }
  void Shutdown() override { std::fputs("terminal restored\n", stderr); }
  std::vector<int> keys_;

 private:
  int Pop() {
    int key = keys_.front();
    keys_.erase(keys_.begin());
    return key;
  }
};

// What the program keeps as it ends, said while the screen still works.
void KeepOnEnding() {
  AddEndingStep(
      [] { std::fprintf(stderr, "kept with the screen %s\n", R().backend ? "on" : "off"); });
}

TEST(ScreenDeathTest, EscInTheStopBoxEndsTheProgramWithTheTerminalRestored) {
  EXPECT_EXIT(
      {
        NoisyBackend backend;
        backend.keys_ = {kEsc};
        StartScreen(&backend);
        KeepOnEnding();
        StopBox("Cannot Create NUMBROOK.DAT", 3);
      },
      ::testing::ExitedWithCode(3), "^kept with the screen on\nterminal restored\n$");
}

TEST(ScreenDeathTest, FatalStopRestoresTheTerminalBeforeItSpeaks) {
  EXPECT_EXIT(
      {
        NoisyBackend backend;
        StartScreen(&backend);
        KeepOnEnding();
        FatalStop("ERROR IN ADD: 5 ACCESS DENIED", 4);
      },
      ::testing::ExitedWithCode(4),
      "^kept with the screen on\nterminal restored\nERROR IN ADD: 5 ACCESS DENIED\n$");
}

// An end asked for from outside is carried out wherever the runtime next
// takes a key from the backend: what the program keeps, then the terminal
// given back, then the signal's own end.
TEST(ScreenDeathTest, AnEndAskedForIsCarriedOutAtTheNextKey) {
  const struct {
    const char* where;
    void (*take_key)();
  } cases[] = {
      {"a key awaited", [] { ReadUserKey(""); }},
      {"a key looked for while printing", [] { KeyWaiting(); }},
      {"a key in the help", [] { ShowHelp("AUTHOR"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EXIT(
        {
          NoisyBackend backend;
          backend.keys_ = {'x'};
          StartScreen(&backend);
          KeepOnEnding();
          WatchForEndRequests();
          NoteEndRequest(SIGTERM);
          c.take_key();
          std::fputs("the key came back\n", stderr);
        },
        ::testing::KilledBySignal(SIGTERM), "^kept with the screen on\nterminal restored\n$");
  }
}

}  // namespace
}  // namespace numbrook
