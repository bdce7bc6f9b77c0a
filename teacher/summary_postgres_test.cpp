// The class summary and the progress over a class record: the roster is
// the class's (a pupil who never sent a run is on it), the figures those
// worked out by hand for the folder (teacher/summary_testing.h); and a
// login the record gives no class to is told which right it lacks.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "history/class_record.h"
#include "history/class_roster.h"
#include "history/postgres_record.h"
#include "program/exit_status.h"
#include "teacher/command.h"
#include "teacher/command_testing.h"
#include "teacher/summary_testing.h"
#include "testing/postgres_server.h"

namespace numbrook {
namespace {

using Told = command_testing::Shown;

class PostgresSummary : public ::testing::Test {
 protected:
  // The local time zone is fixed to UTC because the tables print local dates: cy's run at 23:30Z
  // on 15 March would fall on 16 March in a zone east of UTC.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // A missing server skips the test with error() as the reason, before the next line would
    // demand that error() be empty.
    if (server_.missing()) GTEST_SKIP() << server_.error();
    ASSERT_EQ(server_.error(), "");
    // eve is on the roster of 5A but has no run in ClassRuns(), and fay belongs to another
    // teacher's class.
    ASSERT_EQ(
        command_testing::MakeSchool(
            server_, {{"5A", "kim", {"ann", "bob", "cy", "dee", "eve"}}, {"6B", "lee", {"fay"}}}),
        "");
    // A run is sent over a connection opened under its own pupil's login, so ann connects four
    // times.
    for (const KeptRun& run : summary_testing::ClassRuns()) {
      ClassRecord pupil;
      ASSERT_EQ(pupil.Connect(server_.Name("school", run.login)).text, "");
      ASSERT_EQ(pupil.SendRun(run).text, "");
    }
    // These are the two ways to lack the right: ned has the teachers' role but no class, zed has
    // not even the role.
    ASSERT_TRUE(server_.Psql("school",
                             "CREATE ROLE ned LOGIN IN ROLE numbrook_teacher;"
                             " CREATE ROLE zed LOGIN;"))
        << server_.error();
  }
  // gtest calls this after a skipped SetUp too, so the zone is put back in that case as well.
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
  }
  // The record is opened as `login`, so the answer depends on what the database lets that login
  // see.
  Told Show(const std::string& login, const HistoryQuery& query) {
    PostgresRecord record(server_.Name("school", login));
    return command_testing::Show(query, record);
  }
  // With weeks at 0 the query asks for the summary, otherwise for the weeks view. The fixed as_of
  // keeps the figures the same whatever day the test runs.
  static HistoryQuery Summary(bool csv, int weeks = 0, const std::string& pupil = "") {
    HistoryQuery query;
    query.summary = weeks == 0;
    query.csv = csv;
    query.weeks = weeks;
    query.pupil = pupil;
    query.as_of = "2026-03-15";
    return query;
  }

  kit::PostgresServer server_;
};

TEST_F(PostgresSummary, TheClassesRosterWithTheFiguresOfTheFolder) {
  const Told text = Show("kim", Summary(false));
  EXPECT_EQ(text.status, kExitSuccess) << text.err;
  // Compared with the folder's table, eve adds one pupil and one flag: 5 and 3 in place of 4 and
  // 2.
  EXPECT_EQ(text.out,
            "class 5A: 5 pupils, the 7 days to 2026-03-15; 3 not practised in them (!)\n"
            " pupil    last    runs right s/try + fluent  - fluent  x fluent  / fluent  week\n"
            "!bob      01 Mar     0     -     - + 0/169   - 1/169   x 0/169   / 0/169     +0\n"
            "!dee      never practised\n"
            "!eve      never practised\n"
            " ann      12 Mar     2   83%   1.5 + 1/169   - 0/169   x 1/169   / 0/169     +1\n"
            " cy       15 Mar     1  100%   2.7 + 0/169   - 0/169   x 0/169   / 1/169     +1\n");
  const Told csv = Show("kim", Summary(true));
  // The comparison starts at ann's row because eve's comes between dee's and ann's, so the
  // folder's full table is no unbroken part of this one.
  EXPECT_NE(csv.out.find(std::string(summary_testing::kSummaryCsv)
                             .substr(std::string(summary_testing::kSummaryCsv).find("\nann,"))),
            std::string::npos)
      << csv.out;
  // A pupil without runs has an empty date and an empty median, but zeros for the counts.
  EXPECT_NE(csv.out.find("\neve,never,,0,0,0,,0,0,0,0,0\n"), std::string::npos) << csv.out;
  // The weeks: every try since the first week's start, the last three
  // before it, as the folder gives them.
  const Told weeks = Show("kim", Summary(false, 3));
  EXPECT_NE(weeks.out.find(std::string(summary_testing::kWeeksText)
                               .substr(std::string(summary_testing::kWeeksText).find("\nann\n"))),
            std::string::npos)
      << weeks.out;
  // The other class's pupil is not kim's to ask for.
  const Told fay = Show("kim", Summary(false, 0, "fay"));
  EXPECT_EQ(fay.status, kExitFailure);
  EXPECT_EQ(fay.err, "numbrook history: no pupil fay in class 5A\n");
  EXPECT_EQ(fay.out, "");
  // An admin sees every class.
  const Told admin = Show("postgres", Summary(false));
  // fay joins the roster here and has no run, so the flagged are bob, dee, eve and fay.
  EXPECT_EQ(admin.out.substr(0, admin.out.find('\n')),
            "classes 5A, 6B: 6 pupils, the 7 days to 2026-03-15; 4 not practised in them (!)");
}

TEST_F(PostgresSummary, ALoginWithoutTheRightIsToldWhichRightItLacks) {
  const struct {
    const char* login;
    const char* line;
  } cases[] = {
      {"ned",
       "numbrook history: ned teaches no class: there is no row of ned in numbrook.teachers (the "
       "admin adds it: numbrook class add CLASS --teacher=ned)\n"},
      {"zed",
       "numbrook history: zed may not read the class record: the role is not a member of "
       "numbrook_teacher (the admin adds it: numbrook class add CLASS --teacher=zed)\n"},
  };
  for (const auto& c : cases) {
    // The refusal must read the same for the table and for CSV, with nothing on the output that a
    // script could take for data.
    for (bool csv : {false, true}) {
      const Told said = Show(c.login, Summary(csv));
      EXPECT_EQ(said.status, kExitFailure) << c.login;
      EXPECT_EQ(said.err, c.line) << c.login;
      EXPECT_EQ(said.out, "") << c.login;
    }
    // With neither summary nor weeks set, the query lists the runs, and that view must refuse with
    // the same line.
    HistoryQuery runs;
    runs.csv = true;
    const Told said = Show(c.login, runs);
    EXPECT_EQ(said.status, kExitFailure) << c.login << " runs";
    EXPECT_EQ(said.err, c.line) << c.login << " runs";
  }
}

}  // namespace
}  // namespace numbrook
