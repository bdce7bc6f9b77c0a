/*
 * Writes runs with WriteRun into a scratch folder, reads them back with ReadFactRecord from the
 * path HistoryFile gives, and compares order, times and attempts. The failure cases pass a path
 * with no file and a database of another kind. UtcSeconds is tested by itself on fixed strings.
 */
#include "history/fact_record.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "history/store.h"
#include "testing/kit.h"

namespace numbrook {
namespace {

// Only the type, the UTC time and the answers vary. The login is fixed to ann, so the runs of one
// folder share the file that the tests then ask HistoryFile for. The local start is the same 1995
// time in every run, so a reader that took it for the real time would fail the checks on
// started_utc.
KeptRun RunOf(const std::string& type, const std::string& utc, std::vector<KeptAnswer> answers) {
  KeptRun run;
  run.login = "ann";
  run.pupil = "Ann";
  run.started = "1995-01-01T09:15:00";
  run.started_utc = utc;
  run.type = type;
  run.series = "x12";
  run.problems = 20;
  // Counted before the move below, after which the size of answers can no longer be relied on.
  run.attempts = static_cast<int>(answers.size());
  run.answers = std::move(answers);
  return run;
}

// Every attempt of every run, the runs by their real time whatever order
// they were written in, each attempt with its fact, verdict, hint and time.
TEST(FactRecord, EveryAttemptOfEveryRunOldestRunFirst) {
  kit::ScratchFolder folder("numbrook-facts");
  // The later run is written first, so reading in written order would put practice at index 0 and
  // fail.
  ASSERT_TRUE(
      WriteRun(folder.path().string(), RunOf("practice", "2026-12-23T08:15:00Z",
                                             {{1, 7, "x", 8, "56", "56", true, true, 2100},
                                              {2, 7, "x", 8, "54", "56", false, false, 1900},
                                              {3, 7, "x", 8, "56", "56", true, true, 800}}))
          .ok());
  ASSERT_TRUE(
      WriteRun(folder.path().string(), RunOf("division", "2026-12-22T09:00:05Z",
                                             {{1, 9, "/", 0, "undef", "undef", true, false, 3100}}))
          .ok());
  std::vector<RecordedRun> runs;
  ASSERT_TRUE(ReadFactRecord(HistoryFile(folder.path().string(), "ann"), &runs).ok());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].type, "division");
  EXPECT_EQ(runs[0].started_utc, 1797930005);  // 2026-12-22T09:00:05Z
  ASSERT_EQ(runs[0].attempts.size(), 1u);
  EXPECT_EQ(runs[0].attempts[0].op, '/');
  EXPECT_EQ(runs[0].attempts[0].second, 0);
  EXPECT_EQ(runs[1].type, "practice");
  // From 09:00:05 to 08:15:00 the next day is 23 h 15 min less 5 s, 83695 s, which gives
  // 1798013700.
  EXPECT_EQ(runs[1].started_utc, 1797930005 + 23 * 3600 + 15 * 60 - 5);
  ASSERT_EQ(runs[1].attempts.size(), 3u);
  const RecordedAttempt& miss = runs[1].attempts[1];
  EXPECT_TRUE(miss.op == 'x' && miss.first == 7 && miss.second == 8 && !miss.right &&
              !miss.after_hint && miss.ms == 1900);
  EXPECT_TRUE(runs[1].attempts[0].after_hint && runs[1].attempts[2].after_hint);
}

TEST(FactRecord, NoFileIsAnEmptyRecordAndAForeignOneAFailure) {
  kit::ScratchFolder folder("numbrook-facts");
  // Starts with one filler run, so the empty result shows that the reader cleared the vector.
  std::vector<RecordedRun> runs = {RecordedRun{}};
  EXPECT_TRUE(ReadFactRecord((folder.path() / "nobody.sqlite").string(), &runs).ok());
  EXPECT_TRUE(runs.empty());

  const std::string foreign = (folder.path() / "other.sqlite").string();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
  // A sound SQLite file with a table of its own: the failure must come from what it holds, not
  // from its format.
  sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  const HistoryStatus status = ReadFactRecord(foreign, &runs);
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.text.find(foreign), std::string::npos) << status.text;
  EXPECT_TRUE(runs.empty());
}

// The pupil's folder reached through a link of their own: the record is
// read through it as it is written through it.
TEST(FactRecord, TheRecordIsReadThroughALinkToTheFolder) {
  kit::ScratchFolder folder("numbrook-facts");
  const std::string real = folder / "real";
  const std::string link = folder / "link";
  ASSERT_TRUE(std::filesystem::create_directory(real));
  std::filesystem::permissions(real, std::filesystem::perms::owner_all);
  std::filesystem::create_directory_symlink(real, link);
  // Comparing the text instead of calling ok() prints the reason when the write fails.
  ASSERT_EQ(WriteRun(link, RunOf("practice", "2026-12-23T08:15:00Z",
                                 {{1, 7, "x", 8, "56", "56", true, false, 900}}))
                .text,
            "");
  std::vector<RecordedRun> runs;
  const HistoryStatus status = ReadFactRecord(HistoryFile(link, "ann"), &runs);
  EXPECT_EQ(status.text, "");
  EXPECT_EQ(runs.size(), 1u);
}

// The epoch itself is a valid 0, which is why failure has to be -1.
TEST(FactRecord, TheRealTimeAsWritten) {
  EXPECT_EQ(UtcSeconds("1970-01-01T00:00:00Z"), 0);
  EXPECT_EQ(UtcSeconds("2026-12-23T08:15:00Z"), 1798013700);
  EXPECT_EQ(UtcSeconds("2026-12-23T08:15:00"), -1) << "no zone";
  EXPECT_EQ(UtcSeconds(""), -1);
}

}  // namespace
}  // namespace numbrook
