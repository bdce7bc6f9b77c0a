// The history of the real program: a scripted pupil does two runs, one
// reporting and one left early without a report; then the teacher's
// `numbrook history --csv` and `--answers --csv` must give back exactly
// those runs and what the pupil typed.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "acceptance/program_driver.h"

namespace numbrook::acceptance {
namespace {

// Checks the history listings of the real program against what a scripted pupil did at its
// screens. Drill drives the work screen and returns the attempts it made, and these become the
// expected rows of the answers listing. Ids and start times cannot be known beforehand, so the
// runs listing is read first, its values are checked by shape, and the answers rows must then
// repeat them exactly. Login gives the name expected in the login column and in the database's
// file name; it is empty when the effective user has no passwd entry.
std::string Login() {
  const passwd* entry = getpwuid(geteuid());
  return entry != nullptr ? entry->pw_name : "";
}

// Standard output of a command, and its exit status.
std::string Output(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // Without a pipe, status is not written and the caller's value stays; the test starts it at -1.
  if (pipe == nullptr) return out;
  char buffer[4096];
  // Reads to the end before pclose, so that a long listing cannot leave the command blocked on a
  // full pipe.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  *status = pclose(pipe);
  // The status is pclose's wait status, not the bare exit code: on Linux an exit with 1 arrives as
  // 256, while 0 still means a normal exit with 0.
  return out;
}

bool AllDigits(std::string_view text) {
  // Empty text fails, so a field left blank does not pass for a number.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "1995-01-01T09:15:00": the run's date as typed, a time of day.
bool StartedOnTheDayTyped(const std::string& text) {
  // The length is tested first, which keeps the indexes and substr calls after it in range. The
  // date and T fill positions 0 to 10, the hour 11 and 12, the colons 13 and 16.
  return text.size() == 19 && text.starts_with("1995-01-01T") && text[13] == ':' &&
         text[16] == ':' && AllDigits(text.substr(11, 2)) && AllDigits(text.substr(14, 2)) &&
         AllDigits(text.substr(17, 2));
}

// "2026-12-25T09:40:36+01:00": a real time with its offset from UTC.
bool RealTime(const std::string& text) {
  return std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"));
}

bool Uuid(const std::string& text) {
  // Version 4 ids only: the third group starts with 4, the fourth with 8, 9, a or b, and hex
  // letters are lower case.
  return std::regex_match(
      text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
}

// "54.37", "60": seconds as the report writes them.
bool Seconds(const std::string& text) {
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return AllDigits(text);
  // Digits are needed on both sides of the point: "5." and ".5" fail, and so does "1.2.3", whose
  // rest "2.3" holds a second point.
  return AllDigits(text.substr(0, point)) && AllDigits(text.substr(point + 1));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits at each comma and knows no quoting. An empty field in the middle is kept, but one after a
// last comma is not: "a,,b" gives three fields, "a,b," two.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  return fields;
}

// Answers `count` attempts (or leaves with Esc before the last), wrong at
// the attempts listed, each one waited for on the screen.
std::vector<Attempt> Drill(ProgramRun& run, int count, const std::vector<int>& wrong_at) {
  Pupil pupil(run);
  std::vector<Attempt> attempts;
  int right = 0;
  for (int n = 1; n <= count; ++n) {
    const bool wrong = std::find(wrong_at.begin(), wrong_at.end(), n) != wrong_at.end();
    attempts.push_back(pupil.Answer(wrong));
    right += attempts.back().right;
    // The last answer of a full run has no counters to wait for; the wait for the main menu below
    // covers it.
    if (n == kHowMany) break;
    const std::string counted = std::to_string(n), rights = std::to_string(right);
    // With attempt 2 wrong, the screen must show 2 attempts, 1 right and the hint label before
    // attempt 3 is typed.
    const bool shown = run.WaitFor([&](const Screen& s) {
      return WorkScreen::Attempts(s) == counted && WorkScreen::RightAnswers(s) == rights &&
             WorkScreen::HintLabel(s) == (wrong ? "HINT:" : "");
    });
    EXPECT_TRUE(shown) << "attempt " << n << "\n" << run.last().Dump();
    // The short list makes the caller's size check stop the test.
    if (!shown) return attempts;
  }
  if (count < kHowMany) run.Key("Escape");
  EXPECT_TRUE(run.WaitFor(OnMainMenu)) << run.last().Dump();
  return attempts;
}

TEST(ProgramHistory, TwoRunsComeBackAsTheTeachersCsvOfRunsAndOfAnswers) {
  TempDir dir;
  const std::string history = dir.File("class");
  ASSERT_EQ(mkdir(history.c_str(), 0700), 0);
  RunOptions options;
  options.extra_args = {"--history=" + history};
  ProgramRun run(dir, 5, options);
  ASSERT_TRUE(run.started()) << run.error();
  ASSERT_TRUE(run.WaitFor(OnMainMenu)) << run.last().Dump();

  const Request first{"Maria", "multiplication", "7", true};
  ASSERT_TRUE(Pupil(run).Request(first, 2, 7, false)) << run.last().Dump();
  const std::vector<Attempt> first_attempts = Drill(run, kHowMany, {3, 7});
  ASSERT_EQ(first_attempts.size(), static_cast<std::size_t>(kHowMany));
  EXPECT_EQ(run.last().Trimmed(25, 1, 80), "") << "nothing on the bottom row: the history was kept";

  // The name is left empty here, yet both runs must come back as Maria's.
  const Request second{"", "addition", "all", false};
  ASSERT_TRUE(Pupil(run).Request(second, 2, 7, true)) << run.last().Dump();
  const std::vector<Attempt> second_attempts = Drill(run, 6, {2});
  ASSERT_EQ(second_attempts.size(), 6u);
  ASSERT_TRUE(run.Key("Escape"));
  EXPECT_EQ(run.session().WaitForExit().code, 0);

  const std::string program = std::string(kNumbrookPath) + " history --history=" + history;
  int status = -1;
  const std::vector<std::string> runs = Lines(Output(program + " --csv", &status));
  EXPECT_EQ(status, 0);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0],
            "run,login,pupil,started,clock,type,series,problems,attempts,right,seconds,grade");
  // Newest first: the addition run left after 6 answers, 5 right of 20.
  struct WantRun {
    const char* type;
    const char* series;
    int attempts;
    int right;
    // The grade counts right answers against the 20 problems asked for, not the attempts made: 18
    // of 20 is 90, and 5 of 20 is 25 although only 6 were tried.
    const char* grade;
  } const want_runs[] = {{"addition", "all", 6, 5, "25"}, {"multiplication", "7", 20, 18, "90"}};
  std::vector<std::string> id_of(2), started_of(2);
  for (int i = 0; i < 2; ++i) {
    const std::vector<std::string> f = Fields(runs[i + 1]);
    ASSERT_EQ(f.size(), 12u) << runs[i + 1];
    EXPECT_TRUE(Uuid(f[0])) << f[0];
    id_of[i] = f[0];
    EXPECT_EQ(f[1], Login());
    EXPECT_EQ(f[2], "Maria");
    EXPECT_TRUE(RealTime(f[3])) << f[3];
    started_of[i] = f[3];
    EXPECT_TRUE(StartedOnTheDayTyped(f[4])) << f[4];
    EXPECT_EQ(f[5], want_runs[i].type);
    EXPECT_EQ(f[6], want_runs[i].series);
    EXPECT_EQ(f[7], "20");
    EXPECT_EQ(f[8], std::to_string(want_runs[i].attempts));
    EXPECT_EQ(f[9], std::to_string(want_runs[i].right));
    EXPECT_TRUE(Seconds(f[10])) << f[10];
    EXPECT_EQ(f[11], want_runs[i].grade);
  }
  EXPECT_NE(id_of[0], id_of[1]);

  const std::vector<std::string> answers = Lines(Output(program + " --answers --csv", &status));
  EXPECT_EQ(status, 0);
  ASSERT_EQ(answers.size(), 1u + 20 + 6);
  EXPECT_EQ(answers[0],
            "run,login,pupil,started,attempt,first,operator,second,answer,correct,right,ms,"
            "after_hint");
  // Starts past the header and runs on through both runs: rows 1 to 20, then 21 to 26.
  std::size_t row = 1;
  for (int r = 0; r < 2; ++r) {
    const std::vector<Attempt>& attempts = r == 0 ? first_attempts : second_attempts;
    // Starts afresh with each run, so a run's first answer never counts as given after a hint.
    bool hint = false;
    for (std::size_t i = 0; i < attempts.size(); ++i, ++row) {
      const Attempt& a = attempts[i];
      const std::vector<std::string> f = Fields(answers[row]);
      ASSERT_EQ(f.size(), 13u) << answers[row];
      // The runs listing is newest first and this one oldest first, hence the reversed index: r =
      // 0 is the multiplication run, whose id is id_of[1].
      EXPECT_EQ(f[0], id_of[1 - r]) << "oldest run first, joined on its id";
      EXPECT_EQ(f[2], "Maria");
      EXPECT_EQ(f[3], started_of[1 - r]);
      EXPECT_EQ(f[4], std::to_string(i + 1));
      EXPECT_EQ(f[5], std::to_string(a.problem.first));
      EXPECT_EQ(f[6], std::string(1, a.problem.op));
      EXPECT_EQ(f[7], std::to_string(a.problem.second));
      EXPECT_EQ(f[8], a.typed) << "what the pupil typed";
      EXPECT_EQ(f[9], CorrectAnswer(a.problem));
      EXPECT_EQ(f[10], a.right ? "1" : "0");
      EXPECT_TRUE(AllDigits(f[11])) << f[11];
      EXPECT_EQ(f[12], hint ? "1" : "0") << "after the hint of a wrong answer";
      // Set after the row's checks, since the hint concerns the next answer: attempt 3 is wrong,
      // so row 4 expects 1 and row 3 still 0.
      hint = !a.right;
    }
  }

  struct stat st {};
  ASSERT_EQ(stat((history + "/" + Login() + ".sqlite").c_str(), &st), 0);
  // The owner writes, the group may read, others get nothing.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace numbrook::acceptance
