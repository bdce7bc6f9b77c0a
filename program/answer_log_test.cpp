#include "program/answer_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "services/screen/keys.h"
#include "program/program_fixture.h"

namespace numbrook {
namespace {

class OpeningTheLog : public ProgramTest {
 protected:
  // The first frame whose row 25 holds `text`, or nullptr.
  const Grid* FrameWithBottomRow(const std::string& text) const {
    for (const auto& frame : screen.presents()) {
      if (RenderRow(frame.grid, 25).find(text) != std::string::npos) return &frame.grid;
    }
    return nullptr;
  }
};

TEST_F(OpeningTheLog, AFirstStartCreatesBothFilesAndSaysSo) {
  ColourOverride(7, 0);
  G_OPENFILES();
  const Grid* frame = FrameWithBottomRow("OPENING FILE: NUMBROOK.DAT");
  ASSERT_NE(frame, nullptr) << "the message was shown while the file opened";
  EXPECT_EQ(RenderRow(*frame, 25), std::string(27, ' ') + "OPENING FILE: NUMBROOK.DAT" + std::string(27, ' '));
  EXPECT_EQ(AttrAt(*frame, 25, 28), 0x07);
  EXPECT_TRUE(std::filesystem::exists("NUMBROOK.DAT"));
  EXPECT_TRUE(std::filesystem::exists("NUMBROOK.KEY"));
  EXPECT_EQ(RenderRow(TEST_Grid(), 25), std::string(80, ' ')) << "cleared afterwards";
  EXPECT_FALSE(screen.ran_out()) << "no stop box waited for a key";
}

TEST_F(OpeningTheLog, AMissingKeyFileIsRebuiltWithItsOwnMessage) {
  ColourOverride(7, 0);
  G_OPENFILES();
  NBK.TIME = 1;
  AppendAnswer();
  NBK.TIME = 2;
  AppendAnswer();
  CloseAnswerLog();
  std::filesystem::remove("NUMBROOK.KEY");

  ColourOverride(7, 0);
  G_OPENFILES();
  const Grid* frame = FrameWithBottomRow("REBUILDING KEY FILES FOR NUMBROOK.DAT");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(RenderRow(*frame, 25),
            std::string(22, ' ') + "REBUILDING KEY FILES FOR NUMBROOK.DAT" + std::string(21, ' '));
  EXPECT_EQ(AttrAt(*frame, 25, 1), 0x70) << "black on light grey, the whole row";
  EXPECT_EQ(AttrAt(*frame, 25, 80), 0x70);
  EXPECT_TRUE(std::filesystem::exists("NUMBROOK.KEY"));
  EXPECT_EQ(LoggedRecords().size(), 2u) << "nothing lost";
  EXPECT_FALSE(screen.ran_out());
}

using OpeningTheLogDeathTest = OpeningTheLog;

TEST_F(OpeningTheLogDeathTest, AReadOnlyLogStopsTheProgram) {
  G_OPENFILES();
  CloseAnswerLog();
  ASSERT_EQ(chmod("NUMBROOK.DAT", 0444), 0);
  // The stop box: Enter shows it again, Esc ends the program.
  screen.Keys({keys::kEnter, keys::kEnter, keys::kEsc});
  EXPECT_EXIT(G_OPENFILES(), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace numbrook
