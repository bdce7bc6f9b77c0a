/*
 * Takes runs through the whole outbox: written with or without the unsent mark, read back, one
 * marked as sent, and read again. It works on a real history file in a scratch folder.
 */
#include "history/outbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/kit.h"

namespace numbrook {
namespace {

// The two start times lie years apart, so a mix-up of their columns would show.
KeptRun Unsent(const std::string& tail, int answers) {
  KeptRun run;
  run.id = "00000000-0000-4000-8000-" + tail;
  run.login = "ann";
  run.pupil = "Ann";
  run.started = "1995-01-01T09:15:00";
  run.started_utc = "2026-12-23T08:15:00Z";
  run.type = "addition";
  run.series = "3";
  run.problems = 20;
  run.attempts = answers;
  run.right = answers;
  run.elapsed = 900;
  for (int i = 1; i <= answers; ++i) {
    // Answer i is 3 + i: for i = 2 that is "5", after a hint, in 702 ms.
    run.answers.push_back(
        {i, 3, "+", i, std::to_string(3 + i), std::to_string(3 + i), true, i == 2, 700 + i});
  }
  return run;
}

TEST(Outbox, ARunKeptUnsentComesBackWholeUntilItIsMarkedSent) {
  kit::ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string dir = folder.path().string();
  std::vector<KeptRun> runs;
  EXPECT_EQ(UnsentRuns(dir, "ann", &runs).text, "") << "no file yet: nothing to send";
  EXPECT_TRUE(runs.empty());

  // Written without the last argument, this run gets no mark and must not be listed below.
  ASSERT_EQ(WriteRun(dir, Unsent("000000000001", 2)).text, "") << "sent at its time";
  ASSERT_EQ(WriteRun(dir, Unsent("000000000002", 3), kHistoryBusy, true).text, "");
  ASSERT_EQ(WriteRun(dir, Unsent("000000000003", 1), kHistoryBusy, true).text, "");
  // The same UUID written again must leave one run with three answers, not two runs or six
  // answers.
  ASSERT_EQ(WriteRun(dir, Unsent("000000000002", 3), kHistoryBusy, true).text, "") << "again";
  ASSERT_EQ(UnsentRuns(dir, "ann", &runs).text, "");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].id, "00000000-0000-4000-8000-000000000002");
  ASSERT_EQ(runs[0].answers.size(), 3u);
  EXPECT_EQ(runs[0].answers[1].answer, "5");
  EXPECT_TRUE(runs[0].answers[1].after_hint);
  EXPECT_EQ(runs[0].answers[2].ms, 703);
  EXPECT_EQ(runs[0].started_utc, "2026-12-23T08:15:00Z");
  EXPECT_EQ(runs[1].answers.size(), 1u);

  ASSERT_EQ(MarkSent(dir, "ann", runs[0].id).text, "");
  // UnsentRuns appends, so without this the two earlier runs would be counted too.
  runs.clear();
  ASSERT_EQ(UnsentRuns(dir, "ann", &runs).text, "");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].id, "00000000-0000-4000-8000-000000000003");
}

}  // namespace
}  // namespace numbrook
