// The history: writing one run, and the teacher's `numbrook history
// --facts` over a class folder of 30 pupils with a year of daily runs
// (30 x 365 runs of 92 answers, 1,007,400 answers).
//
//   ./build/bench/history_bench                 scratch in /tmp/nbk_history_XXXXXX
//   NBK_BENCH_DIR=/some/disk ./build/bench/history_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "history/store.h"
#include "teacher/command.h"

namespace numbrook {
namespace {

namespace fs = std::filesystem;

constexpr int kPupils = 30;
constexpr int kDays = 365;
constexpr int kAnswersPerRun = 92;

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

// The class folder, written once: each pupil's file made by WriteRun, the
// rest of the year inserted in one transaction per pupil (the same rows
// WriteRun would write, only faster to make).
std::string ClassFolder() {
  static const std::string folder = [] {
    const std::string dir = Scratch() + "/class";
    fs::create_directories(dir);
    std::mt19937 random(7);
    for (int p = 0; p < kPupils; ++p) {
      const std::string login = "pupil" + std::to_string(p);
      if (!WriteRun(dir, MakeRun(login, 0, random, kAnswersPerRun)).ok()) std::abort();
      sqlite3* db = nullptr;
      sqlite3_open(HistoryFile(dir, login).c_str(), &db);
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      sqlite3_stmt* r = nullptr;
      sqlite3_stmt* a = nullptr;
      sqlite3_prepare_v2(db,
                         "INSERT INTO runs(login, pupil, started, started_utc, type, series,"
                         " problems, attempts, right, elapsed) VALUES(?,?,?,?,?,?,?,?,?,?)",
                         -1, &r, nullptr);
      sqlite3_prepare_v2(db, "INSERT INTO answers VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &a, nullptr);
      for (int day = 1; day < kDays; ++day) {
        const KeptRun run = MakeRun(login, day, random, kAnswersPerRun);
        sqlite3_reset(r);
        sqlite3_bind_text(r, 1, run.login.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(r, 2, run.pupil.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(r, 3, run.started.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(r, 4, run.started_utc.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(r, 5, run.type.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(r, 6, run.series.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(r, 7, run.problems);
        sqlite3_bind_int(r, 8, run.attempts);
        sqlite3_bind_int(r, 9, run.right);
        sqlite3_bind_int(r, 10, run.elapsed);
        sqlite3_step(r);
        const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
        for (const KeptAnswer& x : run.answers) {
          sqlite3_reset(a);
          sqlite3_bind_int64(a, 1, id);
          sqlite3_bind_int(a, 2, x.attempt);
          sqlite3_bind_int(a, 3, x.first);
          sqlite3_bind_text(a, 4, x.op.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_int(a, 5, x.second);
          sqlite3_bind_text(a, 6, x.answer.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_text(a, 7, x.correct.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_int(a, 8, x.right);
          sqlite3_bind_int64(a, 9, x.ms);
          sqlite3_bind_int(a, 10, x.after_hint);
          sqlite3_step(a);
        }
      }
      sqlite3_finalize(r);
      sqlite3_finalize(a);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close(db);
    }
    return dir;
  }();
  return folder;
}

// The command's work in the process: every file read, every pupil's
// grids and the class's, the class's page as text.
void BM_FactsOfTheClass(benchmark::State& state) {
  HistoryQuery query;
  query.folder = ClassFolder();
  query.facts = true;
  for (auto _ : state) {
    std::vector<std::string> problems;
    std::vector<FactsPage> pages = FactsPages(query, &problems);
    std::string text = FactsText(pages.back(), true);
    benchmark::DoNotOptimize(text);
    if (pages.size() != kPupils + 1 || !problems.empty())
      state.SkipWithError("not every pupil read");
  }
  state.counters["answers"] = static_cast<double>(kPupils) * kDays * kAnswersPerRun;
}
BENCHMARK(BM_FactsOfTheClass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The real program, as the teacher types it: start, read, print, exit.
void BM_NumbrookHistoryFacts(benchmark::State& state) {
  const std::string command =
      std::string(NUMBROOK_BINARY) + " history --history=" + ClassFolder() + " --facts > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("numbrook history failed");
  }
}
BENCHMARK(BM_NumbrookHistoryFacts)->Unit(benchmark::kMillisecond)->UseRealTime();

// The runs table and the answers CSV of the whole class, for scale.
void BM_NumbrookHistoryAnswersCsv(benchmark::State& state) {
  const std::string command = std::string(NUMBROOK_BINARY) + " history --history=" + ClassFolder() +
                              " --answers --csv > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("numbrook history failed");
  }
}
BENCHMARK(BM_NumbrookHistoryAnswersCsv)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace numbrook

BENCHMARK_MAIN();
