// The runtime's key read and presenting, on the virtual backend.
#include "services/screen/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/screen/screen_test_fixture.h"

namespace numbrook {
namespace {

// ---- keyboard and presenting ---------------------------------------------------------------

TEST_F(ScreenTest, TheScreenIsPresentedBeforeAKeyIsReadAndOnlyWhenChanged) {
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  EXPECT_TRUE(backend_.presents().empty()) << "nothing is sent while nobody waits";
  std::vector<std::size_t> frames;
  std::string name_seen;
  auto count = [&] { frames.push_back(backend_.presents().size()); };
  // Each Call notes how many frames had been sent when the script reached it: the opened form is
  // the first, the two Inserts add none, and the typed B makes the second.
  backend_.Call(count).Key(keys::kInsert).Call(count).Key(keys::kInsert).Call(count);
  backend_.Text("B").Call([&] {
    count();
    name_seen = Seen(FormRow(2), FormColumn(10), 10);
  });
  backend_.Key(kEnter);
  SelectField(2);
  Accept();
  // Insert changes nothing on the screen, so no frame is sent for it.
  EXPECT_EQ(frames, (std::vector<std::size_t>{1, 1, 1, 2}));
  EXPECT_EQ(name_seen, "AliceB    ");
}

TEST_F(ScreenTest, WhatIsDrawnIsPresentedBeforeATone) {
  ScreenScope menu = OpenScreen(kMainMenu);
  std::string seen;
  // The handler looks at the terminal as the tone starts, so it finds the title only if the wait
  // hook presented first.
  speaker_.on_tone = [&] { seen = Seen(4, 30, 20); };
  Tone(440, 10);
  EXPECT_EQ(seen, "Quizzlewhumpster 2.2");
  Tone(880, 10);
  EXPECT_EQ(backend_.presents().size(), 1u) << "nothing changed between the tones";
}

TEST_F(ScreenTest, KeyWaitingNeverBlocks) {
  EXPECT_EQ(KeyWaiting(), 0);
  backend_.Key('k');
  EXPECT_EQ(KeyWaiting(), 'k');
  EXPECT_EQ(KeyWaiting(), 0);
  // KeyWaiting hands the key to its caller and leaves LastKey alone.
  EXPECT_EQ(LastKey(), 0);
  EXPECT_FALSE(backend_.ran_out());
}

TEST_F(ScreenTest, AnEmptyScriptAnswersCtrlEscAndSaysSo) {
  ScreenScope form = OpenScreen(kForm);
  // Field entry does nothing with Ctrl-Esc unless it is alerted, so without this line Accept would
  // go on reading the exhausted script.
  AlertKey(keys::kCtrlEsc);
  SelectField(2);
  Accept();
  EXPECT_EQ(LastKey(), keys::kCtrlEsc);
  EXPECT_TRUE(backend_.ran_out());
}

}  // namespace
}  // namespace numbrook
