// `numbrook history` over a class record gives what it gives over a
// folder holding the same runs, view by view: the record is another
// source, not another program. And a teacher's views hold their own
// classes' pupils only.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "history/class_record.h"
#include "history/class_roster.h"
#include "history/folder_record.h"
#include "history/postgres_record.h"
#include "history/store.h"
#include "program/exit_status.h"
#include "teacher/command.h"
#include "testing/postgres_server.h"

namespace numbrook {
namespace {

std::string Emptied(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

struct Shown {
  int status;
  std::string out;
  std::string err;
};

Shown Show(const HistoryQuery& query, RecordSource& record) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = RunHistoryCommand(query, record, out, err, false);
  return {status, Emptied(out), Emptied(err)};
}

// Runs of a few facts over and over, so that only the last three showings
// of each count, some right and fast, some slow, some wrong, some after a
// hint; two runs of a pupil in one minute.
std::vector<KeptRun> Runs(const std::string& login, const std::string& pupil, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<KeptRun> runs;
  for (int day = 0; day < 12; ++day) {
    for (int again = 0; again < (day == 3 ? 2 : 1); ++again) {
      KeptRun run;
      char text[64];
      std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%04x%04x%04x", seed, day, again);
      run.id = text;
      run.login = login;
      run.pupil = pupil;
      std::snprintf(text, sizeof text, "2026-11-%02dT09:%02d:%02d", 1 + day, 10 + again, again);
      run.started = text;  // the clock typed
      // Each at an instant of its own: sources may order runs of one
      // instant each their own way.
      std::snprintf(text, sizeof text, "2026-11-%02dT08:%02d:%02dZ", 1 + day, 10,
                    static_cast<int>(7 * again + seed));
      run.started_utc = text;
      run.type = day % 2 ? "multiplication" : "assorted";
      run.series = std::to_string(day % 13);
      for (int i = 1; i <= 20; ++i) {
        const char* ops[] = {"+", "-", "x", "/"};
        const int first = static_cast<int>(random() % 4) + 5;
        const int second = static_cast<int>(random() % 3) + 6;
        const bool right = random() % 4 != 0;
        const bool hint = !right && i < 20;
        const std::string op = ops[random() % 4];
        run.answers.push_back({static_cast<int>(run.answers.size()) + 1, first, op, second,
                               right ? "42" : "41", "42", right, false,
                               static_cast<std::int64_t>(500 + random() % 5000)});
        if (hint) {
          run.answers.push_back({static_cast<int>(run.answers.size()) + 1, first, op, second, "42",
                                 "42", true, true, 900});
        }
      }
      run.problems = 20;
      run.attempts = static_cast<int>(run.answers.size());
      for (const KeptAnswer& a : run.answers) run.right += a.right;
      run.elapsed = 4000 + day;
      runs.push_back(run);
    }
  }
  return runs;
}

class PostgresViews : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    if (server_.missing()) GTEST_SKIP() << server_.error();
    ASSERT_EQ(server_.error(), "");
    ASSERT_TRUE(server_.Psql("postgres", "CREATE DATABASE school")) << server_.error();
    ClassRecord admin;
    ASSERT_EQ(admin.Connect(server_.Name("school", "postgres")).text, "");
    int from = 0;
    int to = 0;
    ASSERT_EQ(InitClassRecord(admin, &from, &to).text, "");
    std::vector<std::string> made;
    ASSERT_EQ(AddToClass(admin, "5A", "kim", {"ann", "bob"}, &made).text, "");
    ASSERT_EQ(AddToClass(admin, "6B", "lee", {"cy"}, &made).text, "");
    TEST_SetLoginOwner([](const std::string&) -> std::optional<uid_t> { return ::geteuid(); });
    const struct {
      const char* login;
      const char* pupil;
      unsigned seed;
    } pupils[] = {{"ann", "Ann", 1}, {"bob", "Bob B", 2}, {"cy", "=Cy", 3}};
    for (const auto& p : pupils) {
      ClassRecord pupil;
      ASSERT_EQ(pupil.Connect(server_.Name("school", p.login)).text, "");
      for (const KeptRun& run : Runs(p.login, p.pupil, p.seed)) {
        ASSERT_EQ(pupil.SendRun(run).text, "");
        ASSERT_EQ(WriteRun(all_.path().string(), run).text, "");
        if (std::string(p.login) != "cy") {
          ASSERT_EQ(WriteRun(class_5a_.path().string(), run).text, "");
        }
      }
    }
  }
  void TearDown() override {
    TEST_SetLoginOwner({});
    ::unsetenv("TZ");
    ::tzset();
  }

  kit::PostgresServer server_;
  kit::ScratchFolder all_;
  kit::ScratchFolder class_5a_;
};

enum Mode { kTable, kCsv, kAnswers, kFacts };

HistoryQuery Query(Mode mode, std::string pupil = "", std::string since = "",
                   std::string until = "", std::string printer = "") {
  HistoryQuery query;
  query.csv = mode == kCsv || mode == kAnswers;
  query.answers = mode == kAnswers;
  query.facts = mode == kFacts;
  query.pupil = std::move(pupil);
  query.since = std::move(since);
  query.until = std::move(until);
  query.printer = std::move(printer);
  return query;
}

// The views asked for, each by what it is.
std::vector<std::pair<std::string, HistoryQuery>> Views() {
  return {
      {"the table", Query(kTable)},
      {"csv", Query(kCsv)},
      {"answers", Query(kAnswers)},
      {"facts", Query(kFacts)},
      {"facts printed", Query(kFacts, "", "", "", "|cat >/dev/null")},
      {"a login", Query(kCsv, "ann")},
      {"a login's facts", Query(kFacts, "bob")},
      {"a name typed, in another case", Query(kAnswers, "bob b")},
      {"a name's facts", Query(kFacts, "BOB B")},
      {"a name nobody typed", Query(kFacts, "zed")},
      {"since", Query(kCsv, "", "2026-11-05")},
      {"until", Query(kAnswers, "", "", "2026-11-04")},
      {"between, facts", Query(kFacts, "", "2026-11-03", "2026-11-08")},
  };
}

TEST_F(PostgresViews, EveryViewIsTheFoldersViewOfTheSameRuns) {
  for (const auto& [what, query] : Views()) {
    FolderRecord folder(all_.path().string());
    PostgresRecord record(server_.Name("school", "postgres"));
    const Shown want = Show(query, folder);
    const Shown got = Show(query, record);
    EXPECT_EQ(got.out, want.out) << what;
    // A pupil who is nowhere is named with where: the folder, the classes.
    std::string err = got.err;
    if (const std::size_t at = err.find(" in classes 5A, 6B"); at != std::string::npos) {
      err.replace(at, 18, " in " + all_.path().string());
    }
    EXPECT_EQ(err, want.err) << what;
    EXPECT_EQ(got.status, want.status) << what;
  }
  // Not empty views that agree by chance.
  PostgresRecord record(server_.Name("school", "postgres"));
  const Shown answers = Show(Query(kAnswers), record);
  EXPECT_GT(std::count(answers.out.begin(), answers.out.end(), '\n'), 3 * 13 * 20);
  EXPECT_NE(answers.out.find(",'=Cy,"), std::string::npos);
}

TEST_F(PostgresViews, ATeachersViewsHoldTheirClassAlone) {
  for (const auto& [what, query] : Views()) {
    FolderRecord folder(class_5a_.path().string());
    PostgresRecord record(server_.Name("school", "kim"));
    const Shown want = Show(query, folder);
    const Shown got = Show(query, record);
    EXPECT_EQ(got.out, want.out) << what;
    EXPECT_EQ(got.status, want.status) << what;
  }
  // And a pupil's, their own runs.
  PostgresRecord record(server_.Name("school", "cy"));
  const Shown csv = Show(Query(kCsv), record);
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 1 + 13);
}

TEST_F(PostgresViews, AServerThatCannotBeReachedIsOneLineAndStatusOne) {
  ASSERT_TRUE(server_.Stop());
  PostgresRecord record(server_.Name("school", "kim"));
  const Shown shown = Show(Query(kCsv), record);
  EXPECT_EQ(shown.status, kExitFailure);
  EXPECT_EQ(std::count(shown.err.begin(), shown.err.end(), '\n'), 1) << shown.err;
  EXPECT_NE(shown.err.find("numbrook history: the class record: connection to server"),
            std::string::npos)
      << shown.err;
}

}  // namespace
}  // namespace numbrook
