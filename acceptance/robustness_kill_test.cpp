// numbrook killed with SIGKILL at chosen moments, then started again, over
// and over in one directory: the log must always open (rebuilt where the
// killed session had changed it) and the next report must list only the
// answers of its own run.
//
// The moments come from a generator with a fixed seed per case, so a
// failure names the case, the round and the moment and happens again the
// same way.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "acceptance/robustness_harness.h"

namespace numbrook::acceptance {
namespace {

constexpr int kRoundsPerCase = 10;

enum class Moment { kRequestScreen, kAnswering, kReport };

const char* NameOf(Moment moment) {
  switch (moment) {
    case Moment::kRequestScreen:
      return "in the request screen";
    case Moment::kAnswering:
      return "answering";
    case Moment::kReport:
      return "during the report";
  }
  return "?";
}

// What the killed round left, for the checks on the files it left.
struct Killed {
  Moment moment = Moment::kRequestScreen;
  int answers_sent = 0;   // answers whose Enter was sent in the reporting run
  int answers_shown = 0;  // attempts the screen counted before the kill
};

class KillTest : public ::testing::TestWithParam<std::uint32_t> {};

// The files a kill left: every record a whole, checked slot numbered from
// 1, none of the answers the screen had counted lost, and a key file that
// is either marked not current or agrees with the data file.
void ExpectSoundAfterKill(const std::string& directory, const Killed& killed) {
  LogOnDisk log = ReadLog(directory);
  ASSERT_TRUE(log.data_exists);
  const int live = static_cast<int>(log.live_attempts.size());
  EXPECT_EQ(log.live_attempts, OneTo(live)) << "records out of order or missing";
  if (killed.moment == Moment::kReport) {
    EXPECT_EQ(live, killed.answers_sent) << "the report had not finished";
  } else if (killed.moment == Moment::kAnswering) {
    EXPECT_GE(live, killed.answers_shown) << "an answer the screen counted was lost";
    EXPECT_LE(live, killed.answers_sent);
  } else {
    EXPECT_EQ(live, 0) << "the request screen wrote records";
  }
  if (log.key_current) {
    EXPECT_EQ(log.key_slots, log.whole_slots) << "a current key file that lags the data file";
    EXPECT_EQ(log.key_entries, static_cast<std::uint64_t>(live));
  }
  if (live > 0) {
    EXPECT_FALSE(log.key_current) << "records added and the key file still marked current";
  }
}

TEST_P(KillTest, EveryStartOpensTheLogAndReportsOnlyItsOwnRun) {
  std::mt19937 random(GetParam());
  ScratchDirectory directory;
  ASSERT_FALSE(directory.path().empty());
  std::optional<Killed> previous;
  for (int round = 0; round < kRoundsPerCase; ++round) {
    Killed killed;
    killed.moment = static_cast<Moment>(random() % 3);
    const int delay_ms = static_cast<int>(random() % 400);
    const int steps = static_cast<int>(random() % 7);
    SCOPED_TRACE(testing::Message() << "seed " << GetParam() << " round " << round << ", killed "
                                    << NameOf(killed.moment) << " after " << delay_ms << " ms");
    if (previous) {
      SCOPED_TRACE(testing::Message() << "files left by the kill " << NameOf(previous->moment));
      ASSERT_NO_FATAL_FAILURE(ExpectSoundAfterKill(directory.path(), *previous));
    }

    // Each report goes to a file of its round; a report while the file
    // "slow" exists keeps the printer busy, so a kill lands inside it.
    const std::string report = directory / ("report-" + std::to_string(round) + ".txt");
    const std::string slow = directory / "slow";
    const std::string printer =
        "--printer=|cat > '" + report + "'; [ ! -e '" + slow + "' ] || sleep 3";
    std::string error;
    std::unique_ptr<TmuxSession> session = StartNumbrook(
        directory.path(), {"--seed=" + std::to_string(GetParam() + round), printer}, &error);
    ASSERT_NE(session, nullptr) << error;
    ASSERT_TRUE(session->WaitForText(kMainMenuText, kStartTimeout)) << "no main menu";
    EXPECT_FALSE(ScreenShows(*session, kStopBoxText));
    LogOnDisk opened = ReadLog(directory.path());
    EXPECT_TRUE(opened.key_current) << "the start left the key file to be rebuilt";
    EXPECT_EQ(opened.key_slots, opened.whole_slots);

    // A whole reporting run, left after one answer: its report lists that
    // answer alone, whatever the kill before left in the log.
    ASSERT_TRUE(StartReportingRun(*session, "Kim"));
    const std::string answer = Answer(*session, 1, true);
    ASSERT_FALSE(answer.empty());
    ASSERT_TRUE(session->SendKey("Escape"));
    ASSERT_TRUE(session->WaitForText(kMainMenuText));
    EXPECT_EQ(ReportedAnswers(ReadWholeFile(report)), std::vector<std::string>{answer});
    EXPECT_TRUE(ReadLog(directory.path()).live_attempts.empty()) << "the log was not emptied";

    // Then the moment that is cut short.
    switch (killed.moment) {
      case Moment::kRequestScreen:
        ASSERT_TRUE(session->SendKey("Enter"));
        ASSERT_TRUE(session->WaitForText(kRequestScreenText));
        for (int i = 0; i < steps; ++i) session->SendKey("Enter");
        break;
      case Moment::kAnswering: {
        ASSERT_TRUE(StartReportingRun(*session, "Lee"));
        const int before = steps % 3;
        for (int i = 1; i <= before; ++i) ASSERT_FALSE(Answer(*session, i, i % 2 == 1).empty());
        ASSERT_FALSE(Answer(*session, before + 1, true, /*wait=*/false).empty());
        killed.answers_sent = before + 1;
        break;
      }
      case Moment::kReport: {
        ASSERT_TRUE(StartReportingRun(*session, "Max"));
        killed.answers_sent = 1 + steps % 2;
        for (int i = 1; i <= killed.answers_sent; ++i) {
          ASSERT_FALSE(Answer(*session, i, true).empty());
        }
        std::ofstream(slow).put('\n');
        ASSERT_TRUE(session->SendKey("Escape"));
        break;
      }
    }
    std::this_thread::sleep_for(milliseconds(delay_ms));
    killed.answers_shown = std::max(0, ShownAttempts(*session));
    ASSERT_TRUE(session->Signal(SIGKILL));
    ExitStatus status = session->WaitForExit();
    ASSERT_TRUE(status.ended);
    EXPECT_EQ(status.signal, SIGKILL);
    std::filesystem::remove(slow);
    previous = killed;
  }
  if (previous) ExpectSoundAfterKill(directory.path(), *previous);
}

// Ten cases of ten kills, each with its own seed: 100 kills.
INSTANTIATE_TEST_SUITE_P(Seeds, KillTest,
                         ::testing::Values(11u, 23u, 37u, 41u, 53u, 67u, 71u, 83u, 97u, 101u));

}  // namespace
}  // namespace numbrook::acceptance
