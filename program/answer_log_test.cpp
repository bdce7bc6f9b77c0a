#include "program/answer_log.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "program/exit_status.h"
#include "program/program_fixture.h"
#include "services/cells/keys.h"
#include "services/data/layout.h"
#include "services/platform/ending.h"
#include "services/screen/boxes.h"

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

  // Every file of the disk with its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : disk.Names()) files[name] = disk.Contents(name);
    return files;
  }

  // A log with two answers, closed.
  void TwoAnswers() {
    G_OPENFILES();
    NBK.TIME = 1;
    AppendAnswer();
    NBK.TIME = 2;
    AppendAnswer();
    CloseAnswerLog();
  }

  // Opens the log with Enter then Esc in the stop box; at the Enter, what
  // the screen shows and whether the files are as they were goes to
  // standard error for the death test to match.
  void OpenExpectingTheStopBox() {
    const auto before = Files();
    screen.Key(keys::kEnter).Call([this, before] {
      for (const std::string& row : RenderRows(screen.screen()))
        std::fprintf(stderr, "%s\n", row.c_str());
      std::fprintf(stderr, "%s\n", Files() == before ? "files untouched" : "files changed");
    });
    screen.Key(keys::kEsc);
    G_OPENFILES();
  }
};

TEST_F(OpeningTheLog, AFirstStartCreatesBothFilesAndSaysSo) {
  ColourOverride(7, 0);
  G_OPENFILES();
  const Grid* frame = FrameWithBottomRow("OPENING FILE: NUMBROOK.DAT");
  ASSERT_NE(frame, nullptr) << "the message was shown while the file opened";
  EXPECT_EQ(RenderRow(*frame, 25),
            std::string(27, ' ') + "OPENING FILE: NUMBROOK.DAT" + std::string(27, ' '));
  EXPECT_EQ(AttrAt(*frame, 25, 28), 0x07);
  EXPECT_TRUE(disk.Exists("NUMBROOK.DAT"));
  EXPECT_TRUE(disk.Exists("NUMBROOK.KEY"));
  EXPECT_EQ(disk.Names().size(), 2u) << "no temporary file is left";
  EXPECT_EQ(RenderRow(TEST_Grid(), 25), std::string(80, ' ')) << "cleared afterwards";
  EXPECT_FALSE(screen.ran_out()) << "no stop box waited for a key";
}

TEST_F(OpeningTheLog, AMissingKeyFileIsRebuiltWithItsOwnMessage) {
  TwoAnswers();
  ASSERT_EQ(disk.Remove("NUMBROOK.KEY"), 0);

  ColourOverride(7, 0);
  G_OPENFILES();
  const Grid* frame = FrameWithBottomRow("REBUILDING KEY FILES FOR NUMBROOK.DAT");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(RenderRow(*frame, 25),
            std::string(22, ' ') + "REBUILDING KEY FILES FOR NUMBROOK.DAT" + std::string(21, ' '));
  EXPECT_EQ(AttrAt(*frame, 25, 1), 0x70) << "black on light grey, the whole row";
  EXPECT_EQ(AttrAt(*frame, 25, 80), 0x70);
  EXPECT_TRUE(disk.Exists("NUMBROOK.KEY"));
  EXPECT_EQ(LoggedRecords().size(), 2u) << "nothing lost";
  EXPECT_FALSE(screen.ran_out());
}

// A full disk while an answer is stored is put to the pupil; Retry stores it.
TEST_F(OpeningTheLog, AFullDiskIsAskedAboutAndRetried) {
  G_OPENFILES();
  NBK.TIME = 1;
  AppendAnswer();
  disk.faults.fail_write = disk.counts.writes + 1;
  disk.faults.error = ENOSPC;
  screen.Key(keys::kEnter);  // Retry
  NBK.TIME = 2;
  AppendAnswer();
  EXPECT_EQ(LoggedRecords().size(), 2u);
  EXPECT_EQ(screen.keys_left(), 0) << "the box took the key";
}

using OpeningTheLogDeathTest = OpeningTheLog;

TEST_F(OpeningTheLogDeathTest, AReadOnlyLogStopsTheProgram) {
  G_OPENFILES();
  CloseAnswerLog();
  disk.SetMode("NUMBROOK.DAT", 0444);
  EXPECT_EXIT(OpenExpectingTheStopBox(), ::testing::ExitedWithCode(1),
              "'Cannot Open NUMBROOK.DAT - Error: FILE OPENED '.*\nfiles untouched");
}

// Whatever keeps the log from being used is the stop box, before anything
// is written: another program holding it, a folder no file can be made in,
// a link in its place.
TEST_F(OpeningTheLogDeathTest, ALogThatCannotBeUsedStopsBeforeAnyChange) {
  struct Case {
    const char* what;
    void (*prepare)(MemFileEnv& disk, std::unique_ptr<RandomFile>* held);
    const char* message;
  } cases[] = {
      {"in use",
       [](MemFileEnv& disk, std::unique_ptr<RandomFile>* held) {
         ASSERT_EQ(disk.Open("NUMBROOK.DAT", OpenMode::kReadWrite, held), 0);
         ASSERT_EQ((*held)->TryLock(true), 0);
       },
       "'Cannot Open NUMBROOK.DAT - Error: FILE IN USE'"},
      {"folder denied",
       [](MemFileEnv& disk, std::unique_ptr<RandomFile>*) { disk.faults.deny_temporaries = true; },
       "'Cannot Open NUMBROOK.DAT - Error: DIR DENIED'"},
      {"key file a link",
       [](MemFileEnv& disk, std::unique_ptr<RandomFile>*) { disk.SetNotRegular("NUMBROOK.KEY"); },
       "'Cannot Open NUMBROOK.DAT - Error: NOT A FILE'"},
      {"data file a link",
       [](MemFileEnv& disk, std::unique_ptr<RandomFile>*) { disk.SetNotRegular("NUMBROOK.DAT"); },
       "'Cannot Open NUMBROOK.DAT - Error: NOT A FILE'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    disk = MemFileEnv{};
    TwoAnswers();
    disk.SetContents("NUMBROOK.KEY.tmp.000077", "left by a session that was killed");
    std::unique_ptr<RandomFile> held;
    c.prepare(disk, &held);
    EXPECT_EXIT(OpenExpectingTheStopBox(), ::testing::ExitedWithCode(1),
                std::string(c.message) + ".*\nfiles untouched");
  }
}

// ---- the log as the program ends -----------------------------------------------------------

MemFileEnv* g_ending_disk = nullptr;

// An ending step after the log's own: how it left the key file.
void SayHowTheKeyFileWasLeft() {
  const std::string key = g_ending_disk->Contents("NUMBROOK.KEY");
  const bool current = key.size() > kKeyStateOffset && key[kKeyStateOffset] == kKeyCurrent;
  std::fprintf(stderr, "key file %s\n", current ? "current" : "not current");
}

using TheLogAsTheProgramEndsDeathTest = OpeningTheLog;

// A fatal stop (a printer's Abort) and an end asked for by a signal close
// the log the answers were added to, so the next start needs no rebuild.
TEST_F(TheLogAsTheProgramEndsDeathTest, EveryEndClosesTheLog) {
  G_OPENFILES();
  NBK.TIME = 1;
  AppendAnswer();
  g_ending_disk = &disk;
  EXPECT_EXIT(
      {
        AddEndingStep(SayHowTheKeyFileWasLeft);
        FatalStop("ERROR IN CLOSE REPORT", kExitFailure);
      },
      ::testing::ExitedWithCode(kExitFailure), "^key file current\nERROR IN CLOSE REPORT\n$");
  EXPECT_EXIT(
      {
        AddEndingStep(SayHowTheKeyFileWasLeft);
        WatchForEndRequests();
        NoteEndRequest(SIGTERM);
        KeyWaiting();
      },
      ::testing::KilledBySignal(SIGTERM), "^key file current\n$");
}

// An end asked for while a full disk is put to the pupil finds the append
// half done: the log is left as a crash would leave it, for the next start
// to rebuild.
TEST_F(TheLogAsTheProgramEndsDeathTest, AnEndDuringADeviceQuestionLeavesTheLogToBeRebuilt) {
  G_OPENFILES();
  NBK.TIME = 1;
  AppendAnswer();
  g_ending_disk = &disk;
  EXPECT_EXIT(
      {
        AddEndingStep(SayHowTheKeyFileWasLeft);
        disk.faults.fail_write = disk.counts.writes + 1;
        disk.faults.error = ENOSPC;
        screen.Call([] {
          WatchForEndRequests();
          NoteEndRequest(SIGTERM);
        });
        screen.Key(keys::kEnter);  // Retry, were the program not ending
        NBK.TIME = 2;
        AppendAnswer();
      },
      ::testing::KilledBySignal(SIGTERM), "^key file not current\n$");
}

TEST_F(OpeningTheLog, TemporaryFilesLeftBehindGoOnceTheLogIsHeld) {
  TwoAnswers();
  disk.SetContents("NUMBROOK.KEY.tmp.000077", "stale");
  disk.SetContents("NUMBROOK.KEY.tmp", "stale, of an earlier version");
  disk.SetContents("NUMBROOK.DAT.tmp.000078", "stale");
  disk.SetContents("NUMBROOK.KEY.tmp.notours", "not of a name the program makes");
  G_OPENFILES();
  EXPECT_EQ(disk.Names(),
            (std::vector<std::string>{"NUMBROOK.DAT", "NUMBROOK.KEY", "NUMBROOK.KEY.tmp.notours"}));
  EXPECT_EQ(LoggedRecords().size(), 2u);
}

}  // namespace
}  // namespace numbrook
