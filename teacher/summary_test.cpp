// The class summary and the weeks of progress over a folder of pupils'
// files whose every first try the tests chose, so each figure is worked
// out by hand in the table below; and the one line a pupil asked for who
// is nowhere gives, in every view.
#include "teacher/summary.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "history/folder_record.h"
#include "history/store.h"
#include "program/exit_status.h"
#include "services/platform/platform_testing.h"
#include "teacher/command.h"
#include "teacher/command_testing.h"
#include "teacher/summary_testing.h"
#include "testing/kit.h"

namespace numbrook {
namespace {

using command_testing::Emptied;

using View = command_testing::Asked;

using Seen = command_testing::Shown;

// Writes the chosen runs into a scratch folder and runs the history command over it, so the tests
// compare what a teacher would read, not inner values.
class Summary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The owner looked up for any login is the user running the tests, who also owns the files
    // written below.
    TEST_SetLoginOwner([](const std::string&) -> std::optional<uid_t> { return ::geteuid(); });
    for (const KeptRun& run : summary_testing::ClassRuns()) {
      ASSERT_TRUE(WriteRun(dir_, run).ok()) << run.login << " " << run.started_utc;
    }
  }
  // The hook is global and would otherwise carry over into later tests; an empty function clears
  // it.
  void TearDown() override { TEST_SetLoginOwner({}); }
  // Works on a copy of the query and fills in the folder, so the tests can build their views
  // without knowing the scratch path.
  Seen Show(const View& built) {
    HistoryQuery query = built.q;
    query.folder = dir_;
    return command_testing::Show(query);
  }
  kit::ScratchFolder scratch_{"numbrook-summary"};
  // Must stay declared after scratch_: members are initialised in the order of declaration, and
  // this one reads the folder's path.
  std::string dir_ = scratch_.path();
};

TEST_F(Summary, OneLineAPupilTheFlaggedFirst) {
  const Seen shown = Show(View().Summary().AsOf("2026-03-15"));
  EXPECT_EQ(shown.status, kExitSuccess) << shown.err;
  EXPECT_EQ(shown.err, "");
  // Over a folder the scope that opens the first line is the folder's path, which changes from run
  // to run, so the expected text starts after it.
  EXPECT_EQ(shown.out, dir_ + summary_testing::kSummaryText);
}

TEST_F(Summary, TheSameTableAsCsv) {
  const Seen shown = Show(View().Csv().Summary().AsOf("2026-03-15"));
  EXPECT_EQ(shown.status, kExitSuccess) << shown.err;
  // The CSV has no scope line, so the whole output can be compared.
  EXPECT_EQ(shown.out, summary_testing::kSummaryCsv);
}

// Typing CY must find the login cy and give the same row, login in lower case. Its median is the
// mean of two times: (2.5 + 2.9) / 2 = 2.7 s.
TEST_F(Summary, ThePupilAskedForAloneByLoginOrByTheNameTyped) {
  for (const char* pupil : {"cy", "CY"}) {
    const Seen shown = Show(View().Pupil(pupil).Csv().Summary().AsOf("2026-03-15"));
    EXPECT_EQ(shown.status, kExitSuccess) << pupil << shown.err;
    EXPECT_EQ(shown.out,
              "login,flag,last,runs,first_tries,right,median_seconds,fluent_add,fluent_subtract,"
              "fluent_multiply,fluent_divide,change\n"
              "cy,,2026-03-15,1,2,2,2.7,0,0,0,1,1\n")
        << pupil;
  }
}

TEST_F(Summary, TheWeeksFluentFactsAndTheirBars) {
  const Seen shown = Show(View().Weeks(3).AsOf("2026-03-15"));
  EXPECT_EQ(shown.status, kExitSuccess) << shown.err;
  // The bar rounds up: with a mark for up to 20 facts, both 1 and 2 facts give one #, and 0 gives
  // none.
  EXPECT_EQ(shown.out, dir_ + summary_testing::kWeeksText);
}

// A week later ann's run of 20 March counts: 2 x 4 (fast, slow, fast) and
// 2 x 5 (wrong, fast, fast) fluent, x 3 against 1 a week before; dee has
// practised.
TEST_F(Summary, AsOfLeavesOutTheRunsAfterItsDay) {
  const Seen later = Show(View().Csv().Summary().AsOf("2026-03-21"));
  // The week is now 15 to 21 March, so ann's run of 12 March drops out of it: one run, two first
  // tries. Her fluent facts are 1 + 3 = 4 against 1 + 1 = 2 a week before, hence the change of 2.
  EXPECT_NE(later.out.find("\nann,,2026-03-20,1,2,2,1.0,1,0,3,0,2\n"), std::string::npos)
      << later.out;
  // dee is no longer flagged, yet has 0 fluent facts: one fast showing of 6 + 6 is not enough.
  EXPECT_NE(later.out.find("\ndee,,2026-03-20,1,1,1,1.0,0,0,0,0,0\n"), std::string::npos)
      << later.out;
  // The runs table and the facts as they stood: what came later is left out.
  const Seen runs = Show(View().AsOf("2026-03-12"));
  // The day named counts to its end: ann's run of 12 March at 09:00 stays, while cy's of 15 March
  // goes.
  EXPECT_EQ(runs.out.find("2026-03-15"), std::string::npos) << runs.out;
  EXPECT_NE(runs.out.find("2026-03-12 09:00"), std::string::npos) << runs.out;
}

TEST_F(Summary, APupilWhoIsNowhereIsOneLineInEveryView) {
  const std::string line = "numbrook history: no pupil zzz in " + dir_ + "\n";
  // The views differ in what they print, but a pupil who is not found must stop them all before
  // any output, even a CSV heading.
  const struct {
    const char* view;
    View query;
  } views[] = {
      {"summary", View().Pupil("zzz").Summary()},
      {"summary csv", View().Pupil("zzz").Csv().Summary()},
      {"weeks", View().Pupil("zzz").Weeks(8)},
      {"runs", View().Pupil("zzz")},
      {"runs csv", View().Pupil("zzz").Csv()},
      {"answers", View().Pupil("zzz").Csv().Answers()},
      {"facts", View().Pupil("zzz").Facts()},
  };
  for (const auto& v : views) {
    const Seen shown = Show(v.query);
    EXPECT_EQ(shown.status, kExitFailure) << v.view;
    EXPECT_EQ(shown.err, line) << v.view;
    EXPECT_EQ(shown.out, "") << v.view;
  }
}

TEST_F(Summary, TheWeeksDrawnAsALineChartAPupil) {
  const std::string pdf = dir_ + "/weeks.pdf";
  const Seen shown = Show(View().Printer("pdf:" + pdf).Weeks(3).AsOf("2026-03-15"));
  ASSERT_EQ(shown.status, kExitSuccess) << shown.err;
  // When the chart goes to a file, the output is the path written and nothing else.
  EXPECT_EQ(shown.out, pdf + "\n");
  std::string text;
  // The shell's and the tool's complaints are joined to the text, so a missing pdftotext shows in
  // the failure messages below.
  FILE* pipe = ::popen(("pdftotext -layout " + pdf + " - 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  ::pclose(pipe);
  // The counts come from different charts: addition and multiplication from ann's, subtraction
  // from bob's, division from cy's. The dates are the last days of the weeks: the end of 15 March
  // less 14 days less one second falls on 03-01.
  for (const char* want :
       {"Progress of", "to 2026-03-15", "bob", "dee: never practised", "addition (+): 1 of 169",
        "multiplication (x): 1 of 169", "subtraction (-): 1 of 169", "division (/): 1 of 169",
        "03-01", "03-08", "03-15"}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
  // Four pupils, three a page.
  EXPECT_NE(text.find('\f'), std::string::npos) << text;
}

// A teacher who may not read a pupil's file is told the group it takes,
// and, when the teacher was added to it after logging in, to log in again.
TEST(SummaryRights, AFileTheTeachersGroupsDoNotReachNamesTheGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make users and a group";
  // Declared before the accounts are made, so its destructor removes them even when an assertion
  // leaves the test early or only some of them were created.
  struct Made {
    ~Made() {
      std::system(
          "userdel nbkteach1 2>/dev/null; userdel nbkteach2 2>/dev/null;"
          " groupdel nbkclass1 2>/dev/null");
    }
  } made;
  // nbkteach1 is entered in the class group and nbkteach2 is not; both keep a primary group of
  // their own.
  ASSERT_EQ(std::system("useradd --system --user-group --no-create-home --shell /usr/sbin/nologin"
                        " nbkteach1 && useradd --system --user-group --no-create-home --shell"
                        " /usr/sbin/nologin nbkteach2 && groupadd --system nbkclass1 &&"
                        " usermod -a -G nbkclass1 nbkteach1"),
            0);
  kit::ScratchFolder scratch("numbrook-rights");
  const std::string dir = scratch.path();
  // Other users must be able to enter the folder, so that the refusal comes from the file's own
  // mode.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_TRUE(WriteRun(dir, summary_testing::ClassRuns()[0]).ok());
  const group* klass = ::getgrnam("nbkclass1");
  ASSERT_NE(klass, nullptr);
  const std::string file = dir + "/ann.sqlite";
  // The file goes to the pupil and the class group, and mode 0640 then lets the group read it and
  // shuts out everyone else.
  ASSERT_EQ(::chown(file.c_str(), kTestPupil, klass->gr_gid), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  // The owner looked up must be the one the file was just given to.
  TEST_SetLoginOwner([](const std::string&) -> std::optional<uid_t> { return kTestPupil; });
  // nbkteach1 is listed in the group but runs without it, as in a login begun too early; nbkteach2
  // is not listed at all. The advice differs accordingly.
  const struct {
    const char* teacher;
    const char* why;
  } cases[] = {
      {"nbkteach1",
       "ann.sqlite: Permission denied; you are in group nbkclass1 but this login "
       "began before you were added: log out and in again; left as it is\n"},
      {"nbkteach2",
       "ann.sqlite: Permission denied; reading it needs membership of group "
       "nbkclass1; left as it is\n"},
  };
  for (const auto& c : cases) {
    std::FILE* err = std::tmpfile();
    const passwd* teacher = ::getpwnam(c.teacher);
    ASSERT_NE(teacher, nullptr);
    // Just the user and its primary group are handed over, so nbkteach1's membership of nbkclass1
    // does not take effect in the process.
    const int status = AsUser(teacher->pw_uid, teacher->pw_gid, [&] {
      HistoryQuery query;
      query.folder = dir;
      query.summary = true;
      // Messages and table share one temporary file. It is flushed inside the callback, so the
      // text is there to read whichever process ran it.
      const bool refused = RunHistoryCommand(query, err, err, false) == kExitFailure;
      std::fflush(err);
      return refused;
    });
    // 0 stands for a callback that returned true, that is, the command ended with kExitFailure.
    EXPECT_EQ(status, 0) << c.teacher;
    const std::string said = Emptied(err);
    EXPECT_NE(said.find(c.why), std::string::npos) << c.teacher << ": " << said;
    // The failure does not suppress the table: the pupil keeps a flagged row that points to the
    // message before it.
    EXPECT_NE(said.find("\n!ann      could not be read (said above)\n"), std::string::npos)
        << c.teacher << ": " << said;
  }
  TEST_SetLoginOwner({});
}

}  // namespace
}  // namespace numbrook
