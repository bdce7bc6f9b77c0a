// The runtime's key read and presenting, on the virtual backend.
#include "services/screen/runtime.h"

#include <gtest/gtest.h>

#include "services/screen/screen_test_fixture.h"

namespace numbrook {
namespace {

// ---- keyboard and presenting ---------------------------------------------------------------

TEST_F(ScreenTest, TheScreenIsPresentedBeforeAKeyIsReadAndOnlyWhenChanged) {
  Show(1, 1, "first");
  backend_.Keys({'a', 'b', 'c'});
  EXPECT_EQ(WaitKey(), 'a');
  ASSERT_EQ(backend_.presents().size(), 1u);
  EXPECT_EQ(RenderText(backend_.screen(), 1, 1, 5), "first");
  EXPECT_EQ(WaitKey(), 'b');
  EXPECT_EQ(backend_.presents().size(), 1u);  // nothing changed
  Show(1, 1, "first");                        // the same cells again
  Show(2, 1, "second");
  EXPECT_EQ(WaitKey(), 'c');
  EXPECT_EQ(backend_.presents().size(), 2u);
  EXPECT_EQ(RenderText(backend_.screen(), 2, 1, 6), "second");
}

TEST_F(ScreenTest, WhatIsDrawnIsPresentedBeforeATone) {
  ScreenScope menu = OpenScreen(kMainMenu);
  std::string seen;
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
  EXPECT_EQ(LastKey(), 0);
  EXPECT_FALSE(backend_.ran_out());
}

TEST_F(ScreenTest, AnEmptyScriptAnswersCtrlEscAndSaysSo) {
  EXPECT_EQ(WaitKey(), keys::kCtrlEsc);
  EXPECT_TRUE(backend_.ran_out());
}


}  // namespace
}  // namespace numbrook
