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
#include "teacher/command_testing.h"
#include "teacher/pupil_page.h"
#include "testing/postgres_server.h"

namespace numbrook {
namespace {

using command_testing::Show;
using command_testing::Shown;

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
    ASSERT_EQ(command_testing::MakeSchool(server_,
                                          {{"5A", "kim", {"ann", "bob"}}, {"6B", "lee", {"cy"}}}),
              "");
    TEST_SetLoginOwner([](const std::string&) -> std::optional<uid_t> { return ::geteuid(); });
    const struct {
      const char* login;
      const char* pupil;
      unsigned seed;
    } pupils[] = {{"ann", "Ann", 1}, {"bob", "Bob B", 2}, {"cy", "=C\\y", 3}};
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

HistoryQuery Paired(HistoryQuery query) {
  query.pairs = true;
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
      {"facts in pairs", Paired(Query(kFacts))},
      {"a login's facts in pairs", Paired(Query(kFacts, "ann"))},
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
  EXPECT_NE(answers.out.find(",'=C\\y,"), std::string::npos);
}

// The summary and the weeks, where the record sends each fact's last tries
// before the weeks began fact by fact and the runs since run by run: the
// folder's figures, as of days that put some runs before the first week's
// end and some after (the two runs of day 3 too), for the class and a login.
TEST_F(PostgresViews, TheSummaryAndTheWeeksAreTheFoldersToo) {
  const struct {
    const char* what;
    int weeks;  // 0: the summary
    const char* as_of;
    const char* pupil;
  } cases[] = {
      {"the summary", 0, "2026-11-08", ""},
      {"the summary, later", 0, "2026-11-12", ""},
      {"a week", 1, "2026-11-10", ""},
      {"two weeks, all of them", 2, "2026-11-12", ""},
      {"a login's week", 1, "2026-11-07", "bob"},
      {"as csv", 0, "2026-11-09", ""},
  };
  for (const auto& c : cases) {
    HistoryQuery query = Query(std::string(c.what) == "as csv" ? kCsv : kTable, c.pupil);
    query.summary = c.weeks == 0;
    query.weeks = c.weeks;
    query.as_of = c.as_of;
    FolderRecord folder(all_.path().string());
    PostgresRecord record(server_.Name("school", "postgres"));
    const Shown want = Show(query, folder);
    Shown got = Show(query, record);
    // What holds the roster is named as it is: the classes, the folder.
    if (const std::size_t at = got.out.find("classes 5A, 6B"); at != std::string::npos) {
      got.out.replace(at, 14, all_.path().string());
    }
    EXPECT_EQ(got.out, want.out) << c.what;
    EXPECT_EQ(got.status, want.status) << c.what;
    EXPECT_NE(want.out.find(*c.pupil != '\0' ? c.pupil : "ann"), std::string::npos) << c.what;
  }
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

// A run of facts each shown as the marks say (f right within 3 s, s right
// but slower, w wrong), at a time after the others'.
KeptRun MarkedRun(const std::string& login, int n,
                  const std::vector<std::pair<std::string, const char*>>& facts) {
  KeptRun run;
  char text[64];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-ff00000000%02d", n);
  run.id = text;
  run.login = login;
  run.pupil = login;
  run.started = "2026-11-20T09:00:00";
  std::snprintf(text, sizeof text, "2026-11-20T08:00:%02dZ", n);
  run.started_utc = text;
  run.type = "assorted";
  run.series = "1";
  for (const auto& [fact, marks] : facts) {
    for (const char* m = marks; *m != '\0'; ++m) {
      run.answers.push_back({static_cast<int>(run.answers.size()) + 1, fact[0] - '0',
                             std::string(1, fact[1]), fact[2] - '0', "1", "1", *m != 'w', false,
                             *m == 's' ? 4000 : 900});
    }
  }
  run.problems = static_cast<int>(run.answers.size());
  run.attempts = run.problems;
  for (const KeptAnswer& a : run.answers) run.right += a.right;
  run.elapsed = 3000;
  return run;
}

// Where the server cuts each fact's tries to the last three, the states
// and the class's cells are still those of every try:
//            ann        bob        the class
//   2 x 3    ffssf N    wwf N      2N
//   3 x 2    s S        ffff F     tie S1 F1: 1S
//   4 + 4    f N        fsss S     tie N1 S1: 1S
//   paired 2 x 3 and 3 x 2: ann S, bob N: 1S
TEST_F(PostgresViews, NewSlowAndTheClassCellsFromBothSources) {
  const struct {
    const char* login;
    int n;
    std::vector<std::pair<std::string, const char*>> facts;
  } marked[] = {
      {"ann", 1, {{"2x3", "ffssf"}, {"3x2", "s"}, {"4+4", "f"}}},
      {"bob", 2, {{"2x3", "wwf"}, {"3x2", "ffff"}, {"4+4", "fsss"}}},
  };
  for (const auto& m : marked) {
    ClassRecord pupil;
    ASSERT_EQ(pupil.Connect(server_.Name("school", m.login)).text, "");
    const KeptRun run = MarkedRun(m.login, m.n, m.facts);
    ASSERT_EQ(pupil.SendRun(run).text, "");
    ASSERT_EQ(WriteRun(all_.path().string(), run).text, "");
  }
  // A row of a class grid with one cell in it; paired, the cells before
  // the diagonal are blank.
  auto row = [](int a, int b, const std::string& cell, bool paired = false) {
    char text[16];
    std::snprintf(text, sizeof text, "%2d ", a);
    std::string line = text;
    for (int i = 0; i < 13; ++i) {
      line += (i == b            ? std::string(3 - cell.size(), ' ') + cell
               : paired && i < a ? "   "
                                 : "  .") +
              " ";
    }
    line.pop_back();
    return line + "\n";
  };
  FolderRecord folder(all_.path().string());
  PostgresRecord record(server_.Name("school", "postgres"));
  for (RecordSource* source : std::initializer_list<RecordSource*>{&folder, &record}) {
    const std::string from = source == &folder ? "folder" : "server";
    const std::string whole = Show(Query(kFacts), *source).out;
    const std::string times = whole.substr(whole.find("multiplication (x)"));
    EXPECT_NE(times.find(row(2, 3, "2N")), std::string::npos) << from << "\n" << times;
    EXPECT_NE(times.find(row(3, 2, "1S")), std::string::npos) << from << "\n" << times;
    EXPECT_NE(whole.find(row(4, 4, "1S")), std::string::npos) << from << "\n" << whole;
    const std::string paired = Show(Paired(Query(kFacts)), *source).out;
    EXPECT_NE(paired.find(row(2, 3, "1S", true)), std::string::npos) << from << "\n" << paired;
    const std::string ann = Show(Query(kFacts, "ann"), *source).out;
    EXPECT_NE(ann.find(" 2 . . . N . . . . . . . . ."), std::string::npos) << from << ann;
    EXPECT_NE(ann.find(" 3 . . S . . . . . . . . . ."), std::string::npos) << from << ann;
    EXPECT_NE(ann.find(" 4 . . . . N . . . . . . . ."), std::string::npos) << from << ann;
  }
  // A pupil's page reads every answer, not the cut tries: the same page.
  std::string pages[2];
  int n = 0;
  for (RecordSource* source : std::initializer_list<RecordSource*>{&folder, &record}) {
    RecordFilter filter;
    filter.pupil = "ann";
    PupilPage page;
    std::vector<std::string> problems;
    ASSERT_TRUE(ReadPupilPage(filter, {}, *source, &page, &problems));
    EXPECT_TRUE(problems.empty());
    pages[n++] = PupilPageText(page);
  }
  EXPECT_EQ(pages[1], pages[0]);
  EXPECT_NE(pages[0].find("From 1 November 2026 to 20 November 2026\n"), std::string::npos)
      << pages[0];
  EXPECT_NE(pages[0].find("14 runs, "), std::string::npos) << pages[0];
}

}  // namespace
}  // namespace numbrook
