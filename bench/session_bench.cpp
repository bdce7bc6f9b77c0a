// The real program seen from outside, on a pseudo-terminal of its own:
// how long it takes to show its main menu (against `arithmetic` from
// Debian's bsdgames showing its first problem), how many bytes one answer
// costs on the terminal, and how much memory a whole reporting run takes.
//
// The program is build/numbrook (beside this benchmark's folder), or the
// path in NUMBROOK_BIN; `arithmetic` is /usr/games/arithmetic, or the path
// in ARITHMETIC_BIN. Every run has a temporary directory of its own (the
// program keeps its answer log and its printer file there), an 80x25 pty,
// TERM=xterm-256color and LANG=C.UTF-8, and NUMBROOK_TEST_TITLE=1, so the
// program marks the end of every frame with a window title "frame N",
// written after the frame's last byte once it has read all input and is
// about to wait for a key. Title bytes are not counted as screen output.
//
// What is measured and how the figures are read is in bench/README.md.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/pty_session.h"

namespace numbrook {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr int kStartRuns = 200;
constexpr int kTimeoutMs = 5000;
constexpr int kRunProblems = 100;
constexpr int kWrongAt = 50;            // the attempt answered wrong once, for its own figure
constexpr const char* kCtrlX = "\x18";  // leaves the main menu at once

// Screen positions of the main menu and the work screen, counted from 1.
constexpr int kMenuQuitRow = 12;
constexpr int kMenuQuitColumn = 27;
constexpr int kMenuBottomRow = 24;
constexpr int kMenuLeft = 15;
constexpr int kMenuWidth = 49;
constexpr int kProblemRow = 17;
constexpr int kOperand1Column = 26;
constexpr int kOperatorColumn = 31;
constexpr int kOperand2Column = 33;
constexpr int kAnswerColumn = 41;
constexpr int kCountsRow = 12;
constexpr int kRightColumn = 39;
constexpr int kAttemptsColumn = 55;
constexpr int kWorkTitleRow = 4;

std::string Trimmed(std::string text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string EnvOr(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

std::string NumbrookPath() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return EnvOr("NUMBROOK_BIN", (self.parent_path().parent_path() / "numbrook").string());
}

std::string ArithmeticPath() { return EnvOr("ARITHMETIC_BIN", "/usr/games/arithmetic"); }

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "nbk_session_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<std::string> Environment(const std::string& home, bool frame_titles) {
  std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                                  "HOME=" + home};
  if (frame_titles) env.push_back("NUMBROOK_TEST_TITLE=1");
  return env;
}

std::vector<std::string> NumbrookArgs(const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {NumbrookPath(), "--sound=silent"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

bool MenuDrawn(const TerminalModel& screen) {
  const std::string bottom = screen.Text(kMenuBottomRow, kMenuLeft, kMenuWidth);
  std::string expected = "╚";
  for (int i = 0; i < kMenuWidth - 2; ++i) expected += "═";
  expected += "╝";
  return screen.Text(kMenuQuitRow, kMenuQuitColumn, 4) == "Quit" && bottom == expected &&
         screen.Row(10).find("Request and Do Math Problems") != std::string::npos;
}

bool ExitedCleanly(const PtyExit& exit) {
  return exit.error.empty() && WIFEXITED(exit.status) && WEXITSTATUS(exit.status) == 0;
}

// ---- start-up ----------------------------------------------------------------

// One start, timed from just before the fork to the read that brought what
// the program shows when it is ready; a blank error on success.
struct Start {
  std::string error;
  double ms = 0;
  double first_output_ms = 0;  // to the first byte of output
  double bytes = 0;            // screen bytes written (frame titles not counted)
};

Start Timed(const PtySession& session, std::string error) {
  Start start;
  start.error = std::move(error);
  if (!start.error.empty()) return start;
  start.ms = static_cast<double>(session.last_read_nanos() - session.start_nanos()) / 1e6;
  start.first_output_ms =
      static_cast<double>(session.first_read_nanos() - session.start_nanos()) / 1e6;
  start.bytes = static_cast<double>(session.screen_bytes());
  return start;
}

// numbrook in `dir` to the read that brought the menu's frame title: the
// whole menu has been written and the program waits for a key. Then Ctrl-X
// ends it, which must end it cleanly.
Start StartNumbrook(const std::string& dir) {
  PtySession session(kRows, kColumns);
  std::string error = session.Start(NumbrookArgs(), Environment(dir, true), dir);
  if (error.empty())
    error = session.ReadUntil([&] { return session.model().titles() > 0; }, kTimeoutMs);
  if (error.empty() && !MenuDrawn(session.model())) error = "the first frame is not the menu";
  Start start = Timed(session, error);
  if (!start.error.empty()) return start;
  session.Send(kCtrlX);
  if (!ExitedCleanly(session.Finish(kTimeoutMs))) {
    start.error = "the program did not end cleanly on Ctrl-X";
  }
  return start;
}

// `numbrook --version` to the end of its output (its last line names the
// help file): everything before main's first decision (loading, static
// set-up, reading the options) and nothing after.
Start StartNumbrookVersion(const std::string& dir) {
  PtySession session(kRows, kColumns);
  std::string error = session.Start({NumbrookPath(), "--version"}, Environment(dir, false), dir);
  if (error.empty()) {
    error = session.ReadUntil(
        [&] { return session.model().Row(2).find("NUMBROOK.HLP") != std::string::npos; },
        kTimeoutMs);
  }
  Start start = Timed(session, error);
  session.Finish(kTimeoutMs);
  return start;
}

// arithmetic to the read that brought its first problem up to its " = "
// (it then reads the answer); end of input then ends it.
Start StartArithmetic(const std::string& dir) {
  if (access(ArithmeticPath().c_str(), X_OK) != 0) {
    return {.error = "arithmetic not found: install bsdgames (bench/run does)"};
  }
  PtySession session(kRows, kColumns);
  std::string error = session.Start({ArithmeticPath()}, Environment(dir, false), dir);
  if (error.empty()) {
    error = session.ReadUntil(
        [&] {
          const std::string row = session.model().Row(1);
          const auto equals = row.find(" = ");
          return equals != std::string::npos && equals > 0;
        },
        kTimeoutMs);
  }
  Start start = Timed(session, error);
  session.Send("\x04");  // end of input: it prints its score and ends
  session.Finish(kTimeoutMs);
  return start;
}

// A directory whose answer log a first start has already created.
void CreateLog(const std::string& dir) {
  PtySession first(kRows, kColumns);
  first.Start(NumbrookArgs(), Environment(dir, true), dir);
  first.ReadUntil([&] { return first.model().titles() > 0; }, kTimeoutMs);
  first.Send(kCtrlX);
  first.Finish(kTimeoutMs);
}

// What start 0 to 2 of the pairs below is.
Start StartVariant(int variant, const std::string& shared) {
  if (variant == 1) {
    TempDir own;
    return StartNumbrook(own.path());
  }
  if (variant == 2) return StartNumbrookVersion(shared);
  return StartNumbrook(shared);
}

void Record(benchmark::State& state, const Start& start) {
  state.SetIterationTime(start.ms / 1e3);
  state.counters["first_output_ms"] = start.first_output_ms;
  state.counters["bytes"] = start.bytes;
}

// Each start on its own, 200 times over, for its spread (min, p90, max)
// and its first byte of output; the comparison is the pairs below.
void BM_StartUp_Numbrook(benchmark::State& state) {
  TempDir shared;
  if (state.range(0) == 0) CreateLog(shared.path());
  for (auto _ : state) {
    const Start start = StartVariant(static_cast<int>(state.range(0)), shared.path());
    if (!start.error.empty()) {
      state.SkipWithError(start.error.c_str());
      break;
    }
    Record(state, start);
  }
}

void BM_StartUp_NumbrookVersion(benchmark::State& state) {
  TempDir dir;
  for (auto _ : state) {
    const Start start = StartNumbrookVersion(dir.path());
    if (!start.error.empty()) {
      state.SkipWithError(start.error.c_str());
      break;
    }
    Record(state, start);
  }
}

void BM_StartUp_Arithmetic(benchmark::State& state) {
  TempDir dir;
  for (auto _ : state) {
    const Start start = StartArithmetic(dir.path());
    if (!start.error.empty()) {
      state.SkipWithError(start.error.c_str());
      break;
    }
    Record(state, start);
  }
}

// An empty program beside this benchmark, linked with none, some or all of
// numbrook's shared libraries: from just before the fork to its one line.
void BM_StartUp_EmptyProgram(benchmark::State& state) {
  static const char* const kNames[] = {"empty_cxx", "empty_term_sound", "empty_all_libraries"};
  std::error_code ignored;
  const fs::path self = fs::read_symlink("/proc/self/exe", ignored);
  const std::string program = (self.parent_path() / kNames[state.range(0)]).string();
  if (access(program.c_str(), X_OK) != 0) {
    state.SkipWithError(("not built: " + program).c_str());
    return;
  }
  TempDir dir;
  for (auto _ : state) {
    PtySession session(kRows, kColumns);
    std::string error = session.Start({program}, Environment(dir.path(), false), dir.path());
    if (error.empty()) {
      error = session.ReadUntil(
          [&] { return session.model().Row(1).find("loaded") != std::string::npos; }, kTimeoutMs);
    }
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    Record(state, Timed(session, ""));
    session.Finish(kTimeoutMs);
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// numbrook against arithmetic in interleaved pairs: one numbrook start,
// then one arithmetic start, 200 times (A B A B ...), so both see the same
// machine at the same moment. The figures are the medians of the per-pair
// ratio and of the per-pair difference in ms, and each side's median.
// start 0: the log already there; 1: an empty directory (it creates the
// log); 2: `numbrook --version`.
void BM_StartUp_Pairs(benchmark::State& state) {
  const int variant = static_cast<int>(state.range(0));
  TempDir shared;
  if (variant == 0) CreateLog(shared.path());
  TempDir arithmetic_dir;
  for (auto _ : state) {
    std::vector<double> numbrook, arithmetic, ratio, difference;
    for (int i = 0; i < kStartRuns; ++i) {
      const Start a = StartVariant(variant, shared.path());
      const Start b = StartArithmetic(arithmetic_dir.path());
      const std::string& error = a.error.empty() ? b.error : a.error;
      if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
      }
      numbrook.push_back(a.ms);
      arithmetic.push_back(b.ms);
      ratio.push_back(a.ms / b.ms);
      difference.push_back(a.ms - b.ms);
    }
    state.counters["pairs"] = kStartRuns;
    state.counters["numbrook_ms"] = Median(numbrook);
    state.counters["arithmetic_ms"] = Median(arithmetic);
    state.counters["ratio"] = Median(ratio);
    state.counters["difference_ms"] = Median(difference);
  }
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }
double Percentile90(const std::vector<double>& v) {
  std::vector<double> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  return sorted[static_cast<std::size_t>(0.9 * static_cast<double>(sorted.size() - 1))];
}

void StartUpRuns(benchmark::internal::Benchmark* b) {
  b->Iterations(1)
      ->Repetitions(kStartRuns)
      ->UseManualTime()
      ->ReportAggregatesOnly()
      ->ComputeStatistics("min", Min)
      ->ComputeStatistics("p90", Percentile90)
      ->ComputeStatistics("max", Max)
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_StartUp_Pairs)
    ->ArgName("start")
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_StartUp_Numbrook)->ArgName("fresh_directory")->Arg(0)->Arg(1)->Apply(StartUpRuns);
BENCHMARK(BM_StartUp_NumbrookVersion)->Apply(StartUpRuns);
BENCHMARK(BM_StartUp_Arithmetic)->Apply(StartUpRuns);
// 0: the shared C++ runtime only; 1: and ncursesw and ALSA; 2: and cairo, as
// numbrook started before it loaded cairo only for a PDF.
BENCHMARK(BM_StartUp_EmptyProgram)->ArgName("libraries")->DenseRange(0, 2)->Apply(StartUpRuns);

// ---- a whole reporting run -------------------------------------------------

struct RunDriver {
  PtySession session{kRows, kColumns};
  std::string error;

  // Sends `keys` and reads until a frame title newer than every one before
  // has arrived, and `shows` holds.
  void SendAndSettle(std::string_view keys, const std::function<bool()>& shows) {
    if (!error.empty()) return;
    const long before = session.model().titles();
    error = session.Send(keys);
    if (error.empty()) {
      error = session.ReadUntil([&] { return session.model().titles() > before && shows(); },
                                kTimeoutMs);
    }
  }

  std::string Cell(int row, int column, int length) const {
    return Trimmed(session.model().Text(row, column, length));
  }
  std::string Attempts() const { return Cell(kCountsRow, kAttemptsColumn, 3); }
  std::string RightCount() const { return Cell(kCountsRow, kRightColumn, 3); }
  bool OnWorkScreen() const {
    return session.model().Row(kWorkTitleRow).find("at Work") != std::string::npos;
  }

  // The answer to the problem on the screen, or "" when none can be read.
  std::string Answer() const {
    const std::string a = Cell(kProblemRow, kOperand1Column, 3);
    const std::string op = Cell(kProblemRow, kOperatorColumn, 1);
    const std::string b = Cell(kProblemRow, kOperand2Column, 3);
    if (a.empty() || b.empty() || a.find_first_not_of("0123456789") != std::string::npos ||
        b.find_first_not_of("0123456789") != std::string::npos) {
      return "";
    }
    const int x = std::stoi(a);
    const int y = std::stoi(b);
    if (op == "x") return std::to_string(x * y);
    if (op == "+") return std::to_string(x + y);
    return "";
  }
};

// A 100-problem run of multiplication on all series with a report, driven
// like a pupil: every problem is read off the screen and answered right,
// except attempt 50, answered wrong once first. Counted for each answer:
// the screen bytes the program writes from the Enter that ends it to the
// frame title after the next problem (the answer's digits are typed and
// drawn before, and not counted). The run ends with the report printed to
// the printer file (with pdf:1, a PDF) and the main menu back; the child's
// peak resident size comes from wait4.
void BM_ReportingRun(benchmark::State& state) {
  const bool pdf = state.range(0) != 0;
  const std::string printed = pdf ? "report.pdf" : "NUMBROOK.PRN";
  for (auto _ : state) {
    TempDir dir;
    RunDriver run;
    std::vector<std::string> extra = {"--seed=7"};
    if (pdf) extra.push_back("--printer=pdf:" + printed);
    run.error = run.session.Start(NumbrookArgs(extra), Environment(dir.path(), true), dir.path());
    if (run.error.empty()) {
      run.error = run.session.ReadUntil(
          [&] { return run.session.model().titles() > 0 && MenuDrawn(run.session.model()); },
          kTimeoutMs);
    }
    // Main menu item 1; name; multiplication; all series; report yes; 100
    // problems; time and date as shown.
    run.SendAndSettle("\r", [&] { return !MenuDrawn(run.session.model()); });
    run.SendAndSettle("Ann\rm\ra\ry\r100\r\r\r", [&] { return run.OnWorkScreen(); });
    std::vector<double> right_cycles;
    double wrong_cycle = 0;
    for (int attempt = 1; attempt <= kRunProblems && run.error.empty(); ++attempt) {
      std::string answer = run.Answer();
      if (answer.empty()) {
        run.error = "no problem on the screen at attempt " + std::to_string(attempt);
        break;
      }
      const bool wrong = attempt == kWrongAt;
      if (wrong) answer = std::to_string(std::stoi(answer) + 1);
      run.SendAndSettle(answer, [&] { return run.Cell(kProblemRow, kAnswerColumn, 5) == answer; });
      const std::int64_t before = run.session.screen_bytes();
      if (attempt == kRunProblems) {
        // The run's last answer: the report, then the main menu.
        run.SendAndSettle("\r", [&] { return MenuDrawn(run.session.model()); });
        break;
      }
      const std::string next = std::to_string(attempt);
      const std::string right = std::to_string(attempt >= kWrongAt ? attempt - 1 : attempt);
      run.SendAndSettle("\r", [&] { return run.Attempts() == next && run.RightCount() == right; });
      const double bytes = static_cast<double>(run.session.screen_bytes() - before);
      if (wrong) {
        wrong_cycle = bytes;  // the same problem stays for the next attempt
      } else {
        right_cycles.push_back(bytes);
      }
    }
    // Where the resident pages are, back at the menu after the report.
    const long high_water = run.session.StatusKiB("VmHWM");
    const long anonymous = run.session.StatusKiB("RssAnon");
    const long file_backed = run.session.StatusKiB("RssFile");
    if (run.error.empty()) run.session.Send(kCtrlX);
    const PtyExit exit = run.session.Finish(kTimeoutMs);
    if (run.error.empty() && !ExitedCleanly(exit)) run.error = "the program did not end cleanly";
    std::error_code ignored;
    if (run.error.empty() && fs::file_size(fs::path(dir.path()) / printed, ignored) == 0) {
      run.error = "no report was printed";
    }
    if (!run.error.empty()) {
      state.SkipWithError(run.error.c_str());
      break;
    }
    std::sort(right_cycles.begin(), right_cycles.end());
    state.counters["right_cycles"] = static_cast<double>(right_cycles.size());
    state.counters["right_bytes_min"] = right_cycles.front();
    state.counters["right_bytes_median"] = right_cycles[right_cycles.size() / 2];
    state.counters["right_bytes_max"] = right_cycles.back();
    state.counters["wrong_bytes"] = wrong_cycle;
    state.counters["maxrss_KiB"] = static_cast<double>(exit.usage.ru_maxrss);
    state.counters["hwm_KiB"] = static_cast<double>(high_water);
    state.counters["anon_KiB"] = static_cast<double>(anonymous);
    state.counters["file_KiB"] = static_cast<double>(file_backed);
  }
}

BENCHMARK(BM_ReportingRun)->ArgName("pdf")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// ---- side by side --------------------------------------------------------------

// The console report, and at its end the start-up pairs in a sentence each.
class PairsReporter : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal, as the library's own reporter does.
  PairsReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_name.function_name == "BM_StartUp_Pairs" && !run.error_occurred) {
        pairs_.push_back(run);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    static const char* const kWhat[] = {"menu, log present", "menu, empty directory", "--version"};
    for (const Run& run : pairs_) {
      auto counter = [&](const char* name) { return run.counters.at(name).value; };
      const int variant = run.run_name.args.back() - '0';
      std::printf(
          "start-up, %d pairs, numbrook %s against arithmetic: median ratio %.2fx, median "
          "difference %.2f ms (medians %.2f ms and %.2f ms)\n",
          static_cast<int>(counter("pairs")), variant >= 0 && variant <= 2 ? kWhat[variant] : "?",
          counter("ratio"), counter("difference_ms"), counter("numbrook_ms"),
          counter("arithmetic_ms"));
    }
  }

 private:
  std::vector<Run> pairs_;
};

}  // namespace
}  // namespace numbrook

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  numbrook::PairsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
