// A whole school on one server: N real numbrook programs at once, each on
// a pseudo-terminal of its own with a home and working folder of its own,
// each driven by a scripted pupil (bench/school_pupil.h) from one loop, to
// the end of a run that is kept in the pupil's history.
//
//   school [--pupils=N] [--ramp=SECONDS] [--seed=N] [--timeout=SECONDS] [--dir=PATH] [--keep]
//   school --find-limit [--from=N] [--step=N] [--max=N] ...
//
// Measured: the time from each key written to the read that brought the
// screen showing its effect (p50, p99, max, over every key of every pupil),
// the start to the main menu, the proportional set size of each program
// (/proc/PID/smaps_rollup, half-way through its drill and back at the menu
// once its run is kept) and their sum, the CPU time of the programs (wait4)
// and of this benchmark, and every answer typed checked against the
// pupil's history file: lost or misjudged answers must be none.
// --find-limit runs N = from, from + step, ... until the key p99 passes
// the goal (or answers are lost, or a pupil fails), then halves the step
// between the last N that passed and the first that did not.
//
// Run it on the cores it is to be measured on (taskset -c 11,12 school):
// the programs and this loop share them. Every run ends by itself within
// its timeout; its programs are killed and its folder removed however it
// ends (--keep leaves the folder). What the figures mean is in
// bench/README.md.

#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <queue>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/school_pupil.h"
#include "services/audio/tone_plan.h"

namespace numbrook {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kStuckNanos = 20000 * kMs;  // a key whose effect never shows
constexpr double kKeyGoalMs = 16.0;
constexpr long kPssGoalKiB = 2048;

volatile sig_atomic_t g_interrupted = 0;
void OnSignal(int) { g_interrupted = 1; }

struct Options {
  int pupils = 500;
  bool find_limit = false;
  int from = 100;
  int step = 100;
  int max = 2000;
  std::uint32_t seed = 1;
  int timeout_s = 240;
  double ramp_s = 0;  // the starts spread evenly over this time
  bool keep = false;
  std::string dir;
};

// The answer's tones as CHECKANS plays them: frequency, hundredths.
constexpr int kRightTones[][2] = {{440, 10}, {880, 10}, {1760, 20}};
constexpr int kWrongTones[][2] = {
    {2000, 1}, {110, 7}, {9000, 2}, {109, 7}, {2000, 3}, {108, 7},
    {9000, 2}, {107, 7}, {2000, 1}, {106, 7}, {9000, 1}, {105, 7},
    {2000, 2}, {100, 7}, {2000, 2}, {100, 7}, {2000, 1},
};

template <std::size_t N>
std::int64_t Planned(const int (&tones)[N][2]) {
  double seconds = 0;
  for (const auto& tone : tones) seconds += PlanTone(tone[0], tone[1]).seconds;
  return static_cast<std::int64_t>(seconds * 1e9);
}

std::string NumbrookPath() {
  const char* bin = std::getenv("NUMBROOK_BIN");
  if (bin != nullptr && *bin != '\0') return bin;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return (self.parent_path().parent_path() / "numbrook").string();
}

// A scratch folder, removed with everything in it unless kept.
class Scratch {
 public:
  Scratch(const std::string& parent, bool keep) : keep_(keep) {
    std::string pattern = (fs::path(parent) / "nbk_school_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty() && !keep_) fs::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool keep_;
};

const char* const kNames[] = {"Ann",   "Ben",  "Chloe", "Dev",   "Emma", "Finn",  "Grace",
                              "Hugo",  "Isla", "Jack",  "Kira",  "Leo",  "Maria", "Noah",
                              "Olive", "Pia",  "Quinn", "Rosa",  "Sam",  "Tara",  "Umar",
                              "Vera",  "Will", "Xena",  "Yusuf", "Zoe"};

PupilChoices Choose(int index, std::mt19937* random) {
  auto pick = [&](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(*random);
  };
  PupilChoices c;
  // No blank in a name: typing one changes no cell, so it could not be timed.
  c.name = std::string(kNames[static_cast<std::size_t>(index) % std::size(kNames)]) +
           std::to_string(index + 1);
  c.type = pick(0, static_cast<int>(ProblemTypes().size()) - 1);
  c.series = pick(0, static_cast<int>(SeriesItems().size()) - 1);
  c.report = pick(0, 9) == 0;
  c.problems = pick(0, 9) < 7 ? 20 : pick(21, 25);
  return c;
}

struct Percentiles {
  std::size_t count = 0;
  double p50_ms = 0, p99_ms = 0, max_ms = 0;
};

// Nearest rank.
Percentiles Of(std::vector<std::int64_t> v) {
  Percentiles p;
  p.count = v.size();
  if (v.empty()) return p;
  std::sort(v.begin(), v.end());
  auto rank = [&](double q) {
    const auto r = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
    return static_cast<double>(v[std::max<std::size_t>(r, 1) - 1]) / 1e6;
  };
  p.p50_ms = rank(0.50);
  p.p99_ms = rank(0.99);
  p.max_ms = static_cast<double>(v.back()) / 1e6;
  return p;
}

struct SchoolRun {
  int pupils = 0;
  int failed = 0;
  std::string first_failure;  // with the screen the pupil saw
  Percentiles keys;
  Percentiles settled;  // the keys written once every program had drawn its menu
  Percentiles by_kind[kTimedKinds];
  Percentiles start;
  std::vector<long> drill_pss, menu_pss;  // KiB, one per program sampled
  MemorySample menu_largest;              // the largest back at the menu
  long drill_pss_total = 0;
  long anon_median = 0, file_median = 0;  // KiB, at the drill sample
  double program_cpu_s = 0, bench_cpu_s = 0, wall_s = 0;
  int cores = 0;
  int answers = 0, lost = 0, misjudged = 0;
  std::string first_loss;
  std::string load_before, load_after;  // the machine's load average around the run
  double others_cpu_s = 0;              // what other processes ran on the same cores

  bool Passed() const {
    return failed == 0 && lost == 0 && misjudged == 0 && keys.p99_ms < kKeyGoalMs;
  }
};

double Seconds(const struct timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// One statement's rows, as text, read from a history file.
std::vector<std::vector<std::string>> Rows(sqlite3* db, const char* sql, std::string* error) {
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    return rows;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* text = sqlite3_column_text(stmt, i);
      row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  return rows;
}

// Every answer the pupil typed against its history: the one run, each
// attempt's problem and answer, and its judgement. Counts into *run.
void CheckHistory(const std::string& data_home, const Pupil& pupil, SchoolRun* run) {
  const std::vector<TypedAnswer>& typed = pupil.answers();
  run->answers += static_cast<int>(typed.size());
  auto lose = [&](int count, const std::string& why) {
    run->lost += count;
    if (run->first_loss.empty()) run->first_loss = pupil.choices().name + ": " + why;
  };
  std::vector<fs::path> files;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(fs::path(data_home) / "numbrook", ignored)) {
    if (entry.path().extension() == ".sqlite") files.push_back(entry.path());
  }
  if (files.size() != 1) {
    lose(static_cast<int>(typed.size()), std::to_string(files.size()) + " history files");
    return;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(files[0].c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    lose(static_cast<int>(typed.size()), "the history does not open");
    sqlite3_close(db);
    return;
  }
  std::string error;
  const auto runs = Rows(db, "SELECT pupil, attempts FROM runs", &error);
  const auto rows = Rows(db,
                         "SELECT attempt, first, operator, second, answer, right FROM answers "
                         "ORDER BY attempt",
                         &error);
  sqlite3_close(db);
  if (!error.empty() || runs.size() != 1 || runs[0][0] != pupil.choices().name ||
      runs[0][1] != std::to_string(typed.size())) {
    lose(static_cast<int>(typed.size()), "the run is not kept as it was played " + error);
    return;
  }
  std::size_t row = 0;
  for (const TypedAnswer& a : typed) {
    if (row >= rows.size() || rows[row][0] != std::to_string(a.attempt) ||
        rows[row][1] != std::to_string(a.first) || rows[row][2] != std::string(1, a.op) ||
        rows[row][3] != std::to_string(a.second) || rows[row][4] != a.typed) {
      lose(1, "attempt " + std::to_string(a.attempt) + " (" + a.typed + ") not in the history");
      continue;
    }
    if (rows[row][5] != (a.right ? "1" : "0")) {
      ++run->misjudged;
      if (run->first_loss.empty()) {
        run->first_loss = pupil.choices().name + ": attempt " + std::to_string(a.attempt) +
                          " judged " + (a.right ? "wrong" : "right");
      }
    }
    ++row;
  }
  if (rows.size() > typed.size()) lose(0, "answers in the history that were never typed");
}

// The machine's load average over the last minute, as the kernel gives it.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

// The busy seconds of the cores this process may run on, from /proc/stat
// (user, nice, system, irq, softirq and steal): with the CPU time of the
// programs and of this loop taken off, what others ran there meanwhile.
double BusySecondsOfOurCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  std::ifstream stat("/proc/stat");
  std::string line;
  double ticks = 0;
  while (std::getline(stat, line)) {
    int cpu = -1;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0,
                       steal = 0;
    if (std::sscanf(line.c_str(), "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &user,
                    &nice, &system, &idle, &iowait, &irq, &softirq, &steal) == 9 &&
        cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &set)) {
      ticks += static_cast<double>(user + nice + system + irq + softirq + steal);
    }
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

// Starts every pupil when its start falls due (all at once, or evenly
// over the ramp), a few between two looks at the output, so that a
// start-up or a key is not timed late while the others are forked, and
// drives each to its end from one loop: their keys in the order
// they fall due (a queue of due times; an entry whose pupil has moved on is
// dropped when it comes up), their output as it arrives, and once a second
// the pupils that wait too long or outlive the deadline are failed. A
// pupil whose output has ended or that failed is reaped by itself.
void DriveAll(std::vector<std::unique_ptr<Pupil>>& pupils,
              const std::function<void(std::size_t)>& start, std::int64_t ramp_nanos, int epoll,
              std::int64_t deadline) {
  constexpr std::size_t kStartsBetweenLooks = 4;
  using Entry = std::pair<std::int64_t, std::size_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
  std::vector<std::size_t> ending;  // output ended or failed, not yet reaped
  std::vector<bool> watched(pupils.size(), true);
  auto settle = [&](std::size_t i) {
    Pupil& pupil = *pupils[i];
    if (watched[i] && (pupil.output_ended() || !pupil.error().empty())) {
      epoll_ctl(epoll, EPOLL_CTL_DEL, pupil.master(), nullptr);
      watched[i] = false;
      ending.push_back(i);
    }
    if (const std::int64_t due = pupil.Due(); due != std::numeric_limits<std::int64_t>::max()) {
      queue.emplace(due, i);
    }
  };
  std::size_t left = pupils.size();
  std::size_t started = 0;
  std::vector<struct epoll_event> events(1024);
  const std::int64_t began = NowNanos();
  auto start_due = [&](std::size_t i) {
    return began +
           ramp_nanos * static_cast<std::int64_t>(i) / static_cast<std::int64_t>(pupils.size());
  };
  std::int64_t next_check = began;
  while (left > 0) {
    for (std::size_t k = 0;
         k < kStartsBetweenLooks && started < pupils.size() && start_due(started) <= NowNanos();
         ++k, ++started) {
      start(started);
      settle(started);
    }
    std::int64_t now = NowNanos();
    std::int64_t wake =
        queue.empty() ? now + 100 * kMs : std::min(queue.top().first, now + 100 * kMs);
    if (started < pupils.size()) wake = std::min(wake, start_due(started));
    const int wait_ms = static_cast<int>(std::max<std::int64_t>(0, (wake - now + kMs - 1) / kMs));
    const int ready = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), wait_ms);
    for (int e = 0; e < ready; ++e) {
      const std::size_t i = events[static_cast<std::size_t>(e)].data.u32;
      pupils[i]->OnReadable();
      settle(i);
    }
    now = NowNanos();
    while (!queue.empty() && queue.top().first <= now) {
      const auto [due, i] = queue.top();
      queue.pop();
      if (pupils[i]->Due() != due) continue;
      pupils[i]->Act();
      settle(i);
    }
    if (now >= next_check || g_interrupted != 0) {
      next_check = now + 1000 * kMs;
      for (std::size_t i = 0; i < started; ++i) {
        Pupil& pupil = *pupils[i];
        const std::int64_t waiting = pupil.OldestWait();
        if (g_interrupted != 0) pupil.Fail("interrupted");
        if (now > deadline) pupil.Fail("the run did not end within its timeout");
        if (waiting != 0 && now - waiting > kStuckNanos)
          pupil.Fail("a key showed no effect in 20 s");
        settle(i);
      }
    }
    for (std::size_t k = 0; k < ending.size();) {
      if (pupils[ending[k]]->Finished()) {
        ending[k] = ending.back();
        ending.pop_back();
        --left;
      } else {
        ++k;
      }
    }
  }
}

SchoolRun RunSchool(const Options& options, int n) {
  SchoolRun result;
  result.pupils = n;
  result.cores = Cores();
  result.load_before = LoadAverage();
  Scratch scratch(options.dir, options.keep);
  if (scratch.path().empty()) {
    result.failed = n;
    result.first_failure = "no scratch folder in " + options.dir;
    return result;
  }
  const Pupil::Tones tones{Planned(kRightTones), Planned(kWrongTones)};
  std::mt19937 random(options.seed);
  std::vector<std::unique_ptr<Pupil>> pupils;
  std::vector<std::string> data_homes;
  for (int i = 0; i < n; ++i) {
    pupils.push_back(std::make_unique<Pupil>(Choose(i, &random), tones,
                                             options.seed * 7919u + static_cast<unsigned>(i)));
    const fs::path home = fs::path(scratch.path()) / ("pupil" + std::to_string(i + 1));
    fs::create_directories(home);
    data_homes.push_back((home / ".local/share").string());
  }

  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  const double busy_before = BusySecondsOfOurCores();
  struct rusage bench_before;
  getrusage(RUSAGE_SELF, &bench_before);
  const std::int64_t began = NowNanos();
  auto start = [&](std::size_t i) {
    const fs::path home = fs::path(scratch.path()) / ("pupil" + std::to_string(i + 1));
    const std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8",
                                          "PATH=/usr/bin:/bin", "HOME=" + home.string(),
                                          "XDG_DATA_HOME=" + data_homes[i]};
    const std::vector<std::string> argv = {NumbrookPath(), "--sound=silent",
                                           "--seed=" + std::to_string(i + 1)};
    Pupil& pupil = *pupils[i];
    if (pupil.Start(argv, env, home.string()).empty()) {
      struct epoll_event event = {};
      event.events = EPOLLIN;
      event.data.u32 = static_cast<std::uint32_t>(i);
      epoll_ctl(epoll, EPOLL_CTL_ADD, pupil.master(), &event);
    }
  };
  const std::int64_t deadline = began + static_cast<std::int64_t>(options.timeout_s) * 1000 * kMs;
  DriveAll(pupils, start, static_cast<std::int64_t>(options.ramp_s * 1e9), epoll, deadline);
  result.wall_s = static_cast<double>(NowNanos() - began) / 1e9;
  result.load_after = LoadAverage();
  const double busy = BusySecondsOfOurCores() - busy_before;
  close(epoll);
  struct rusage bench_after;
  getrusage(RUSAGE_SELF, &bench_after);
  result.bench_cpu_s = Seconds(bench_after.ru_utime) + Seconds(bench_after.ru_stime) -
                       Seconds(bench_before.ru_utime) - Seconds(bench_before.ru_stime);

  std::vector<std::int64_t> all, kinds[kTimedKinds], starts, settled;
  std::int64_t all_started = 0;
  for (const auto& pupil : pupils) {
    if (pupil->error().empty()) all_started = std::max(all_started, pupil->menu_drawn_nanos());
  }
  std::vector<long> anon, file;
  for (std::size_t i = 0; i < pupils.size(); ++i) {
    const Pupil& pupil = *pupils[i];
    result.program_cpu_s +=
        Seconds(pupil.exit().usage.ru_utime) + Seconds(pupil.exit().usage.ru_stime);
    if (!pupil.error().empty()) {
      ++result.failed;
      if (result.first_failure.empty()) {
        result.first_failure = pupil.choices().name + ": " + pupil.error() + "\n" + pupil.Screen();
      }
      continue;
    }
    for (const KeyTime& k : pupil.key_times()) {
      all.push_back(k.nanos);
      if (k.sent_nanos > all_started) settled.push_back(k.nanos);
      kinds[static_cast<int>(k.kind)].push_back(k.nanos);
    }
    starts.push_back(pupil.start_nanos());
    if (pupil.drill_memory().pss_kib >= 0) {
      result.drill_pss.push_back(pupil.drill_memory().pss_kib);
      result.drill_pss_total += pupil.drill_memory().pss_kib;
      anon.push_back(pupil.drill_memory().pss_anon_kib);
      file.push_back(pupil.drill_memory().pss_file_kib);
    }
    if (pupil.menu_memory().pss_kib >= 0) {
      result.menu_pss.push_back(pupil.menu_memory().pss_kib);
      if (pupil.menu_memory().pss_kib > result.menu_largest.pss_kib) {
        result.menu_largest = pupil.menu_memory();
      }
    }
    CheckHistory(data_homes[i], pupil, &result);
    if (pupil.choices().report) {
      std::ifstream printed(fs::path(data_homes[i]).parent_path().parent_path() / "NUMBROOK.PRN");
      std::stringstream text;
      text << printed.rdbuf();
      // The report prints the name in capitals.
      std::string name = pupil.choices().name;
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (text.str().find(name) == std::string::npos) {
        ++result.lost;
        if (result.first_loss.empty()) result.first_loss = pupil.choices().name + ": no report";
      }
    }
  }
  result.others_cpu_s = std::max(0.0, busy - result.program_cpu_s - result.bench_cpu_s);
  result.keys = Of(all);
  result.settled = Of(settled);
  for (int k = 0; k < kTimedKinds; ++k) result.by_kind[k] = Of(kinds[k]);
  result.start = Of(starts);
  auto median = [](std::vector<long> v) {
    if (v.empty()) return 0L;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  result.anon_median = median(anon);
  result.file_median = median(file);
  return result;
}

std::string Figures(const Percentiles& p) {
  char line[160];
  std::snprintf(line, sizeof line, "%zu, p50 %.2f ms, p99 %.2f ms, max %.1f ms", p.count, p.p50_ms,
                p.p99_ms, p.max_ms);
  return line;
}

void PrintSummary(const SchoolRun& r) {
  const long pss_max =
      r.drill_pss.empty() ? 0 : *std::max_element(r.drill_pss.begin(), r.drill_pss.end());
  const long menu_max =
      r.menu_pss.empty() ? 0 : *std::max_element(r.menu_pss.begin(), r.menu_pss.end());
  std::printf(
      "N=%d: keys %s; PSS max %ld KiB drilling, %ld KiB after the run, total %.1f MiB; CPU "
      "%.1f s programs + %.1f s bench + %.1f s others in %.1f s on %d cores (%.0f%% ours); "
      "answers %d, lost %d, "
      "misjudged %d; failed pupils %d; load %s to %s: %s\n",
      r.pupils, Figures(r.keys).c_str(), pss_max, menu_max,
      static_cast<double>(r.drill_pss_total) / 1024.0, r.program_cpu_s, r.bench_cpu_s,
      r.others_cpu_s, r.wall_s, r.cores,
      100.0 * (r.program_cpu_s + r.bench_cpu_s) / (r.wall_s * std::max(r.cores, 1)), r.answers,
      r.lost, r.misjudged, r.failed, r.load_before.c_str(), r.load_after.c_str(),
      r.Passed() ? "passed" : "NOT passed");
  std::fflush(stdout);
}

void PrintKinds(const SchoolRun& r) {
  static const char* const kKinds[] = {"typed (echo in a field)", "Enter/Right between fields",
                                       "Enter judging an answer, past its tones",
                                       "the same, report asked for (a synced log append)",
                                       "Enter of the run's last answer, past its tones"};
  for (int k = 0; k < kTimedKinds; ++k) {
    std::printf("  %-50s %s\n", kKinds[k], Figures(r.by_kind[k]).c_str());
  }
  std::printf("  %-50s %s\n", "written once every menu was drawn", Figures(r.settled).c_str());
  std::fflush(stdout);
}

void PrintDetails(const SchoolRun& r) {
  std::printf("key to frame, all keys: %s\n", Figures(r.keys).c_str());
  PrintKinds(r);
  std::printf("start to the main menu: %s\n", Figures(r.start).c_str());
  std::vector<long> drill = r.drill_pss;
  std::sort(drill.begin(), drill.end());
  std::vector<long> menu = r.menu_pss;
  std::sort(menu.begin(), menu.end());
  if (!drill.empty() && !menu.empty()) {
    std::printf(
        "PSS per program: drilling p50 %ld KiB (anon %ld, file %ld), max %ld KiB; back at the "
        "menu, run kept: p50 %ld KiB, max %ld KiB (anon %ld, file %ld); sum of the drilling "
        "samples %.1f MiB\n",
        drill[drill.size() / 2], r.anon_median, r.file_median, drill.back(), menu[menu.size() / 2],
        menu.back(), r.menu_largest.pss_anon_kib, r.menu_largest.pss_file_kib,
        static_cast<double>(r.drill_pss_total) / 1024.0);
  }
  std::printf(
      "CPU: programs %.2f s (%.2f ms a pupil), bench %.2f s, other processes on the same cores "
      "%.2f s, wall %.1f s, %d cores\n",
      r.program_cpu_s, 1000.0 * r.program_cpu_s / std::max(r.pupils, 1), r.bench_cpu_s,
      r.others_cpu_s, r.wall_s, r.cores);
  std::printf("answers typed %d, lost %d, misjudged %d%s%s\n", r.answers, r.lost, r.misjudged,
              r.first_loss.empty() ? "" : ": first ", r.first_loss.c_str());
  if (r.failed > 0)
    std::printf("failed pupils %d, the first: %s\n", r.failed, r.first_failure.c_str());
  const long pss_max = std::max(drill.empty() ? 0 : drill.back(), menu.empty() ? 0 : menu.back());
  const auto over =
      std::count_if(menu.begin(), menu.end(), [](long k) { return k >= kPssGoalKiB; });
  std::printf("programs at or over %ld KiB back at the menu: %td of %zu\n", kPssGoalKiB, over,
              menu.size());
  std::printf(
      "goals: key p99 under %.0f ms: %s; PSS under %ld KiB a program: %s; no answer lost: %s\n",
      kKeyGoalMs, r.keys.p99_ms < kKeyGoalMs ? "met" : "NOT met", kPssGoalKiB,
      pss_max < kPssGoalKiB ? "met" : "NOT met",
      r.lost == 0 && r.misjudged == 0 && r.failed == 0 ? "met" : "NOT met");
}

bool ParseInt(const std::string& arg, const char* name, int* value) {
  const std::string prefix = std::string(name) + "=";
  if (arg.rfind(prefix, 0) != 0) return false;
  *value = std::atoi(arg.c_str() + prefix.size());
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: school [--pupils=N] [--ramp=SECONDS] [--seed=N] [--timeout=SECONDS] "
               "[--dir=PATH] [--keep]\n"
               "       school --find-limit [--from=N] [--step=N] [--max=N] [...]\n");
  return 2;
}

}  // namespace
}  // namespace numbrook

int main(int argc, char** argv) {
  using namespace numbrook;
  Options options;
  const char* bench_dir = std::getenv("NBK_BENCH_DIR");
  options.dir =
      bench_dir != nullptr && *bench_dir != '\0' ? bench_dir : fs::temp_directory_path().string();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    int seed = 0;
    if (arg == "--find-limit") {
      options.find_limit = true;
    } else if (arg == "--keep") {
      options.keep = true;
    } else if (arg.rfind("--ramp=", 0) == 0) {
      options.ramp_s = std::atof(arg.c_str() + 7);
    } else if (arg.rfind("--dir=", 0) == 0) {
      options.dir = arg.substr(6);
    } else if (ParseInt(arg, "--seed", &seed)) {
      options.seed = static_cast<std::uint32_t>(seed);
    } else if (!ParseInt(arg, "--pupils", &options.pupils) &&
               !ParseInt(arg, "--from", &options.from) && !ParseInt(arg, "--step", &options.step) &&
               !ParseInt(arg, "--max", &options.max) &&
               !ParseInt(arg, "--timeout", &options.timeout_s)) {
      return Usage();
    }
  }
  if (options.pupils < 1 || options.from < 1 || options.step < 1 || options.timeout_s < 1 ||
      options.ramp_s < 0)
    return Usage();
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::printf(
      "school: %s, %d cores, folders in %s, starts over %.1f s, tones planned %.1f ms right, "
      "%.1f ms wrong\n",
      NumbrookPath().c_str(), Cores(), options.dir.c_str(), options.ramp_s,
      static_cast<double>(Planned(kRightTones)) / 1e6,
      static_cast<double>(Planned(kWrongTones)) / 1e6);
  if (!options.find_limit) {
    const SchoolRun run = RunSchool(options, options.pupils);
    PrintSummary(run);
    PrintDetails(run);
    return run.failed == 0 && run.lost == 0 && run.misjudged == 0 ? 0 : 1;
  }
  // Up by the step while the goal holds, then halve the step between the
  // last N that passed and the first that did not.
  int passed = 0;
  int failed = 0;
  for (int n = options.from; n <= options.max && g_interrupted == 0; n += options.step) {
    const SchoolRun run = RunSchool(options, n);
    PrintSummary(run);
    PrintKinds(run);
    if (!run.Passed()) {
      failed = n;
      break;
    }
    passed = n;
  }
  int step = options.step / 2;
  while (failed > 0 && failed - passed > std::max(1, options.step / 4) && g_interrupted == 0) {
    const int n = passed + step;
    const SchoolRun run = RunSchool(options, n);
    PrintSummary(run);
    PrintKinds(run);
    (run.Passed() ? passed : failed) = n;
    step = std::max(1, (failed - passed) / 2);
  }
  if (failed == 0) {
    std::printf("limit: every N up to %d passed\n", passed);
  } else {
    std::printf("limit: N=%d passed, N=%d did not\n", passed, failed);
  }
  return 0;
}
