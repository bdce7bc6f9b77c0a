// The plain display of the real program: lines in and out through a pipe
// and through a pseudo-terminal, as a screen reader or a braille display
// would use it. A whole reporting run typed as lines prints the same report
// as the same answers typed on the full screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "acceptance/line_reader.h"
#include "acceptance/program_driver.h"
#include "testing/cups_server.h"
#include "testing/postgres_server.h"

namespace numbrook::acceptance {
namespace {

// The program started with its standard input and output on a pipe pair
// (or both on one pseudo-terminal), read a line at a time.
class LineProgram {
 public:
  // `environment`: variables set for the program after TERM=dumb (which
  // one of them may replace).
  LineProgram(const TempDir& dir, std::vector<std::string> args, bool on_pty,
              const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    std::vector<std::string> argv = {kNumbrookPath};
    argv.insert(argv.end(), args.begin(), args.end());
    int to_child[2] = {-1, -1};
    int from_child[2] = {-1, -1};
    if (on_pty) {
      pid_ = forkpty(&out_fd_, nullptr, nullptr, nullptr);
      in_fd_ = out_fd_;
    } else {
      if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
      pid_ = fork();
    }
    if (pid_ == 0) {
      if (!on_pty) {
        dup2(to_child[0], STDIN_FILENO);
        dup2(from_child[1], STDOUT_FILENO);
        close(to_child[1]);
        close(from_child[0]);
      }
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      setenv("TERM", "dumb", 1);
      for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> raw;
      for (std::string& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      execv(raw[0], raw.data());
      _exit(127);
    }
    if (!on_pty) {
      close(to_child[0]);
      close(from_child[1]);
      in_fd_ = to_child[1];
      out_fd_ = from_child[0];
    }
    lines_.Watch(out_fd_);
  }
  ~LineProgram() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (in_fd_ >= 0 && in_fd_ != out_fd_) close(in_fd_);
    if (out_fd_ >= 0) close(out_fd_);
  }

  bool started() const { return pid_ > 0 && out_fd_ >= 0; }

  // Waits for the next line that matches; lines before it are passed over
  // (and kept in transcript()).
  std::optional<std::string> WaitFor(const std::function<bool(const std::string&)>& matches,
                                     milliseconds timeout = kDefaultTimeout) {
    return lines_.WaitFor(matches, timeout);
  }
  std::optional<std::string> WaitForStart(std::string_view start) {
    return WaitFor([&](const std::string& line) { return line.starts_with(start); });
  }
  // The very next line.
  std::optional<std::string> NextLine() {
    return WaitFor([](const std::string&) { return true; });
  }

  void Send(std::string_view line) {
    std::string bytes = std::string(line) + "\n";
    EXPECT_EQ(write(in_fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The end of the program's input (pipes only).
  void CloseInput() {
    if (in_fd_ >= 0 && in_fd_ != out_fd_) close(in_fd_);
    in_fd_ = -1;
  }

  int WaitForExit() {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      lines_.Drain(milliseconds(10));
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }

  const std::string& transcript() const { return lines_.transcript(); }

 private:
  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  bool exited_ = false;
  LineReader lines_;
};

// A problem as the plain display reads it: "7 x 8 =" (and maybe a remainder).
std::optional<Problem> ProblemOf(const std::string& line) {
  static const std::regex shape("^([0-9]+) ([-+x/]) ([0-9]+) =( with remainder [0-9]+)?$");
  std::smatch m;
  if (!std::regex_match(line, m, shape)) return std::nullopt;
  return Problem{std::stoi(m[1]), m[2].str()[0], std::stoi(m[3])};
}

bool IsProblem(const std::string& line) { return ProblemOf(line).has_value(); }

// What the clock alone decides in a printed report, blanked: the time in
// the heading, the seconds in the totals.
std::string WithoutClock(std::string report) {
  report = std::regex_replace(report, std::regex("[ 1][0-9]:[0-5][0-9][AP]M"), "hh:mmXM");
  // The totals line is padded to its width after the seconds, so the
  // blanks after it change with the number of their digits.
  report = std::regex_replace(
      report, std::regex("problems in [0-9.]+ seconds and answered ([0-9]+) correctly\\. *"),
      "problems in N seconds and answered $1 correctly.");
  return std::regex_replace(report, std::regex("[ 0-9*]{3}[.*][0-9*]{2} seconds were used"),
                            "N.NN seconds were used");
}

// The text of a PDF, laid out as printed (pdftotext); "" when unreadable.
std::string PdfText(const std::string& pdf) {
  FILE* pipe = ::popen(("pdftotext -layout '" + pdf + "' -").c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Answers the prompts in turn: each line is sent once the prompt that
// starts with its text has been told. False at the first prompt not told.
bool Converse(LineProgram& program,
              const std::vector<std::pair<std::string, std::string>>& dialogue) {
  for (const auto& [prompt, line] : dialogue) {
    if (!program.WaitForStart(prompt)) {
      ADD_FAILURE() << "no prompt '" << prompt << "'\n" << program.transcript();
      return false;
    }
    program.Send(line);
  }
  return true;
}

// What the program says next, line for line; a line wanted that ends in
// "*" is matched by what stands before it. False at the first other line.
bool SaysNext(LineProgram& program, const std::vector<std::string>& wanted) {
  for (const std::string& want : wanted) {
    const std::optional<std::string> line = program.NextLine();
    const bool prefix = want.ends_with('*');
    const std::string_view head = prefix ? std::string_view(want).substr(0, want.size() - 1) : want;
    if (!line || (prefix ? !line->starts_with(head) : *line != want)) {
      ADD_FAILURE() << "said '" << line.value_or("(nothing)") << "' where '" << want
                    << "' was wanted\n"
                    << program.transcript();
      return false;
    }
  }
  return true;
}

// The answers of a run, wrong at the attempts listed (the right one is then
// typed as the hint asks).
std::vector<Attempt> PlainDrill(LineProgram& program, std::vector<int> wrong_at) {
  std::vector<Attempt> attempts;
  std::optional<std::string> line = program.WaitFor(IsProblem);
  for (int n = 1; n <= kHowMany && line; ++n) {
    Attempt a;
    a.problem = *ProblemOf(*line);
    a.right = std::find(wrong_at.begin(), wrong_at.end(), n) == wrong_at.end();
    a.typed = a.right ? CorrectAnswer(a.problem) : WrongAnswer(a.problem);
    program.Send(a.typed);
    attempts.push_back(a);
    if (n == kHowMany) break;
    if (!a.right) {
      const std::string hint = "Not yet. " + ToText(a.problem) + " is " + CorrectAnswer(a.problem) +
                               ". Type " + CorrectAnswer(a.problem) + ".";
      EXPECT_TRUE(program.WaitFor([&](const std::string& l) { return l == hint; }))
          << "no hint for attempt " << n << "\n"
          << program.transcript();
      attempts.push_back({a.problem, CorrectAnswer(a.problem), true});
      program.Send(CorrectAnswer(a.problem));
      ++n;
      if (n == kHowMany) break;
    }
    EXPECT_TRUE(program.WaitFor([](const std::string& l) { return l == "Right."; }));
    line = program.WaitFor(IsProblem);
  }
  return attempts;
}

// The same answers on the full screen, in tmux.
void ScreenDrill(ProgramRun& run, const std::vector<Attempt>& attempts) {
  Pupil pupil(run);
  int right = 0;
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    const Attempt& want = attempts[i];
    ASSERT_EQ(WorkScreen::ReadProblem(run.last()), want.problem) << "attempt " << i + 1;
    run.TypeThen(want.typed, "Enter");
    if (want.right) ++right;
    if (i + 1 == attempts.size()) break;
    const std::string counted = std::to_string(i + 1), rights = std::to_string(right);
    // A whole frame: the next problem is read from it.
    ASSERT_TRUE(run.WaitForFrame([&](const Screen& s) {
      return WorkScreen::Attempts(s) == counted && WorkScreen::RightAnswers(s) == rights &&
             WorkScreen::ReadProblem(s).has_value();
    })) << run.last().Dump();
  }
}

TEST(PlainMode, AReportingRunThroughAPipePrintsWhatTheFullScreenPrints) {
  constexpr std::uint32_t kSeed = 29;
  const std::vector<int> wrong_at = {3, 8};

  TempDir plain_dir;
  const std::string plain_printer = plain_dir.File("report.prn");
  LineProgram plain(plain_dir,
                    {"--plain", "--sound=silent", "--seed=" + std::to_string(kSeed),
                     "--printer=" + plain_printer},
                    /*on_pty=*/false);
  ASSERT_TRUE(plain.started());
  ASSERT_TRUE(Converse(plain, {{"Request and Do Math Problems, 1 of 2", ""},
                               {"Your name: (empty)", "Maria"},
                               {"Type of problem: multiplication, 3 of 5", "division"},
                               {"What series: 7, 8 of 14", "all"},
                               {"Print grade report: no, 1 of 2", "yes"},
                               {"How many problems: 20", ""},
                               {"Time: ", ""},
                               {"Date: ", std::string(kRunDateTyped)}}));
  const std::vector<Attempt> attempts = PlainDrill(plain, wrong_at);
  ASSERT_EQ(attempts.size(), static_cast<std::size_t>(kHowMany)) << plain.transcript();
  // The work screen is not drawn after the last answer: its counts are said.
  ASSERT_TRUE(plain.WaitFor([](const std::string& l) {
    return l == "Run ended. Right answers: 18, attempts: 20.";
  })) << plain.transcript();
  ASSERT_TRUE(plain.WaitForStart("Request and Do Math Problems, 1 of 2")) << plain.transcript();
  plain.Send("quit");
  EXPECT_EQ(plain.WaitForExit(), 0);
  EXPECT_EQ(plain.transcript().find('\x1b'), std::string::npos) << "no escape sequences";

  TempDir screen_dir;
  ProgramRun run(screen_dir, kSeed);
  ASSERT_TRUE(run.started()) << run.error();
  ASSERT_TRUE(run.WaitFor(OnMainMenu)) << run.last().Dump();
  ASSERT_TRUE(Pupil(run).Request({"Maria", "division", "all", true}, 2, 7, false))
      << run.last().Dump();
  ScreenDrill(run, attempts);
  ASSERT_TRUE(run.WaitFor(OnMainMenu)) << run.last().Dump();
  run.Key("Escape");
  EXPECT_EQ(run.session().WaitForExit().code, 0);

  const std::optional<std::string> by_lines = ReadBytes(plain_printer);
  const std::optional<std::string> by_screen = ReadBytes(screen_dir.File(ProgramRun::kPrinterFile));
  ASSERT_TRUE(by_lines.has_value() && by_screen.has_value());
  EXPECT_NE(by_lines->find("the correct answer is"), std::string::npos);
  EXPECT_EQ(WithoutClock(*by_lines), WithoutClock(*by_screen));
}

TEST(PlainMode, TermDumbOnAPseudoTerminalDrillsInLines) {
  TempDir dir;
  LineProgram program(dir, {"--sound=silent", "--seed=5", "--printer=" + dir.File("r.prn")},
                      /*on_pty=*/true);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.WaitForStart("Request and Do Math Problems, 1 of 2")) << program.transcript();
  program.Send("");
  ASSERT_TRUE(program.WaitForStart("Your name: (empty)"));
  program.Send("Lee");
  ASSERT_TRUE(program.WaitForStart("Type of problem:"));
  program.Send("ctrl-enter");  // the rest of the screen as it stands
  const std::optional<std::string> line = program.WaitFor(IsProblem);
  ASSERT_TRUE(line) << program.transcript();
  const Problem problem = *ProblemOf(*line);
  program.Send(WrongAnswer(problem));
  const std::string hint = "Not yet. " + ToText(problem) + " is " + CorrectAnswer(problem) +
                           ". Type " + CorrectAnswer(problem) + ".";
  EXPECT_TRUE(program.WaitFor([&](const std::string& l) { return l == hint; }))
      << program.transcript();
  program.Send("?");
  EXPECT_TRUE(program.WaitForStart("Type your answer and press Enter. Keys,"));
  program.Send("ctrl-esc");  // leaves the run at once, back to the main menu
  ASSERT_TRUE(program.WaitForStart("Request and Do Math Problems, 1 of 2")) << program.transcript();
  program.Send("esc");
  EXPECT_EQ(program.WaitForExit(), 0) << program.transcript();
  EXPECT_EQ(program.transcript().find('\x1b'), std::string::npos) << program.transcript();
}

// As over `ssh -tt`: TERM=dumb on a pseudo-terminal, whose own echo and
// line editing stay on, through a whole reporting run.
TEST(PlainMode, AWholeReportingRunOnAPseudoTerminal) {
  TempDir dir;
  const std::string printer = dir.File("r.prn");
  LineProgram program(dir, {"--sound=silent", "--seed=8", "--printer=" + printer},
                      /*on_pty=*/true);
  ASSERT_TRUE(program.started());
  // ctrl-enter: the count, time and date as they stand.
  ASSERT_TRUE(Converse(program, {{"Request and Do Math Problems, 1 of 2", ""},
                                 {"Your name: (empty)", "Ana"},
                                 {"Type of problem: multiplication, 3 of 5", "sub"},
                                 {"What series: 7, 8 of 14", "12"},
                                 {"Print grade report: no, 1 of 2", "yes"},
                                 {"How many problems: 20", "ctrl-enter"}}));
  const std::vector<Attempt> attempts = PlainDrill(program, {5});
  ASSERT_EQ(attempts.size(), static_cast<std::size_t>(kHowMany)) << program.transcript();
  ASSERT_TRUE(program.WaitForStart("Request and Do Math Problems, 1 of 2")) << program.transcript();
  program.Send("quit");
  EXPECT_EQ(program.WaitForExit(), 0) << program.transcript();
  EXPECT_EQ(program.transcript().find('\x1b'), std::string::npos) << "no escape sequences";

  const std::optional<std::string> report = ReadBytes(printer);
  ASSERT_TRUE(report.has_value()) << "nothing printed";
  EXPECT_NE(report->find("ANA"), std::string::npos);
  EXPECT_NE(report->find("Your Grade is 95%."), std::string::npos) << *report;
  EXPECT_NE(report->find("You were practicing 20 subtraction problems"), std::string::npos);
  // Every answer on its line, the wrong one with its correction.
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = report->find("   =  ", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, static_cast<std::size_t>(kHowMany));
  EXPECT_NE(report->find("the correct answer is " + CorrectAnswer(attempts[4].problem)),
            std::string::npos);
}

// The same run printed through CUPS: a cupsd of the test's own, whose
// queue prints into a PDF file.
TEST(PlainMode, AReportingRunPrintsThroughCupsAsOneJob) {
  kit::CupsServer cups;
  if (cups.needs_root()) GTEST_SKIP() << cups.error();
  ASSERT_TRUE(cups.error().empty()) << cups.error();
  ASSERT_TRUE(cups.AddQueue("class5")) << cups.error();
  TempDir dir;
  LineProgram program(dir, {"--plain", "--sound=silent", "--seed=8", "--printer=lp:class5"},
                      /*on_pty=*/false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(Converse(program, {{"Request and Do Math Problems, 1 of 2", ""},
                                 {"Your name: (empty)", "Ana"},
                                 {"Type of problem: multiplication, 3 of 5", "sub"},
                                 {"What series: 7, 8 of 14", "12"},
                                 {"Print grade report: no, 1 of 2", "yes"},
                                 {"How many problems: 20", "ctrl-enter"}}));
  const std::vector<Attempt> attempts = PlainDrill(program, {5});
  ASSERT_EQ(attempts.size(), static_cast<std::size_t>(kHowMany)) << program.transcript();
  ASSERT_TRUE(program.WaitForStart("Request and Do Math Problems, 1 of 2")) << program.transcript();
  program.Send("quit");
  EXPECT_EQ(program.WaitForExit(), 0) << program.transcript();

  ASSERT_TRUE(cups.WaitUntilSettled("class5")) << cups.Log();
  const std::vector<kit::CupsServer::Job> jobs = cups.Jobs("class5");
  ASSERT_EQ(jobs.size(), 1u) << "one report, one job";
  EXPECT_EQ(jobs[0].state, 9) << "completed";
  const std::string text = PdfText(cups.Output("class5").string());
  EXPECT_NE(text.find("ANA"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("Your Grade is +95%\\."))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("You were practicing +20 subtraction problems")))
      << text;
  EXPECT_NE(text.find("the correct answer is " + CorrectAnswer(attempts[4].problem)),
            std::string::npos)
      << text;
}

TEST(PlainMode, TheEndOfTheInputEndsTheProgram) {
  TempDir dir;
  LineProgram program(dir, {"--plain", "--sound=silent"}, /*on_pty=*/false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.WaitForStart("Request and Do Math Problems, 1 of 2"));
  program.Send("");
  ASSERT_TRUE(program.WaitForStart("Your name:"));
  program.CloseInput();  // every screen is left, as when a terminal hangs up
  EXPECT_EQ(program.WaitForExit(), 0) << program.transcript();
}

// `help`, then `esc`, on every screen and in every field: the help lets go
// at once, the field it was opened from is asked again, and the line after
// it goes to that field.
TEST(PlainMode, ClosingTheHelpGivesTheNextLineToTheFieldItWasOpenedFrom) {
  TempDir dir;
  LineProgram program(dir, {"--plain", "--sound=silent", "--seed=5"}, /*on_pty=*/false);
  ASSERT_TRUE(program.started());
  const struct {
    std::string asked;  // the prompt the help is opened from ("*" after its start)
    std::string topic;
    std::string line;  // typed once the help is closed
  } steps[] = {
      {"Request and Do Math Problems, 1 of 2", "AUTHOR", "request"},
      {"Your name: (empty)", "CHOOSER", "Maria"},
      {"Type of problem: multiplication, 3 of 5", "CHOOSER", "division"},
      {"What series: 7, 8 of 14", "CHOOSER", "3"},
      {"Print grade report: no, 1 of 2", "CHOOSER", "no"},
      {"How many problems: 20 (20 thru 100)", "CHOOSER", "25"},
      {"Time: *", "CHOOSER", "10:30"},
      {"Date: *", "CHOOSER", std::string(kRunDateTyped)},
  };
  int helps = 0;
  auto help_then = [&](const std::string& asked, const std::string& topic,
                       const std::string& line) {
    program.Send("help");
    ++helps;
    if (!SaysNext(program, {"Help: " + topic})) return false;
    if (!program.WaitFor([](const std::string& l) { return l == "Type esc to close the help."; })) {
      ADD_FAILURE() << "the help never said how to close it\n" << program.transcript();
      return false;
    }
    program.Send("esc");
    if (!asked.empty() && !SaysNext(program, {asked})) return false;
    program.Send(line);
    return true;
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.asked);
    const std::string head = step.asked.substr(0, step.asked.find('*'));
    ASSERT_TRUE(program.WaitForStart(head)) << program.transcript();
    ASSERT_TRUE(help_then(step.asked, step.topic, step.line));
  }
  // Every choice made on the request screen was taken: the count, the
  // type, the series and the time stand on the work screen.
  ASSERT_TRUE(program.WaitFor([](const std::string& l) {
    return l.starts_with("start time: 10:30:") &&
           l.find("You are practicing 25 division, problems involving the number 3.") !=
               std::string::npos;
  })) << program.transcript();
  const std::optional<std::string> problem = program.WaitFor(IsProblem);
  ASSERT_TRUE(problem) << program.transcript();
  ASSERT_EQ(ProblemOf(*problem)->op, '/');
  // The answer field has no prompt of its own to ask again (the problem
  // was said): the answer after the help is judged, and nothing else.
  ASSERT_TRUE(help_then("", "DOMATH", CorrectAnswer(*ProblemOf(*problem))));
  EXPECT_TRUE(SaysNext(program, {"Right."}));
  program.Send("ctrl-esc");
  ASSERT_TRUE(program.WaitForStart("Request and Do Math Problems, 1 of 2")) << program.transcript();
  program.Send("quit");
  EXPECT_EQ(program.WaitForExit(), 0) << program.transcript();
  std::size_t told_to_close = 0;
  for (std::size_t at = 0;
       (at = program.transcript().find("Type esc to close the help.", at)) != std::string::npos;
       ++at) {
    ++told_to_close;
  }
  EXPECT_EQ(told_to_close, static_cast<std::size_t>(helps)) << "once for each help, no more";
}

// A refused entry says so in one line with what the field takes (the hint
// beside it on the screen, which the field is announced with), a value is
// read as typed, the next line replaces a refused one, and the end of a
// run is told with its counts before the menu.
TEST(PlainMode, ARefusedEntrySaysSoAndWhatTheFieldTakes) {
  TempDir dir;
  LineProgram program(dir, {"--plain", "--sound=silent", "--seed=5"}, /*on_pty=*/false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(Converse(program, {{"Request and Do Math Problems, 1 of 2", ""},
                                 {"Your name: (empty)", "Maria"},
                                 {"Type of problem: multiplication, 3 of 5", ""},
                                 {"What series: 7, 8 of 14", ""},
                                 {"Print grade report: no, 1 of 2", ""}}));
  ASSERT_TRUE(SaysNext(program, {"How many problems: 20 (20 thru 100)"}));
  const std::string kCount = "not taken: 20 thru 100";
  const std::string kTime = "not taken: a time as hh:mm, 00:00 thru 23:59";
  const std::string kDate = "not taken: a date as mm/dd/yy, 1992 thru 2079";
  const struct {
    std::string line;
    std::vector<std::string> said;
  } exchanges[] = {
      {"5", {kCount, "How many problems: 5 (20 thru 100)"}},
      {"abc", {kCount, "How many problems: 5 (20 thru 100)"}},
      {"150", {kCount, "How many problems: 150 (20 thru 100)"}},
      {"0", {kCount, "How many problems: 0 (20 thru 100)"}},
      {"20", {"Time: *"}},
      {"99:99", {kTime, "Time: 99:99"}},
      {"4", {kTime, "Time: 4"}},
      {"24:00", {kTime, "Time: 24:00"}},
      {"10:30", {"Date: *"}},
      {"13/01/99", {kDate, "Date: 13/01/99"}},
      {"12/31/91", {kDate, "Date: 12/31/91"}},
      {std::string(kRunDateTyped), {"Quizzlewhumpster 2.2 at Work"}},
  };
  for (const auto& exchange : exchanges) {
    SCOPED_TRACE(exchange.line);
    program.Send(exchange.line);
    ASSERT_TRUE(SaysNext(program, exchange.said));
  }
  // One wrong answer, its correction, then the pupil leaves.
  std::optional<std::string> line = program.WaitFor(IsProblem);
  ASSERT_TRUE(line) << program.transcript();
  const Problem problem = *ProblemOf(*line);
  program.Send(WrongAnswer(problem));
  ASSERT_TRUE(program.WaitForStart("Not yet.")) << program.transcript();
  program.Send(CorrectAnswer(problem));
  ASSERT_TRUE(program.WaitFor([](const std::string& l) { return l == "Right."; }));
  ASSERT_TRUE(program.WaitFor(IsProblem)) << program.transcript();
  program.Send("esc");
  EXPECT_TRUE(SaysNext(program, {"Run ended. Right answers: 1, attempts: 2.",
                                 "Request and Do Math Problems, 1 of 2"}));
  program.Send("quit");
  EXPECT_EQ(program.WaitForExit(), 0) << program.transcript();
}

// Standard output and error of a shell command, and its exit status.
std::string CommandOutput(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// The user's settings file, found through XDG_CONFIG_HOME, makes the
// program plain on a terminal that could draw the screen and sends the
// report to its printer; --settings says where each setting came from,
// and a bad line stops the program with one line naming it.
TEST(PlainMode, TheUsersSettingsFileIsReadAtTheStart) {
  TempDir dir;
  const std::string config = dir.File("config");
  ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((config + "/numbrook").c_str(), 0700), 0);
  const std::string settings = config + "/numbrook/numbrook.conf";
  const std::string printer = dir.File("from-settings.prn");
  WriteBytes(settings,
             "# mine\nplain = yes\nsound = silent\nprinter = " + printer + "\nseed = 8\n");
  LineProgram program(dir, {}, /*on_pty=*/true,
                      {{"TERM", "xterm-256color"}, {"XDG_CONFIG_HOME", config}});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(Converse(program, {{"Request and Do Math Problems, 1 of 2", ""},
                                 {"Your name: (empty)", "Ana"},
                                 {"Type of problem: multiplication, 3 of 5", "add"},
                                 {"What series: 7, 8 of 14", "3"},
                                 {"Print grade report: no, 1 of 2", "yes"},
                                 {"How many problems: 20", "ctrl-enter"}}));
  ASSERT_EQ(PlainDrill(program, {}).size(), static_cast<std::size_t>(kHowMany))
      << program.transcript();
  ASSERT_TRUE(program.WaitForStart("Request and Do Math Problems, 1 of 2")) << program.transcript();
  program.Send("quit");
  EXPECT_EQ(program.WaitForExit(), 0) << program.transcript();
  EXPECT_EQ(program.transcript().find('\x1b'), std::string::npos) << "no escape sequences";
  const std::optional<std::string> report = ReadBytes(printer);
  ASSERT_TRUE(report.has_value()) << "nothing printed where the settings file says";
  EXPECT_NE(report->find("Your Grade is 100%."), std::string::npos) << *report;

  const std::string run = "cd " + dir.path() + " && XDG_CONFIG_HOME=" + config + " " +
                          kNumbrookPath + " --settings --seed=9";
  int status = -1;
  const std::string shown = CommandOutput(run, &status);
  EXPECT_EQ(status, 0) << shown;
  for (const std::string& want :
       {"  plain = yes *" + settings + ":2\n", "  printer = " + printer + " *" + settings + ":4\n",
        std::string("  seed = 9 *the command line\n"),
        std::string("  set-system-clock = no *default\n")}) {
    EXPECT_TRUE(std::regex_search(shown, std::regex(want))) << want << " in\n" << shown;
  }

  WriteBytes(settings, "# mine\nplain = yes\n\ncolour = pc\n");
  EXPECT_EQ(CommandOutput(run, &status),
            "numbrook: " + settings + ":4: unknown setting 'colour' (try --help)\n");
  EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace numbrook::acceptance

namespace numbrook::acceptance {
namespace {

// One practice sitting in lines: each problem answered right (wrong at the
// attempts listed, then typed as the hint says), each new fact typed as
// shown, until the run's end is told. The problems in order, each with
// whether it came shown with its answer.
std::vector<std::pair<Problem, bool>> PlainPractice(LineProgram& program,
                                                    const std::vector<int>& wrong_at) {
  static const std::regex shown("^New: ([0-9]+) ([-+x/]) ([0-9]+) is ([0-9]+|undef)\\. Type .*");
  std::vector<std::pair<Problem, bool>> problems;
  int attempt = 0;
  for (;;) {
    std::smatch m;
    const std::optional<std::string> line = program.WaitFor([](const std::string& l) {
      return IsProblem(l) || l.starts_with("New: ") || l.starts_with("Not yet. ") ||
             l.starts_with("Run ended.");
    });
    if (!line || line->starts_with("Run ended.")) return problems;
    ++attempt;
    if (line->starts_with("Not yet. ")) {
      program.Send(CorrectAnswer(problems.back().first));
    } else if (std::regex_match(*line, m, shown)) {
      problems.push_back({{std::stoi(m[1]), m[2].str()[0], std::stoi(m[3])}, true});
      program.Send(m[4].str());
    } else {
      const Problem p = *ProblemOf(*line);
      problems.push_back({p, false});
      const bool wrong = std::find(wrong_at.begin(), wrong_at.end(), attempt) != wrong_at.end();
      program.Send(wrong ? WrongAnswer(p) : CorrectAnswer(p));
    }
  }
}

// Two sittings of `numbrook practice` through a pipe: the first places 19
// of the 36 facts of 0 to 5 (one missed), prints its report and keeps its
// run; the second, chosen from that record, places the 17 others first,
// then shows the missed fact with its answer and asks it again.
TEST(PlainMode, PracticeSittingsChosenFromTheRecord) {
  TempDir dir;
  const std::string history = dir.File("history");
  ASSERT_EQ(mkdir(history.c_str(), 0700), 0);
  const std::string printer = dir.File("r.prn");
  LineProgram program(dir,
                      {"practice", "--plain", "--sound=silent", "--seed=12", "--printer=" + printer,
                       "--history=" + history},
                      /*on_pty=*/false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.WaitForStart("Quizzlewhumpster 2.2 Practice")) << program.transcript();
  ASSERT_TRUE(program.WaitForStart("To start, each of the 169 facts once."));
  ASSERT_TRUE(Converse(program, {{"Your name: ", "Maria"},
                                 {"Operation: multiplication, 3 of 4", ""},
                                 {"Facts with the numbers: 0 to 12, 3 of 3", "0 to 5"},
                                 {"Print grade report: yes, 2 of 2", ""},
                                 {"How many problems: 30", "20"}}))
      << program.transcript();
  EXPECT_NE(program.transcript().find("\nTo start, each of the 36 facts once.\n"),
            std::string::npos)
      << "the line told again when the range changes";
  const auto first = PlainPractice(program, {3});
  ASSERT_EQ(first.size(), 19u) << program.transcript();
  std::set<std::pair<int, int>> placed;
  for (const auto& [p, with_answer] : first) {
    EXPECT_FALSE(with_answer);
    EXPECT_TRUE(p.op == 'x' && p.first <= 5 && p.second <= 5) << ToText(p);
    placed.insert({p.first, p.second});
  }
  EXPECT_EQ(placed.size(), 19u);

  ASSERT_TRUE(program.WaitFor([](const std::string& l) {
    return l.starts_with("You know ") && l.ends_with(" of the 36 facts; 17 not asked yet.");
  })) << program.transcript();
  program.Send("ctrl-enter");  // the choices as they stand
  const auto second = PlainPractice(program, {});
  ASSERT_GE(second.size(), 19u) << program.transcript();
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(placed.count({second[i].first.first, second[i].first.second}), 0u)
        << ToText(second[i].first) << " placed again";
  }
  const Problem missed = first[2].first;
  EXPECT_TRUE(second[17].second && second[17].first == missed) << ToText(second[17].first);
  EXPECT_TRUE(!second[18].second && second[18].first == missed) << "then asked at once";

  ASSERT_TRUE(program.WaitForStart("Quizzlewhumpster 2.2 Practice")) << program.transcript();
  program.Send("ctrl-esc");
  EXPECT_EQ(program.WaitForExit(), 0) << program.transcript();
  EXPECT_EQ(program.transcript().find('\x1b'), std::string::npos) << "no escape sequences";
  const std::optional<std::string> report = ReadBytes(printer);
  ASSERT_TRUE(report.has_value()) << "nothing printed";
  EXPECT_NE(report->find("MARIA"), std::string::npos);
  EXPECT_NE(report->find("You were practicing 20 multiplication problems"), std::string::npos);
}

}  // namespace
}  // namespace numbrook::acceptance

namespace numbrook::acceptance {
namespace {

// `numbrook class ...` against the record; true when it ended with 0.
bool ClassCommand(const std::string& args, const std::string& history) {
  const std::string command =
      std::string(kNumbrookPath) + " class " + args + " '--history=" + history + "' >/dev/null";
  return std::system(command.c_str()) == 0;
}

// The class 5A, kim teaching ann, in the database school on `server`, made
// with the program's own class commands; "" when made, else what failed.
std::string MakeClassOfAnn(kit::PostgresServer& server) {
  if (!server.Psql("postgres", "CREATE DATABASE school")) return server.error();
  const std::string admin = server.Name("school", "postgres");
  if (!ClassCommand("init", admin)) return "numbrook class init failed";
  if (!ClassCommand("add 5A --teacher=kim ann", admin)) return "numbrook class add failed";
  return "";
}

// One whole run of 20, every answer right, by a pupil who keeps their runs
// in the class record; the program's transcript.
std::string RunOfTwenty(const TempDir& dir, const std::string& history) {
  LineProgram program(dir, {"--plain", "--sound=silent", "--seed=3", "--history=" + history},
                      /*on_pty=*/false);
  EXPECT_TRUE(program.started());
  EXPECT_TRUE(Converse(program, {{"Request and Do Math Problems, 1 of 2", ""},
                                 {"Your name: (empty)", "Ann"},
                                 {"Type of problem: multiplication, 3 of 5", "ctrl-enter"}}));
  EXPECT_EQ(PlainDrill(program, {}).size(), static_cast<std::size_t>(kHowMany))
      << program.transcript();
  EXPECT_TRUE(program.WaitForStart("Request and Do Math Problems, 1 of 2")) << program.transcript();
  program.Send("quit");
  EXPECT_EQ(program.WaitForExit(), 0) << program.transcript();
  return program.transcript();
}

TEST(PlainMode, ARunTheClassRecordCannotTakeIsKeptHereAndSentAtTheNextStart) {
  kit::PostgresServer server;
  if (server.missing()) GTEST_SKIP() << server.error();
  ASSERT_EQ(server.error(), "");
  ASSERT_EQ(MakeClassOfAnn(server), "");
  const std::string ann = server.Name("school", "ann");
  const std::string counts =
      "SELECT count(DISTINCT r.uuid) || ' ' || count(*) FROM numbrook.runs r"
      " JOIN numbrook.answers a ON a.run = r.uuid WHERE r.login = 'ann'";
  constexpr std::string_view kKeptHere = "kept here, sent later";

  TempDir dir;
  EXPECT_EQ(RunOfTwenty(dir, ann).find(kKeptHere), std::string::npos);
  EXPECT_EQ(server.Psql("school", counts), "1 20\n");

  ASSERT_TRUE(server.Stop()) << server.error();
  EXPECT_NE(RunOfTwenty(dir, ann).find(kKeptHere), std::string::npos) << "row 25 says so";
  ASSERT_TRUE(server.Start()) << server.error();
  EXPECT_EQ(server.Psql("school", counts), "1 20\n");

  // The next start sends it; the one after has nothing left to send.
  for (int start = 0; start < 2; ++start) {
    LineProgram program(dir, {"--plain", "--sound=silent", "--history=" + ann}, false);
    ASSERT_TRUE(program.WaitForStart("Request and Do Math Problems, 1 of 2"))
        << program.transcript();
    EXPECT_EQ(server.Psql("school", counts), "2 40\n") << "start " << start;
    program.Send("quit");
    EXPECT_EQ(program.WaitForExit(), 0);
  }
  // Each run at the real time it started, not when it was sent.
  EXPECT_EQ(server.Psql("school",
                        "SELECT count(DISTINCT started) FROM numbrook.runs"
                        " WHERE started BETWEEN now() - interval '10 minutes' AND now()"),
            "2\n");
}

// A pupil's practice follows their teacher's assignment from the class
// record: the screen opens on it, refuses another operation, and the
// sitting is the assigned facts and length, kept in the record.
TEST(PlainMode, PracticeFollowsTheTeachersAssignment) {
  kit::PostgresServer server;
  if (server.missing()) GTEST_SKIP() << server.error();
  ASSERT_EQ(server.error(), "");
  ASSERT_EQ(MakeClassOfAnn(server), "");
  ASSERT_TRUE(ClassCommand("assign 5A --operation=addition --facts=0-5 --problems=20",
                           server.Name("school", "kim")));

  TempDir dir;
  const std::string printer = dir.File("r.prn");
  LineProgram program(dir,
                      {"practice", "--plain", "--sound=silent", "--seed=4", "--printer=" + printer,
                       "--history=" + server.Name("school", "ann")},
                      /*on_pty=*/false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.WaitForStart("To start, each of the 36 facts once.")) << program.transcript();
  ASSERT_TRUE(Converse(
      program, {{"Your name: ", "Ann"}, {"Operation: addition, 1 of 4", "multiplication"}}));
  ASSERT_TRUE(SaysNext(program, {"SET BY YOUR TEACHER: ADDITION, 0 TO 5, 20 PROBLEMS",
                                 "Operation: addition, 1 of 4*"}));
  program.Send("");
  ASSERT_TRUE(Converse(program, {{"Facts with the numbers: 0 to 5, 1 of 3", ""},
                                 {"Print grade report: yes, 2 of 2", ""},
                                 {"How many problems: 20", ""}}))
      << program.transcript();
  const auto sitting = PlainPractice(program, {});
  ASSERT_EQ(sitting.size(), 20u) << program.transcript();
  for (const auto& [p, with_answer] : sitting) {
    EXPECT_TRUE(p.op == '+' && p.first <= 5 && p.second <= 5) << ToText(p);
  }
  ASSERT_TRUE(program.WaitForStart("Quizzlewhumpster 2.2 Practice")) << program.transcript();
  program.Send("ctrl-esc");
  EXPECT_EQ(program.WaitForExit(), 0) << program.transcript();
  EXPECT_EQ(program.transcript().find("ASSIGNMENT NOT READ"), std::string::npos);
  EXPECT_EQ(server.Psql("school",
                        "SELECT type || ' ' || series || ' ' || problems FROM numbrook.runs"
                        " WHERE login = 'ann'"),
            "practice +5 20\n");
  const std::optional<std::string> report = ReadBytes(printer);
  ASSERT_TRUE(report.has_value()) << "nothing printed";
  EXPECT_NE(report->find("You were practicing 20 addition problems"), std::string::npos);

  // A record that cannot be reached says so, and the pupil chooses.
  ASSERT_TRUE(server.Stop()) << server.error();
  LineProgram offline(dir,
                      {"practice", "--plain", "--sound=silent", "--printer=" + printer,
                       "--history=" + server.Name("school", "ann")},
                      /*on_pty=*/false);
  ASSERT_TRUE(offline.WaitForStart("ASSIGNMENT NOT READ: the class record: "))
      << offline.transcript();
  ASSERT_TRUE(Converse(offline, {{"Your name: ", "Ann"},
                                 {"Operation: multiplication, 3 of 4", "division"},
                                 {"Facts with the numbers: 0 to 12, 3 of 3", "ctrl-esc"}}))
      << offline.transcript();
  EXPECT_EQ(offline.WaitForExit(), 0) << offline.transcript();
}

// A pupil whose runs go to the class record: the second sitting is chosen
// from the first, read back from the server (the 17 facts not asked yet,
// then the one missed, shown with its answer), as from a folder. With the
// server gone, the opening screen says the record is this machine's only.
TEST(PlainMode, PracticeSittingsChosenFromTheClassRecord) {
  kit::PostgresServer server;
  if (server.missing()) GTEST_SKIP() << server.error();
  ASSERT_EQ(server.error(), "");
  ASSERT_EQ(MakeClassOfAnn(server), "");
  const std::string ann = server.Name("school", "ann");

  TempDir dir;
  LineProgram program(dir,
                      {"practice", "--plain", "--sound=silent", "--seed=12",
                       "--printer=" + dir.File("r.prn"), "--history=" + ann},
                      /*on_pty=*/false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.WaitForStart("To start, each of the 169 facts once."))
      << program.transcript();
  ASSERT_TRUE(Converse(program, {{"Your name: ", "Ann"},
                                 {"Operation: multiplication, 3 of 4", ""},
                                 {"Facts with the numbers: 0 to 12, 3 of 3", "0 to 5"},
                                 {"Print grade report: yes, 2 of 2", ""},
                                 {"How many problems: 30", "20"}}))
      << program.transcript();
  const auto first = PlainPractice(program, {3});
  ASSERT_EQ(first.size(), 19u) << program.transcript();
  std::set<std::pair<int, int>> placed;
  for (const auto& [p, with_answer] : first) placed.insert({p.first, p.second});

  ASSERT_TRUE(program.WaitFor([](const std::string& l) {
    return l.starts_with("You know ") && l.ends_with(" of the 36 facts; 17 not asked yet.");
  })) << program.transcript();
  program.Send("ctrl-enter");
  const auto second = PlainPractice(program, {});
  ASSERT_GE(second.size(), 19u) << program.transcript();
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(placed.count({second[i].first.first, second[i].first.second}), 0u)
        << ToText(second[i].first) << " placed again";
  }
  const Problem missed = first[2].first;
  EXPECT_TRUE(second[17].second && second[17].first == missed) << ToText(second[17].first);
  ASSERT_TRUE(program.WaitForStart("Quizzlewhumpster 2.2 Practice")) << program.transcript();
  program.Send("ctrl-esc");
  EXPECT_EQ(program.WaitForExit(), 0) << program.transcript();
  EXPECT_EQ(program.transcript().find("RECORD"), std::string::npos) << program.transcript();
  EXPECT_EQ(server.Psql("school", "SELECT count(*) FROM numbrook.runs WHERE type = 'practice'"),
            "2\n");

  ASSERT_TRUE(server.Stop()) << server.error();
  LineProgram offline(dir, {"practice", "--plain", "--sound=silent", "--history=" + ann},
                      /*on_pty=*/false);
  ASSERT_TRUE(offline.WaitForStart("RECORD OF THIS MACHINE ONLY: the class record: "))
      << offline.transcript();
  offline.Send("ctrl-esc");
  EXPECT_EQ(offline.WaitForExit(), 0) << offline.transcript();
}

}  // namespace
}  // namespace numbrook::acceptance
