// The class record in PostgreSQL: one run written over the local socket
// (median and 99th percentile, also while the disk is busy), and a school
// of 1,000 pupils x a year (34 classes, 370,000 runs, 34,040,000 answers,
// made by generate_series on the server) read back: a teacher's class
// grid, a pupil's, the whole school's, and the school's CSV of answers
// streamed to a file by the real program.
//
//   ./build/bench/record_bench                   the whole school
//   ./build/bench/record_bench --pupils=100      a smaller one, to try it
//   NBK_BENCH_DIR=/some/disk ./build/bench/record_bench
//
// The server is one of the bench's own (testing/postgres_server.h), with
// fsync on as a real one, on a socket in the scratch folder; run it under
// `taskset` to keep it and the program on chosen cores.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/child_run.h"
#include "history/class_record.h"
#include "history/class_roster.h"
#include "history/postgres_record.h"
#include "teacher/command.h"
#include "testing/postgres_server.h"

namespace numbrook {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Seconds(const std::function<void()>& body) {
  const auto start = Clock::now();
  body();
  return Ms(Clock::now() - start) / 1000;
}

struct Spread {
  double median;
  double p99;
  double max;
};

Spread Of(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back()};
}

// The bench's server, stopped by a failure too.
kit::PostgresServer* g_server = nullptr;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "record_bench: %s\n", what.c_str());
  delete g_server;
  std::_Exit(1);
}

void Must(const HistoryStatus& status, const char* what) {
  if (!status.ok()) Fail(std::string(what) + ": " + status.text);
}

std::string Pupil(int p) {
  char text[16];
  std::snprintf(text, sizeof text, "p%04d", p);
  return text;
}

KeptRun SampleRun(int n, int answers) {
  KeptRun run;
  char id[40];
  std::snprintf(id, sizeof id, "10000000-0000-4000-8000-%012d", n);
  run.id = id;
  run.pupil = "Ann";
  run.started = "2026-12-23T09:15:00";
  run.started_utc = "2026-12-23T08:15:00Z";
  run.type = "multiplication";
  run.series = "7";
  run.problems = answers;
  run.attempts = answers;
  run.right = answers - 2;
  run.elapsed = 5000;
  for (int i = 1; i <= answers; ++i) {
    run.answers.push_back({i, 7, "x", i % 13, std::to_string(7 * (i % 13)),
                           std::to_string(7 * (i % 13)), i % 9 != 0, false, 900 + i});
  }
  return run;
}

// Writes 1 MiB blocks and syncs them, in `folder`, until stopped: a disk
// that other work keeps busy.
class BusyDisk {
 public:
  explicit BusyDisk(const std::string& folder) {
    thread_ = std::thread([this, path = folder + "/busy"] {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      std::vector<char> block(1 << 20, 'x');
      for (int n = 0; !stop_; ++n) {
        if (::write(fd, block.data(), block.size()) < 0) break;
        ::fdatasync(fd);
        if (n % 256 == 255) ::ftruncate(fd, 0);
      }
      ::close(fd);
      ::unlink(path.c_str());
    });
  }
  ~BusyDisk() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One run of 20 answers written `count` times, as the pupil's program
// does at a run's end (connect, send, disconnect), and on a connection
// kept open.
void WriteRuns(kit::PostgresServer& server, const std::string& db, const char* when, int first) {
  constexpr int kCount = 400;
  std::vector<double> whole;
  std::vector<double> sent;
  ClassRecord open;
  Must(open.Connect(server.Name(db, "p0001")), "connect");
  for (int i = 0; i < kCount; ++i) {
    const KeptRun run = SampleRun(first + i, 20);
    auto start = Clock::now();
    ClassRecord record;
    Must(record.Connect(server.Name(db, "p0001")), "connect");
    Must(record.SendRun(run), "send");
    record = ClassRecord();
    whole.push_back(Ms(Clock::now() - start));
    start = Clock::now();
    Must(open.SendRun(SampleRun(first + kCount + i, 20)), "send");
    sent.push_back(Ms(Clock::now() - start));
  }
  const Spread w = Of(whole);
  const Spread s = Of(sent);
  std::printf("one run of 20 answers, %s (%d runs each):\n", when, kCount);
  std::printf("  connect + send + close   median %6.2f ms  p99 %6.2f ms  max %6.2f ms\n", w.median,
              w.p99, w.max);
  std::printf("  send on an open session  median %6.2f ms  p99 %6.2f ms  max %6.2f ms\n", s.median,
              s.p99, s.max);
}

// The school: classes of 30 with a teacher each, and a school year of
// 185 days, two runs of 92 answers a day per pupil, made on the server in
// `sessions` sessions at once.
void MakeSchool(kit::PostgresServer& server, const std::string& db, int pupils, int days) {
  ClassRecord admin;
  Must(admin.Connect(server.Name(db, "postgres")), "connect");
  const int classes = (pupils + 29) / 30;
  const double roster = Seconds([&] {
    for (int c = 1; c <= classes; ++c) {
      std::vector<std::string> logins;
      for (int p = (c - 1) * 30 + 1; p <= std::min(pupils, c * 30); ++p) logins.push_back(Pupil(p));
      std::vector<std::string> made;
      Must(AddToClass(admin, "c" + std::to_string(c), "t" + std::to_string(c), logins, &made),
           "add");
    }
  });
  // The answers' indexes are built once the year is in, as the schema
  // has them (answers_fact as its latest step makes it): a B-tree filled in
  // random order is the slow part of a load.
  const std::string_view schema = ClassRecordSchema();
  const std::size_t at = schema.rfind("CREATE INDEX answers_fact");
  const std::string fact_index(schema.substr(at, schema.find(';', at) - at));
  Must(admin.Exec("ALTER TABLE numbrook.answers DROP CONSTRAINT answers_pkey"), "drop key");
  Must(admin.Exec("DROP INDEX numbrook.answers_fact"), "drop index");
  constexpr int kSessions = 4;
  const double year = Seconds([&] {
    std::vector<std::thread> sessions;
    for (int s = 0; s < kSessions; ++s) {
      sessions.emplace_back([&, s] {
        ClassRecord record;
        Must(record.Connect(server.Name(db, "postgres")), "connect");
        const std::string from = std::to_string(1 + s * pupils / kSessions);
        const std::string to = std::to_string((s + 1) * pupils / kSessions);
        // The foreign key's checks are the server's own triggers: left out
        // for the load, whose rows agree with their runs by construction.
        Must(record.Exec("SET session_replication_role = replica"), "replica");
        Must(record.Exec(
                 "INSERT INTO numbrook.runs(uuid, login, pupil, started, clock, type, series,"
                 " problems, attempts, \"right\", elapsed)"
                 " SELECT gen_random_uuid(), 'p' || lpad(p::text, 4, '0'), 'Pupil ' || p,"
                 "  timestamptz '2026-09-01 07:00Z' + d * interval '1 day' + k * interval '3 hours'"
                 "  + (p % 60) * interval '1 minute',"
                 "  to_char(timestamp '2026-09-01 08:00' + d * interval '1 day'"
                 "  + k * interval '3 hours', 'YYYY-MM-DD\"T\"HH24:MI:SS'),"
                 "  'assorted', 'all', 92, 92, 74, 23000"
                 " FROM generate_series($1::int, $2::int) p, generate_series(0, $3::int - 1) d,"
                 "  generate_series(0, 1) k",
                 {from, to, std::to_string(days)}),
             "runs");
        Must(record.Exec(
                 "INSERT INTO numbrook.answers(run, login, started, attempt, first, operator,"
                 " second, answer, correct, \"right\", ms, after_hint)"
                 " SELECT r.uuid, r.login, r.started, a, (random() * 12.99)::int % 13,"
                 "  (ARRAY['+', '-', 'x', '/'])[1 + (random() * 3.99)::int % 4],"
                 "  (random() * 12.99)::int % 13, '42', '42', random() < 0.8,"
                 "  600 + (random() * 5400)::int, a % 7 = 0"
                 " FROM numbrook.runs r, generate_series(1, 92) a"
                 " WHERE r.login BETWEEN 'p' || lpad($1, 4, '0') AND 'p' || lpad($2, 4, '0')"
                 " AND r.pupil LIKE 'Pupil %'",
                 {from, to}),
             "answers");
      });
    }
    for (std::thread& t : sessions) t.join();
  });
  const double indexes = Seconds([&] {
    Must(admin.Exec("ALTER TABLE numbrook.answers ADD PRIMARY KEY (run, attempt)"), "key");
    Must(admin.Exec(fact_index), "index");
  });
  const double vacuum = Seconds([&] { Must(admin.Exec("VACUUM ANALYZE"), "vacuum"); });
  std::printf("the school: %d pupils in %d classes, %d days x 2 runs x 92 answers\n", pupils,
              classes, days);
  std::printf("  roster (numbrook class add)  %7.1f s\n", roster);
  std::printf("  the year, %d sessions         %7.1f s\n", kSessions, year);
  std::printf("  the answers' two indexes     %7.1f s\n", indexes);
  std::printf("  VACUUM ANALYZE               %7.1f s\n", vacuum);
  std::printf("  %s",
              server
                  .Psql(db,
                        "SELECT 'runs ' || (SELECT count(*) FROM numbrook.runs) || ', answers ' ||"
                        " (SELECT count(*) FROM numbrook.answers) || ', database ' ||"
                        " pg_size_pretty(pg_database_size(current_database()))")
                  .value_or("?\n")
                  .c_str());
}

// `numbrook history ARGS` as a child, its output into `out`: seconds, and
// its peak memory in MiB.
double Program(const std::vector<std::string>& args, const std::string& out, double* peak_mib) {
  std::vector<std::string> argv = {NUMBROOK_BINARY, "history"};
  argv.insert(argv.end(), args.begin(), args.end());
  const bench::ChildRun run = bench::RunChild(argv, out);
  if (!run.ok) Fail("numbrook history failed");
  *peak_mib = run.peak_mib;
  return run.seconds;
}

void ReadSchool(kit::PostgresServer& server, const std::string& db, const std::string& scratch) {
  constexpr int kTimes = 7;
  auto grid = [&](const std::string& login, const char* what) {
    std::vector<double> ms;
    double peak = 0;
    for (int i = 0; i < kTimes; ++i) {
      ms.push_back(1000 * Program({"--facts", "--history=" + server.Name(db, login)},
                                  scratch + "/facts.txt", &peak));
    }
    const Spread s = Of(ms);
    std::printf("  %-34s median %7.1f ms  max %7.1f ms  peak %5.1f MiB\n", what, s.median, s.max,
                peak);
  };
  std::printf("numbrook history --facts, the whole program (%d times each):\n", kTimes);
  grid("t1", "a teacher's class (30 pupils)");
  grid("p0001", "a pupil's own");
  double peak = 0;
  const double school = Program({"--facts", "--history=" + server.Name(db, "postgres")},
                                scratch + "/facts.txt", &peak);
  std::printf("  %-34s %7.1f s  peak %5.1f MiB\n", "the whole school, as the admin", school, peak);

  const std::string csv = scratch + "/answers.csv";
  const double class_csv =
      Program({"--answers", "--csv", "--history=" + server.Name(db, "t1")}, csv, &peak);
  std::printf(
      "numbrook history --answers --csv, a teacher's class: %.0f MB in %.2f s, peak %.1f MiB\n",
      static_cast<double>(std::filesystem::file_size(csv)) / 1e6, class_csv, peak);
  const double streamed =
      Program({"--answers", "--csv", "--history=" + server.Name(db, "postgres")}, csv, &peak);
  const double bytes = static_cast<double>(std::filesystem::file_size(csv));
  std::printf("numbrook history --answers --csv, the whole school, to a file:\n");
  std::printf("  %.0f MB in %.1f s: %.0f MB/s, peak %.1f MiB\n", bytes / 1e6, streamed,
              bytes / 1e6 / streamed, peak);
  // What the same bytes cost: written from memory to a file beside it, and
  // the server's own rows of the join copied out by psql.
  const double disk = Seconds([&] {
    const int fd = ::open((scratch + "/plain").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char> block(1 << 20, 'x');
    for (double left = bytes; left > 0; left -= block.size()) {
      if (::write(fd, block.data(), block.size()) < 0) break;
    }
    ::close(fd);
  });
  std::printf("  the same size written from memory: %.1f s, %.0f MB/s\n", disk, bytes / 1e6 / disk);
  const double copy = Seconds([&] {
    server.Psql(db,
                "COPY (SELECT r.uuid, r.login, r.pupil, r.started, r.clock, a.attempt, a.first,"
                " a.operator, a.second, a.answer, a.correct, a.\"right\", a.ms, a.after_hint"
                " FROM numbrook.runs r JOIN numbrook.answers a ON a.run = r.uuid"
                " ORDER BY r.started, r.uuid, a.attempt) TO '/dev/null'");
  });
  std::printf("  the server's COPY of the same join to /dev/null: %.1f s\n", copy);
  std::filesystem::remove(csv);
  std::filesystem::remove(scratch + "/plain");
}

}  // namespace
}  // namespace numbrook

int main(int argc, char** argv) {
  using namespace numbrook;
  int pupils = 1000;
  int days = 185;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--pupils=", 9) == 0) pupils = std::atoi(argv[i] + 9);
    if (std::strncmp(argv[i], "--days=", 7) == 0) days = std::atoi(argv[i] + 7);
  }
  if (const char* base = std::getenv("NBK_BENCH_DIR")) ::setenv("TMPDIR", base, 1);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A server that holds a school's year: room for the load's log between
  // checkpoints, and memory to build its indexes.
  g_server = new kit::PostgresServer(kit::PostgresServer::Settings{
      .peer = false, .durable = true, .more = "max_wal_size = 8GB\nmaintenance_work_mem = 1GB\n"});
  kit::PostgresServer& server = *g_server;
  if (!server.error().empty()) Fail(server.error());
  const std::string db = "school";
  if (!server.Psql("postgres", "CREATE DATABASE " + db)) Fail(server.error());
  {
    ClassRecord admin;
    Must(admin.Connect(server.Name(db, "postgres")), "connect");
    int from = 0;
    int to = 0;
    Must(InitClassRecord(admin, &from, &to), "init");
    std::vector<std::string> made;
    Must(AddToClass(admin, "c0", "", {"p0001"}, &made), "add");
  }
  WriteRuns(server, db, "a quiet disk", 0);
  {
    BusyDisk busy(server.socket_folder());
    WriteRuns(server, db, "while the disk is busy (1 MiB writes, each synced)", 1000);
  }
  MakeSchool(server, db, pupils, days);
  ReadSchool(server, db, server.socket_folder());
  delete g_server;
  return 0;
}
