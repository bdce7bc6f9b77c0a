// The history: writing one run (its time, and its spread on a quiet and on
// a busy disk), and the teacher's `numbrook history` over classes of 1 to
// 1,000 pupils (time and peak memory), and over a class of 30 pupils with
// a year of daily runs (30 x 365 runs of 92 answers, 1,007,400 answers).
//
//   ./build/bench/history_bench                 scratch in /tmp/nbk_history_XXXXXX
//   NBK_BENCH_DIR=/some/disk ./build/bench/history_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/child_run.h"
#include "bench/history_file.h"
#include "history/folder_record.h"
#include "history/store.h"
#include "teacher/command.h"

namespace numbrook {
namespace {

namespace fs = std::filesystem;

constexpr int kPupils = 30;
constexpr int kDays = 365;
constexpr int kAnswersPerRun = 92;
constexpr int kTermDays = 60;  // each pupil of the classes of 1 to 1,000

std::string Scratch() {
  static const std::string dir = [] {
    const char* base = std::getenv("NBK_BENCH_DIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/nbk_history_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] { fs::remove_all(Scratch()); });
    return pattern;
  }();
  return dir;
}

KeptRun MakeRun(const std::string& login, int day, std::mt19937& random, int answers) {
  KeptRun run;
  run.login = login;
  run.pupil = login;
  char started[32];
  std::snprintf(started, sizeof started, "2026-%02d-%02dT09:%02d:00", 1 + day / 31 % 12,
                1 + day % 28, day % 60);
  run.started = started;
  run.started_utc = std::string(started) + "Z";
  run.type = "assorted";
  run.series = "all";
  run.problems = answers;
  run.attempts = answers;
  run.elapsed = answers * 250;
  std::uniform_int_distribution<int> operand(0, 12);
  std::uniform_int_distribution<int> op(0, 3);
  std::uniform_int_distribution<int> ms(600, 6000);
  bool hint = false;
  for (int i = 1; i <= answers; ++i) {
    const bool right = random() % 5 != 0;
    run.right += right;
    run.answers.push_back({i, operand(random), std::string(1, "+-x/"[op(random)]), operand(random),
                           "42", "42", right, hint, ms(random)});
    hint = !right;
  }
  return run;
}

// One run of 20 answers, and one of 100, into a pupil's file that grows.
void BM_WriteOneRun(benchmark::State& state) {
  const std::string folder = Scratch() + "/write-" + std::to_string(state.range(0));
  fs::create_directories(folder);
  std::mt19937 random(1);
  const KeptRun run = MakeRun("pupil", 1, random, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (!WriteRun(folder, run).ok()) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_WriteOneRun)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writes `dd` keeps the disk busy with while it runs: direct writes of 1 MiB
// blocks, past the page cache, over and over.
pid_t BusyDisk(const std::string& folder) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string of = "of=" + folder + "/busy";
    for (;;) {
      const pid_t dd = ::fork();
      if (dd == 0) {
        ::execlp("dd", "dd", "if=/dev/zero", of.c_str(), "bs=1M", "count=512", "oflag=direct",
                 "status=none", nullptr);
        ::_exit(127);
      }
      int status = 0;
      ::waitpid(dd, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ::_exit(1);
    }
  }
  return pid;
}

// The spread of one write: 300 runs of 20 answers written one by one, each
// timed, on a quiet disk (0) and while dd writes past the cache (1).
void BM_WriteRunSpread(benchmark::State& state) {
  const bool busy = state.range(0) == 1;
  const std::string folder = Scratch() + (busy ? "/spread-busy" : "/spread-quiet");
  fs::create_directories(folder);
  std::mt19937 random(3);
  KeptRun run = MakeRun("pupil", 1, random, 20);
  const pid_t dd = busy ? BusyDisk(folder) : 0;
  std::vector<double> ms;
  for (auto _ : state) {
    for (int i = 0; i < 300; ++i) {
      run.id = "00000000-0000-4000-8000-" + std::to_string(100000000000LL + ms.size());
      const auto start = std::chrono::steady_clock::now();
      if (!WriteRun(folder, run).ok()) state.SkipWithError("write failed");
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
  }
  if (dd != 0) {
    ::kill(dd, SIGKILL);
    ::waitpid(dd, nullptr, 0);
    fs::remove(folder + "/busy");
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
  state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_WriteRunSpread)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A class folder of `pupils`, each with `days` daily runs, made once.
const std::string& ClassFolder(int pupils, int days) {
  static std::map<std::pair<int, int>, std::string> folders;
  std::string& folder = folders[{pupils, days}];
  if (folder.empty()) {
    folder = Scratch() + "/class-" + std::to_string(pupils) + "x" + std::to_string(days);
    fs::create_directories(folder);
    std::mt19937 random(7);
    for (int p = 0; p < pupils; ++p) {
      char login[16];
      std::snprintf(login, sizeof login, "pupil%04d", p);
      if (!bench::FillHistoryFile(folder, login, days, [&](int day) {
            return MakeRun(login, day, random, kAnswersPerRun);
          })) {
        std::abort();
      }
    }
  }
  return folder;
}

// Runs `argv` with its output into /dev/null; its peak memory (max RSS) in
// MiB, or -1 when it failed.
double RunForPeak(const std::vector<std::string>& args) {
  const bench::ChildRun run = bench::RunChild(args, "/dev/null");
  return run.ok ? run.peak_mib : -1;
}

// The teacher's command over classes of 1 to 1,000 pupils of a term each
// (60 daily runs of 92 answers), the whole process: its time and its peak
// memory. 0: --answers --csv, 1: --facts.
void BM_ClassOf(benchmark::State& state) {
  const int pupils = static_cast<int>(state.range(1));
  const std::string view = state.range(0) == 0 ? "--answers" : "--facts";
  const std::string& folder = ClassFolder(pupils, kTermDays);
  double peak = 0;
  for (auto _ : state) {
    const double rss = RunForPeak({CLASS_READER, folder, view});
    if (rss < 0) state.SkipWithError("the command failed");
    peak = std::max(peak, rss);
  }
  const double answers = static_cast<double>(pupils) * kTermDays * kAnswersPerRun;
  state.counters["peak_MiB"] = peak;
  state.counters["answers"] = answers;
  state.counters["pupils"] = pupils;
}
BENCHMARK(BM_ClassOf)
    ->ArgsProduct({{0, 1}, {1, 30, 100, 1000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The command's work in the process: every file read, every pupil's
// grids and the class's, the class's page as text.
void BM_FactsOfTheClass(benchmark::State& state) {
  TEST_SetLoginOwner([](const std::string&) { return ::geteuid(); });
  HistoryQuery query;
  query.folder = ClassFolder(kPupils, kDays);
  query.facts = true;
  FolderRecord record(query.folder);
  for (auto _ : state) {
    std::vector<std::string> problems;
    std::vector<FactsPage> pages = FactsPages(query, record, &problems);
    std::string text = FactsText(pages.back(), true);
    benchmark::DoNotOptimize(text);
    if (pages.size() != kPupils + 1 || !problems.empty())
      state.SkipWithError("not every pupil read");
  }
  state.counters["answers"] = static_cast<double>(kPupils) * kDays * kAnswersPerRun;
  TEST_SetLoginOwner({});
}
BENCHMARK(BM_FactsOfTheClass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The real program over the runner's own file of a year: start, read,
// print, exit. 0: --facts, 1: --answers --csv.
void BM_NumbrookHistoryOfAYear(benchmark::State& state) {
  static const std::string folder = [] {
    const std::string dir = Scratch() + "/own";
    fs::create_directories(dir);
    std::mt19937 random(11);
    const std::string login = LoginName();
    if (!bench::FillHistoryFile(dir, login, kDays, [&](int day) {
          return MakeRun(login, day, random, kAnswersPerRun);
        })) {
      std::abort();
    }
    return dir;
  }();
  std::vector<std::string> args = {NUMBROOK_BINARY, "history", "--history=" + folder};
  if (state.range(0) == 0) {
    args.push_back("--facts");
  } else {
    args.insert(args.end(), {"--answers", "--csv"});
  }
  double peak = 0;
  for (auto _ : state) {
    const double rss = RunForPeak(args);
    if (rss < 0) state.SkipWithError("numbrook history failed");
    peak = std::max(peak, rss);
  }
  state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_NumbrookHistoryOfAYear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace numbrook

BENCHMARK_MAIN();
