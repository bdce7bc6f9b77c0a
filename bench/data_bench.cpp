// The keyed data file against SQLite on the same work: a million appends,
// open, key rebuild and a scan in key order, plus synced single appends.
// Run in a scratch directory under /tmp (NBK_BENCH_DIR overrides); see
// README.md for the figures and how to read them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program/answer_record.h"
#include "services/data/data_file.h"
#include "services/data/file_env.h"
#include "services/data/record_codec.h"

namespace numbrook {
namespace {

namespace fs = std::filesystem;

// kBulk is for runs that sync once, not at all, or in one transaction; kSynced is far smaller
// because each of its records waits for the disk.
constexpr int kBulk = 1000000;
constexpr int kSynced = 2000;

// The answer log's own declaration with NBK.TIME widened to decimal(7,0),
// so that a million distinct keys exist: the fields after it move two bytes
// on and REMAINDEROUT gives up its last two, keeping the record 41 bytes.
FileDecl BenchDecl(const std::string& name) {
  FileDecl d = AnswerLogDeclaration(name);
  FieldDecl& time = d.fields[kNbkTime];
  // Packed decimal puts two digits in a byte with the sign in the last half byte, so seven digits
  // fill 4 bytes and keys up to 9,999,999 fit, well above kBulk.
  time.length = 4;
  time.digits = 7;
  for (int f = kNbkTime + 1; f < static_cast<int>(d.fields.size()); ++f) d.fields[f].offset += 2;
  d.fields[NbkFieldIndex("NBK:REMAINDEROUT")].length -= 2;
  return d;
}

using Record = std::array<std::uint8_t, 41>;

// Writes one record into the caller's buffer at the places the declaration gives. Only field 1
// holds the whole number; the remainders keep fields 0 and 3 small, so record 14 gets 1, 14 and 3
// there. Both stores are filled through this, so they hold the same bytes.
void Fill(const FileDecl& d, Record& r, int time) {
  PackDecimal(time % 13, d.fields[0], r);
  PackDecimal(time, d.fields[1], r);
  PutText("x", d.fields[2], r);
  PackDecimal(time % 11, d.fields[3], r);
  PutText("56", d.fields[4], r);
  PutText("56", d.fields[5], r);
  PutText("56", d.fields[6], r);
  PutText("with remainder 1", d.fields[7], r);
}

const fs::path& Dir() {
  static const fs::path dir = [] {
    const char* base = std::getenv("NBK_BENCH_DIR");
    // mkdtemp writes the chosen name over the X's, so the template must be a string of our own
    // that can be changed.
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/nbk_bench_XXXXXX";
    const fs::path p = mkdtemp(tmpl.data());
    std::atexit([] { fs::remove_all(Dir()); });
    return p;
  }();
  return dir;
}

// The file environment with syncs turned into no-ops: measures what an
// append costs apart from waiting for the disk. Benchmark only.
class NoSyncEnv final : public FileEnv {
 public:
  // Passes each call on to the real file it owns, except Sync, which reports success at once.
  class File final : public RandomFile {
   public:
    explicit File(std::unique_ptr<RandomFile> f) : f_(std::move(f)) {}
    int ReadAt(std::uint64_t o, std::span<std::uint8_t> out, std::size_t* got) override {
      return f_->ReadAt(o, out, got);
    }
    int WriteAt(std::uint64_t o, std::span<const std::uint8_t> data) override {
      return f_->WriteAt(o, data);
    }
    int Sync() override { return 0; }
    int Truncate(std::uint64_t size) override { return f_->Truncate(size); }
    int Size(std::uint64_t* size) override { return f_->Size(size); }
    int TryLock(bool exclusive) override { return f_->TryLock(exclusive); }
    int Id(FileId* id) override { return f_->Id(id); }

   private:
    std::unique_ptr<RandomFile> f_;
  };
  int Open(const std::string& path, OpenMode mode, std::unique_ptr<RandomFile>* file) override {
    std::unique_ptr<RandomFile> f;
    const int err = PosixFileEnv().Open(path, mode, &f);
    // The wrapping is what makes later syncs free: handing out the inner file would send them to
    // the disk again. On an error the caller's pointer is left as it was.
    if (err == 0) *file = std::make_unique<File>(std::move(f));
    return err;
  }
  int CreateTemporary(const std::string& near, std::string* path,
                      std::unique_ptr<RandomFile>* file) override {
    std::unique_ptr<RandomFile> f;
    const int err = PosixFileEnv().CreateTemporary(near, path, &f);
    // Temporary files need the same wrapper, or work done through them would still be synced.
    if (err == 0) *file = std::make_unique<File>(std::move(f));
    return err;
  }
  int Temporaries(const std::string& near, std::vector<std::string>* paths) override {
    return PosixFileEnv().Temporaries(near, paths);
  }
  int Rename(const std::string& a, const std::string& b, bool replace) override {
    return PosixFileEnv().Rename(a, b, replace);
  }
  int Remove(const std::string& p) override { return PosixFileEnv().Remove(p); }
  int Stat(const std::string& p, FileInfo* i) override { return PosixFileEnv().Stat(p, i); }
  // Directory syncs wait for the disk as well, so they are dropped along with the file syncs.
  int SyncDir(const std::string&) override { return 0; }
};

// A benchmark has nobody to answer a device question, so each one is answered with kAbort, and a
// fatal report is printed before the process ends. Nothing waits for input while the clock runs.
DeviceHooks AbortingHooks() {
  return DeviceHooks{.ask = [](std::string_view, int) { return DeviceChoice::kAbort; },
                     .fatal =
                         [](std::string_view report) {
                           // A string_view need not end in a null byte, so the length goes along
                           // with the pointer.
                           std::fprintf(stderr, "%.*s\n", static_cast<int>(report.size()),
                                        report.data());
                           std::abort();
                         }};
}

// The data file and its key file go together, so that the next fill starts from nothing.
// fs::remove only returns false for a file that isn't there, which makes the first round work too.
void RemoveFiles(const std::string& name) {
  fs::remove(name);
  fs::remove(SiblingName(name, ".KEY"));
}

// Appends `count` records in key order to a new file; `batched` syncs them
// together, otherwise each is synced (through `env`) before the next.
void NumbrookFill(FileEnv& env, const std::string& name, int count, bool batched) {
  const FileDecl d = BenchDecl(name);
  Record r{};
  // The file is tied to r here: Append takes no argument, so each record has to be put into r
  // before the call.
  DataFile f(d, r, env, AbortingHooks());
  if (!f.Create().ok()) std::abort();
  if (batched) f.BeginBatch();
  for (int i = 1; i <= count; ++i) {
    Fill(d, r, i);
    if (!f.Append().ok()) std::abort();
  }
  // The batch has to be ended before the file is closed. Both steps lie inside the timed work, so
  // the batched figure includes its final sync.
  if (batched && !f.EndBatch().ok()) std::abort();
  if (!f.Close().ok()) std::abort();
}

// sqlite3_step answers SQLITE_ROW or SQLITE_DONE when it succeeds, not SQLITE_OK, so all three
// count as success. Anything else ends the process, since a figure from a failed run would mean
// nothing.
void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

void Exec(sqlite3* db, const char* sql) {
  Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db);
}

// The SQLite set-ups compared. Fair: the same durability as a synced append
// (WAL, synchronous=FULL: one sync per commit) and the natural schema for a
// unique integer key, one B-tree. Rollback with index: the default journal
// (three syncs per commit) and a table plus a separate unique index.
enum class Sqlite { kFair, kRollbackWithIndex };

void SqliteRemove(const std::string& name) {
  // The empty suffix is the database itself. The others are side files SQLite keeps next to it;
  // one left behind would belong to a database that is gone.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(name + suffix);
}

// The same records into SQLite, in one transaction or one transaction per
// record. The database must not exist (SqliteRemove, outside the timing).
void SqliteFill(const std::string& name, int count, bool one_transaction, Sqlite setup) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(name.c_str(), &db), db);
  if (setup == Sqlite::kFair) {
    Exec(db, "PRAGMA journal_mode=WAL");
    Exec(db, "PRAGMA synchronous=FULL");
    // INTEGER PRIMARY KEY makes time the rowid itself, so the key needs no second tree.
    Exec(db, "CREATE TABLE log(time INTEGER PRIMARY KEY, rec BLOB)");
  } else {
    Exec(db, "PRAGMA synchronous=FULL");
    Exec(db, "CREATE TABLE log(time INTEGER, rec BLOB)");
    Exec(db, "CREATE UNIQUE INDEX log_time ON log(time)");
  }
  // Only the field layout is wanted here; no file of this name is opened.
  const FileDecl d = BenchDecl("unused");
  Record r{};
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO log(time, rec) VALUES(?, ?)", -1, &insert, nullptr),
        db);
  // Without BEGIN, SQLite commits after each INSERT, which gives the one transaction per record
  // that the synced figures need.
  if (one_transaction) Exec(db, "BEGIN");
  for (int i = 1; i <= count; ++i) {
    Fill(d, r, i);
    sqlite3_bind_int(insert, 1, i);
    // SQLITE_STATIC makes SQLite read r in place without a copy, so r may change only after the
    // step below has run.
    sqlite3_bind_blob(insert, 2, r.data(), static_cast<int>(r.size()), SQLITE_STATIC);
    Check(sqlite3_step(insert), db);
    // A statement that has been stepped takes no new bindings until it is reset.
    sqlite3_reset(insert);
  }
  if (one_transaction) Exec(db, "COMMIT");
  // The statement must go first: sqlite3_close refuses while one is still open. In WAL mode,
  // closing the last connection also copies the log into the database, and that is part of the
  // measured time.
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

// A million records in each store, made once for the read benchmarks.
const std::string& NumbrookMillion() {
  // The library may call a benchmark function several times to settle on its iteration count; the
  // static makes sure the million records are written on the first call only. Callers ask for the
  // name before their timed loop, so the filling is never measured.
  static const std::string name = [] {
    const std::string n = (Dir() / "MILLION.DAT").string();
    NumbrookFill(PosixFileEnv(), n, kBulk, true);
    return n;
  }();
  return name;
}
const std::string& SqliteMillion() {
  static const std::string name = [] {
    const std::string n = (Dir() / "million.sqlite").string();
    SqliteRemove(n);
    SqliteFill(n, kBulk, true, Sqlite::kFair);
    return n;
  }();
  return name;
}
// With a separate index, for the rebuild (a rowid table has no index to
// rebuild).
const std::string& SqliteMillionWithIndex() {
  // A database of its own, because the set-up with the index differs from the one the open and
  // scan benchmarks read.
  static const std::string name = [] {
    const std::string n = (Dir() / "million-index.sqlite").string();
    SqliteRemove(n);
    SqliteFill(n, kBulk, true, Sqlite::kRollbackWithIndex);
    return n;
  }();
  return name;
}

// ---- appends ------------------------------------------------------------------

void BM_BulkAppend_Numbrook_Batched(benchmark::State& state) {
  const std::string name = (Dir() / "BULK.DAT").string();
  for (auto _ : state) {
    // Deleting the last round's files is not part of an append, so the clock stands still
    // meanwhile. NumbrookFill needs them gone, as it creates the file anew each time.
    state.PauseTiming();
    RemoveFiles(name);
    state.ResumeTiming();
    NumbrookFill(PosixFileEnv(), name, kBulk, true);
  }
  state.SetItemsProcessed(state.iterations() * kBulk);
}

// Takes the unbatched path, where each append does its own full work, but through NoSyncEnv. Set
// against the batched figure it shows what appending one at a time costs besides the disk.
void BM_BulkAppend_Numbrook_EachAppendWithoutSync(benchmark::State& state) {
  const std::string name = (Dir() / "NOSYNC.DAT").string();
  NoSyncEnv env;
  for (auto _ : state) {
    state.PauseTiming();
    RemoveFiles(name);
    state.ResumeTiming();
    NumbrookFill(env, name, kBulk, false);
  }
  state.SetItemsProcessed(state.iterations() * kBulk);
}

template <Sqlite kSetup>
void BM_BulkAppend_Sqlite_OneTransaction(benchmark::State& state) {
  const std::string name = (Dir() / "bulk.sqlite").string();
  for (auto _ : state) {
    state.PauseTiming();
    SqliteRemove(name);
    state.ResumeTiming();
    SqliteFill(name, kBulk, true, kSetup);
  }
  state.SetItemsProcessed(state.iterations() * kBulk);
}

// Creating and closing the file are timed with the 2,000 appends, as opening, making the table and
// closing are on the SQLite side.
void BM_SyncedAppend_Numbrook(benchmark::State& state) {
  const std::string name = (Dir() / "SYNCED.DAT").string();
  for (auto _ : state) {
    state.PauseTiming();
    RemoveFiles(name);
    state.ResumeTiming();
    NumbrookFill(PosixFileEnv(), name, kSynced, false);
  }
  state.SetItemsProcessed(state.iterations() * kSynced);
}

template <Sqlite kSetup>
void BM_SyncedAppend_Sqlite_TransactionEach(benchmark::State& state) {
  const std::string name = (Dir() / "synced.sqlite").string();
  for (auto _ : state) {
    state.PauseTiming();
    SqliteRemove(name);
    state.ResumeTiming();
    SqliteFill(name, kSynced, false, kSetup);
  }
  state.SetItemsProcessed(state.iterations() * kSynced);
}

// ---- open: the file ready and its first record in key order read ---------------

void BM_Open_Numbrook(benchmark::State& state) {
  const FileDecl d = BenchDecl(NumbrookMillion());
  Record r{};
  for (auto _ : state) {
    // The object is made and destroyed within the loop, so each round starts from a file that
    // isn't open.
    DataFile f(d, r, PosixFileEnv(), AbortingHooks());
    // The order matters: open, go to the start of the key order, then read. The || stops at the
    // first step that fails.
    if (!f.Open().ok() || !f.StartKeyOrder().ok() || !f.ReadNext().ok()) std::abort();
    benchmark::DoNotOptimize(r);
  }
}

void BM_Open_Sqlite(benchmark::State& state) {
  const std::string& name = SqliteMillion();
  Record r{};
  for (auto _ : state) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a wrong path is an error instead of a new, empty database.
    Check(sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    sqlite3_stmt* q = nullptr;
    // Preparing the query is timed as well. With time as the rowid, ORDER BY walks the tree and
    // needs no sort, so the first row comes at once.
    Check(sqlite3_prepare_v2(db, "SELECT rec FROM log ORDER BY time", -1, &q, nullptr), db);
    if (sqlite3_step(q) != SQLITE_ROW) std::abort();
    // The blob belongs to the statement and is gone once it is finalized, so it is copied out
    // first.
    std::memcpy(r.data(), sqlite3_column_blob(q, 0), r.size());
    benchmark::DoNotOptimize(r);
    sqlite3_finalize(q);
    sqlite3_close(db);
  }
}

// ---- rebuild of the key ------------------------------------------------------------

void BM_Rebuild_Numbrook(benchmark::State& state) {
  const FileDecl d = BenchDecl(NumbrookMillion());
  Record r{};
  DataFile f(d, r, PosixFileEnv(), AbortingHooks());
  for (auto _ : state) {
    // RebuildKeys is called on a file object that has not been opened here, so the figure holds
    // whatever the rebuild itself has to open and read.
    if (!f.RebuildKeys().ok()) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kBulk);
}

void BM_Rebuild_Sqlite(benchmark::State& state) {
  const std::string& name = SqliteMillionWithIndex();
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
  // SQLite doesn't store this setting in the database; it has to be given again on each
  // connection.
  Exec(db, "PRAGMA synchronous=FULL");
  for (auto _ : state) Exec(db, "REINDEX log_time");
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kBulk);
}

// ---- scan in key order ----------------------------------------------------------------

void BM_Scan_Numbrook(benchmark::State& state) {
  const FileDecl d = BenchDecl(NumbrookMillion());
  Record r{};
  DataFile f(d, r, PosixFileEnv(), AbortingHooks());
  if (!f.Open().ok()) std::abort();
  for (auto _ : state) {
    std::int64_t n = 0;
    // Goes back to the first key, so that one open file serves every round.
    if (!f.StartKeyOrder().ok()) std::abort();
    // The end is asked for before each read: after the last record EndOfFile must already be true,
    // or the next ReadNext would fail and abort.
    while (!f.EndOfFile()) {
      if (!f.ReadNext().ok()) std::abort();
      ++n;
    }
    // A scan that stopped early would look fast, so the count has to be exactly kBulk.
    if (n != kBulk) std::abort();
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * kBulk);
}

void BM_Scan_Sqlite(benchmark::State& state) {
  const std::string& name = SqliteMillion();
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
  sqlite3_stmt* q = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT rec FROM log ORDER BY time", -1, &q, nullptr), db);
  Record r{};
  for (auto _ : state) {
    std::int64_t n = 0;
    while (sqlite3_step(q) == SQLITE_ROW) {
      std::memcpy(r.data(), sqlite3_column_blob(q, 0), r.size());
      ++n;
    }
    // Puts the prepared query back at its first row for the next round; preparing it is left out
    // of this figure.
    sqlite3_reset(q);
    if (n != kBulk) std::abort();
    benchmark::DoNotOptimize(r);
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kBulk);
}

// Iterations fixes the number of rounds, where the library would otherwise repeat until it had
// enough time on the clock. Three rounds here already write three million records.
BENCHMARK(BM_BulkAppend_Numbrook_Batched)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BulkAppend_Numbrook_EachAppendWithoutSync)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_BulkAppend_Sqlite_OneTransaction<Sqlite::kFair>)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_BulkAppend_Sqlite_OneTransaction<Sqlite::kRollbackWithIndex>)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_SyncedAppend_Numbrook)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SyncedAppend_Sqlite_TransactionEach<Sqlite::kFair>)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_SyncedAppend_Sqlite_TransactionEach<Sqlite::kRollbackWithIndex>)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// No fixed count here: one open is short, so the library picks how many rounds it needs for a
// steady figure.
BENCHMARK(BM_Open_Numbrook)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Open_Sqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rebuild_Numbrook)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Rebuild_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Scan_Numbrook)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Scan_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- interleaved pairs -------------------------------------------------------------

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, since sorting would break the pairing of the caller's lists. An even count gives
// the mean of the middle two: 1, 2, 3, 10 gives 2.5. The list must hold at least one value.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs numbrook's and SQLite's side of one figure in turn, `pairs` times
// (A B A B ...), and prints the medians of each side, of the per-pair
// ratios and of the per-pair differences.
void Pair(const char* figure, int pairs, const std::function<void()>& prepare_a,
          const std::function<void()>& a, const std::function<void()>& prepare_b,
          const std::function<void()>& b) {
  std::vector<double> ta, tb, ratio, diff;
  for (int i = 0; i < pairs; ++i) {
    // Both prepare steps run outside Seconds, so clearing old files is not counted for either
    // side.
    prepare_a();
    ta.push_back(Seconds(a));
    prepare_b();
    tb.push_back(Seconds(b));
    // SQLite's time over numbrook's: 2 ms against 6 ms gives 3.00x and a difference of 4 ms, and a
    // ratio below 1 means SQLite was faster. Taking it within each pair lets a slow spell of the
    // disk weigh on both sides alike.
    ratio.push_back(tb.back() / ta.back());
    // Already in milliseconds, unlike ta and tb, which are turned from seconds when printed.
    diff.push_back((tb.back() - ta.back()) * 1e3);
  }
  std::printf(
      "%-34s numbrook %9.3f ms  SQLite %9.3f ms  ratio %5.2fx (min %5.2f, max %5.2f)  diff %8.3f "
      "ms\n",
      figure, Median(ta) * 1e3, Median(tb) * 1e3, Median(ratio),
      *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()),
      Median(diff));
}

int RunPairs(int pairs) {
  // Synced appends measure the disk under the scratch folder: a folder in
  // memory makes every sync free.
  struct statfs fs {};
  constexpr long kTmpfs = 0x01021994;
  // This only warns and the run goes on, because the scan figure doesn't depend on syncs. If
  // statfs fails, the warning is left out.
  if (statfs(Dir().c_str(), &fs) == 0 && fs.f_type == kTmpfs) {
    std::fprintf(
        stderr, "%s is in memory (tmpfs): the synced figures wait for no disk; set NBK_BENCH_DIR\n",
        Dir().c_str());
  }
  const std::string nbk = (Dir() / "PAIR.DAT").string();
  const std::string sql = (Dir() / "pair.sqlite").string();
  for (Sqlite setup : {Sqlite::kFair, Sqlite::kRollbackWithIndex}) {
    // The labels spell out kSynced by hand, so they have to change along with it.
    const char* name =
        setup == Sqlite::kFair ? "2,000 synced appends (fair)" : "2,000 synced appends (rollback)";
    Pair(
        name, pairs, [&] { RemoveFiles(nbk); },
        [&] { NumbrookFill(PosixFileEnv(), nbk, kSynced, false); }, [&] { SqliteRemove(sql); },
        [&] { SqliteFill(sql, kSynced, false, setup); });
  }
  // For the scan both stores are opened, and the query prepared, once before the pairs start. What
  // is timed is the reading alone, so neither side has anything to prepare.
  const FileDecl d = BenchDecl(NumbrookMillion());
  Record r{};
  DataFile f(d, r, PosixFileEnv(), AbortingHooks());
  if (!f.Open().ok()) std::abort();
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(SqliteMillion().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
  sqlite3_stmt* q = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT rec FROM log ORDER BY time", -1, &q, nullptr), db);
  Pair(
      "scan 1M in key order (fair)", pairs, [] {},
      [&] {
        // Each pair starts again at the first key; the sqlite3_reset on the other side does the
        // same for the query.
        if (!f.StartKeyOrder().ok()) std::abort();
        while (!f.EndOfFile()) {
          if (!f.ReadNext().ok()) std::abort();
        }
        benchmark::DoNotOptimize(r);
      },
      [] {},
      [&] {
        while (sqlite3_step(q) == SQLITE_ROW)
          std::memcpy(r.data(), sqlite3_column_blob(q, 0), r.size());
        sqlite3_reset(q);
        benchmark::DoNotOptimize(r);
      });
  sqlite3_finalize(q);
  sqlite3_close(db);
  return 0;
}

}  // namespace
}  // namespace numbrook

// `data_bench --pairs=N` runs the synced appends and the scan as N
// interleaved pairs; anything else goes to Google Benchmark.
int main(int argc, char** argv) {
  // 8 is the length of "--pairs=", so the number starts at argv[1] + 8. The option counts only
  // when it stands alone.
  if (argc == 2 && std::strncmp(argv[1], "--pairs=", 8) == 0)
    return numbrook::RunPairs(std::atoi(argv[1] + 8));
  benchmark::Initialize(&argc, argv);
  // Initialize takes the flags it knows out of argv, so whatever is left is a mistake and nothing
  // is run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
