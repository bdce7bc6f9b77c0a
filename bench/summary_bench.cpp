// The class summary and --weeks=8 of a class of 30 pupils x a year (365
// daily runs of 92 answers each, 1,007,400 answers): the teacher's command
// against the pupils' SQLite files (bench/class_reader) and against a class
// record in PostgreSQL (the real program), each in interleaved pairs with
// the same aggregation written as plain SQL in sqlite3 and psql: the
// fluent facts of each operation at the end of each of 9 weeks by the last
// three first tries of every fact, and the week's runs, first tries, right
// ones and median time.
//
//   ./build/bench/summary_bench [--pairs=N] [--hold]
//
// --hold: once the class is made, print the teacher's connection and the
// folder and wait for Enter, to try statements against the class by hand.
//
// The same runs go into both records, made from one seeded generator: a
// pupil right more often, and faster, as the year goes on.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/child_run.h"
#include "bench/history_file.h"
#include "history/class_record.h"
#include "history/class_roster.h"
#include "history/store.h"
#include "testing/postgres_server.h"

namespace numbrook {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPupils = 30;
constexpr int kDays = 365;
constexpr int kAnswers = 92;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "summary_bench: %s\n", what.c_str());
  std::_Exit(1);
}

std::string Login(int p) {
  char text[16];
  std::snprintf(text, sizeof text, "p%02d", p);
  return text;
}

// Day `day` of the year from 1 September 2025, a run at 08:00 UTC.
KeptRun MakeRun(int pupil, int day, std::mt19937& random) {
  KeptRun run;
  char text[64];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%04x%08x", pupil, day);
  run.id = text;
  run.login = Login(pupil);
  run.pupil = "Pupil " + std::to_string(pupil);
  std::tm t{};
  t.tm_year = 125;
  t.tm_mon = 8;
  t.tm_mday = 1 + day;
  t.tm_hour = 8;
  t.tm_min = pupil;
  const std::time_t at = ::timegm(&t);
  ::gmtime_r(&at, &t);
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &t);
  run.started = text;
  run.started_utc = run.started + "Z";
  run.type = "assorted";
  run.series = "all";
  const double skill = 0.5 + 0.45 * day / kDays;
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 1; i <= kAnswers; ++i) {
    const bool right = unit(random) < skill;
    const int first = static_cast<int>(random() % 13);
    const int second = static_cast<int>(random() % 13);
    const std::string op(1, "+-x/"[random() % 4]);
    const auto ms = static_cast<std::int64_t>(600 + unit(random) * 5000 * (1.2 - skill));
    run.answers.push_back({i, first, op, second, right ? "1" : "0", "1", right, i % 7 == 0, ms});
  }
  run.problems = kAnswers;
  run.attempts = kAnswers;
  run.right = static_cast<int>(std::count_if(run.answers.begin(), run.answers.end(),
                                             [](const KeptAnswer& a) { return a.right; }));
  run.elapsed = 23000;
  return run;
}

// `argv` as a child with its output into `out`: seconds, and its peak
// memory in MiB.
double Child(const std::vector<std::string>& args, const std::string& out, double* peak_mib) {
  const bench::ChildRun run = bench::RunChild(args, out);
  if (!run.ok) Fail("failed: " + args[0] + " " + args[1]);
  *peak_mib = run.peak_mib;
  return run.seconds;
}

// The fluent facts at the end of each of 9 weeks to `now` and the week's
// figures, in one statement over one pupil's file.
std::string SqliteAggregation(const std::string& now) {
  return "WITH RECURSIVE ends(k, t) AS (SELECT 0, '" + now +
         "' UNION ALL SELECT k + 1, strftime('%Y-%m-%dT%H:%M:%SZ', t, '-7 days') FROM ends"
         " WHERE k < 8),"
         " tries AS (SELECT e.k, a.operator, a.first, a.second, a.right AND a.ms <= 3000 AS fast,"
         "  row_number() OVER (PARTITION BY e.k, a.operator, a.first, a.second"
         "   ORDER BY r.started_utc DESC, r.id DESC, a.attempt DESC) AS back"
         "  FROM ends e JOIN runs r ON r.started_utc < e.t JOIN answers a ON a.run = r.id"
         "  AND a.after_hint = 0)"
         " SELECT k, operator, count(*) FROM (SELECT k, operator, sum(fast) AS f FROM tries"
         "  WHERE back <= 3 GROUP BY k, operator, first, second) WHERE f >= 2 GROUP BY k, operator;"
         " SELECT count(DISTINCT r.id), count(*), sum(a.right) FROM runs r JOIN answers a"
         "  ON a.run = r.id AND a.after_hint = 0 WHERE r.started_utc >= strftime("
         "  '%Y-%m-%dT%H:%M:%SZ', '" +
         now + "', '-7 days') AND r.started_utc < '" + now +
         "';"
         " SELECT a.ms FROM runs r JOIN answers a ON a.run = r.id AND a.after_hint = 0"
         "  WHERE r.started_utc >= strftime('%Y-%m-%dT%H:%M:%SZ', '" +
         now + "', '-7 days') AND r.started_utc < '" + now +
         "' ORDER BY a.ms LIMIT 1 OFFSET (SELECT count(*) / 2 FROM runs r JOIN answers a"
         "  ON a.run = r.id AND a.after_hint = 0 WHERE r.started_utc >= strftime("
         "  '%Y-%m-%dT%H:%M:%SZ', '" +
         now + "', '-7 days') AND r.started_utc < '" + now + "');";
}

// The same over the class record, every pupil of the class at once.
std::string PostgresAggregation(const std::string& now) {
  return "WITH ends AS (SELECT k, timestamptz '" + now +
         "' - k * interval '7 days' AS t FROM generate_series(0, 8) k),"
         " logins AS (SELECT login FROM numbrook.pupils WHERE class = 'c1'),"
         " facts AS (SELECT op, a, b FROM unnest(ARRAY['+', '-', 'x', '/']) op,"
         "  generate_series(0, 12) a, generate_series(0, 12) b)"
         " SELECT p.login, e.k, f.op, count(*) FROM logins p CROSS JOIN ends e CROSS JOIN facts f"
         " CROSS JOIN LATERAL (SELECT count(*) FILTER (WHERE x.\"right\" AND x.ms <= 3000) AS fast"
         "  FROM (SELECT x.\"right\", x.ms FROM numbrook.answers x"
         "  WHERE x.login COLLATE \"C\" = p.login AND x.operator COLLATE \"C\" = f.op"
         "  AND x.first = f.a AND x.second = f.b AND NOT x.after_hint"
         "  AND x.started < e.t ORDER BY x.started DESC, x.run DESC, x.attempt DESC LIMIT 3) x) l"
         " WHERE l.fast >= 2 GROUP BY p.login, e.k, f.op;"
         " SELECT r.login, count(DISTINCT r.uuid), count(*), count(*) FILTER (WHERE a.\"right\"),"
         "  percentile_cont(0.5) WITHIN GROUP (ORDER BY a.ms) FROM numbrook.runs r"
         "  JOIN numbrook.answers a ON a.run = r.uuid WHERE NOT a.after_hint"
         "  AND r.started >= timestamptz '" +
         now + "' - interval '7 days' AND r.started < timestamptz '" + now + "' GROUP BY r.login;";
}

struct Pair {
  std::vector<double> ours;
  std::vector<double> plain;
  double peak = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Report(const char* what, const Pair& p) {
  std::printf(
      "  %-44s %7.0f ms (%4.0f to %4.0f)  plain SQL %7.0f ms (%4.0f to %4.0f)  peak %.1f MiB\n",
      what, 1000 * Median(p.ours), 1000 * *std::min_element(p.ours.begin(), p.ours.end()),
      1000 * *std::max_element(p.ours.begin(), p.ours.end()), 1000 * Median(p.plain),
      1000 * *std::min_element(p.plain.begin(), p.plain.end()),
      1000 * *std::max_element(p.plain.begin(), p.plain.end()), p.peak);
}

}  // namespace
}  // namespace numbrook

int main(int argc, char** argv) {
  using namespace numbrook;
  int pairs = 7;
  bool hold = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--pairs=", 8) == 0) pairs = std::max(1, std::atoi(argv[i] + 8));
    if (std::strcmp(argv[i], "--hold") == 0) hold = true;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  kit::PostgresServer server;
  if (!server.error().empty()) Fail(server.error());
  kit::ScratchFolder scratch("numbrook-summary-bench");
  const std::string base = scratch.path().string();
  const std::string dir = base + "/class";
  ::mkdir(dir.c_str(), 0700);
  if (!server.Psql("postgres", "CREATE DATABASE school")) Fail(server.error());
  ClassRecord admin;
  if (!admin.Connect(server.Name("school", "postgres")).ok()) Fail("connect");
  int from = 0;
  int to = 0;
  if (!InitClassRecord(admin, &from, &to).ok()) Fail("init");
  std::vector<std::string> logins;
  for (int p = 1; p <= kPupils; ++p) logins.push_back(Login(p));
  std::vector<std::string> made;
  if (!AddToClass(admin, "c1", "t1", logins, &made).ok()) Fail("add");
  const auto made_at = Clock::now();
  for (int p = 1; p <= kPupils; ++p) {
    std::mt19937 random(static_cast<unsigned>(p));
    if (!bench::FillHistoryFile(dir, Login(p), kDays,
                                [&](int day) { return MakeRun(p, day, random); })) {
      Fail("the file of " + Login(p));
    }
    std::mt19937 again(static_cast<unsigned>(p));
    ClassRecord pupil;
    if (!pupil.Connect(server.Name("school", Login(p))).ok()) Fail("connect " + Login(p));
    for (int day = 0; day < kDays; ++day) {
      const HistoryStatus sent = pupil.SendRun(MakeRun(p, day, again));
      if (!sent.ok()) Fail(sent.text);
    }
  }
  if (!admin.Exec("VACUUM ANALYZE").ok()) Fail("vacuum");
  std::printf("the class: %d pupils x %d days x %d answers, made in %.0f s\n", kPupils, kDays,
              kAnswers, std::chrono::duration<double>(Clock::now() - made_at).count());

  if (hold) {
    std::printf("the teacher: %s\nthe folder: %s\nEnter to go on\n",
                server.Name("school", "t1").c_str(), dir.c_str());
    std::getchar();
  }
  const std::string as_of = "2026-06-30";
  const std::string now = "2026-07-01T00:00:00Z";
  const std::string out = base + "/out.txt";
  const std::string pg = "--history=" + server.Name("school", "t1");
  const struct {
    const char* what;
    std::vector<std::string> folder;
    std::vector<std::string> record;
  } views[] = {
      {"the summary",
       {CLASS_READER, dir, "--summary", as_of},
       {NUMBROOK_BINARY, "history", pg, "--as-of=" + as_of}},
      {"--weeks=8",
       {CLASS_READER, dir, "--weeks", as_of},
       {NUMBROOK_BINARY, "history", pg, "--weeks=8", "--as-of=" + as_of}},
  };
  // The plain SQL: sqlite3 over every file in turn; psql over the record.
  std::string sqlite_script = base + "/plain.sh";
  {
    std::FILE* f = std::fopen(sqlite_script.c_str(), "w");
    std::fprintf(f, "for f in %s/*.sqlite; do sqlite3 -readonly \"$f\" \"%s\"; done\n", dir.c_str(),
                 SqliteAggregation(now).c_str());
    std::fclose(f);
  }
  std::string psql_script = base + "/plain.sql";
  {
    std::FILE* f = std::fopen(psql_script.c_str(), "w");
    std::fprintf(f, "%s\n", PostgresAggregation(now).c_str());
    std::fclose(f);
  }
  const std::vector<std::string> sqlite_plain = {"/bin/sh", sqlite_script};
  const std::vector<std::string> psql_plain = {
      "/usr/bin/psql", "-X", "-q", "-A", "-t", "-d", server.Name("school", "t1"), "-f",
      psql_script};
  std::printf("%d interleaved pairs each, the teacher's command then the plain SQL:\n", pairs);
  for (const auto& view : views) {
    Pair files;
    Pair record;
    for (int i = 0; i < pairs; ++i) {
      double peak = 0;
      files.ours.push_back(Child(view.folder, out, &peak));
      files.peak = std::max(files.peak, peak);
      files.plain.push_back(Child(sqlite_plain, out, &peak));
      record.ours.push_back(Child(view.record, out, &peak));
      record.peak = std::max(record.peak, peak);
      record.plain.push_back(Child(psql_plain, out, &peak));
    }
    Report((std::string(view.what) + ", the pupils' SQLite files").c_str(), files);
    Report((std::string(view.what) + ", PostgreSQL").c_str(), record);
  }
  // For scale: the fact grids of the same class, a view of before.
  double peak = 0;
  std::vector<double> grids;
  for (int i = 0; i < pairs; ++i) {
    grids.push_back(Child({NUMBROOK_BINARY, "history", pg, "--facts"}, out, &peak));
  }
  std::printf("  --facts of the class, PostgreSQL, for scale: %.0f ms\n", 1000 * Median(grids));
  // Memory against the class's size: the same view over one pupil's file.
  const std::string one = base + "/one";
  ::mkdir(one.c_str(), 0700);
  if (std::system(("cp " + dir + "/p01.sqlite " + one + "/").c_str()) != 0) Fail("cp");
  for (const char* view : {"--summary", "--weeks"}) {
    double single = 0;
    double whole = 0;
    Child({CLASS_READER, one, view, as_of}, out, &single);
    Child({CLASS_READER, dir, view, as_of}, out, &whole);
    std::printf("  peak memory of %s over 1 pupil's file %.1f MiB, over 30 %.1f MiB\n", view,
                single, whole);
  }
  // And against the record: the whole class, and one pupil of it.
  for (const std::string view : {"the summary", "--weeks=8"}) {
    double single = 0;
    double whole = 0;
    std::vector<std::string> command = {NUMBROOK_BINARY, "history", pg, "--as-of=" + as_of};
    if (view != "the summary") command.push_back(view);
    Child(command, out, &whole);
    command.push_back("--pupil=p01");
    Child(command, out, &single);
    std::printf("  peak memory of %s against the record for 1 pupil %.1f MiB, for 30 %.1f MiB\n",
                view.c_str(), single, whole);
  }
  return 0;
}
