// Fault injection by count and simulated crashes on the in-memory disk:
// whatever call fails and wherever the process dies, the next start opens
// the files as they were before the operation or after it (possibly through
// a key rebuild), never refuses them, and never loses an append that had
// returned.
#include <gtest/gtest.h>

#include "services/data/data_file.h"
#include "services/data/testing/hook_log.h"
#include "services/data/testing/mem_file_env.h"
#include "services/data/testing/sample_record.h"

namespace numbrook {
namespace {

using Contents = std::vector<std::string>;

const FileDecl& CrashDecl() {
  static const FileDecl decl = SampleDeclaration();
  return decl;
}

Contents Times(std::initializer_list<int> times) {
  Contents c;
  for (int t : times) c.push_back(std::to_string(t) + ":56");
  return c;
}

void Build(MemFileEnv& env, std::initializer_list<int> times) {
  SampleRecord rec{};
  DataFile f(CrashDecl(), rec, env, {});
  ASSERT_EQ(f.Create().code, 0);
  for (int t : times) {
    FillRecord(CrashDecl(), rec, t);
    ASSERT_EQ(f.Append().code, 0);
  }
}

bool AppendTime(DataFile& f, SampleRecord& rec, int t) {
  FillRecord(CrashDecl(), rec, t);
  return f.Append().ok();
}

struct Scenario {
  const char* name;
  void (*setup)(MemFileEnv&);               // the files before the session
  void (*start)(DataFile&, SampleRecord&);  // the session up to the operation
  bool (*op)(DataFile&, SampleRecord&);     // the operation; true when it succeeded
  // What the files may hold afterwards; the last entry is the state after a
  // successful operation, the only one allowed once the operation returned.
  std::vector<Contents> allowed;
};

void OpenIt(DataFile& f, SampleRecord&) { ASSERT_EQ(f.Open().code, 0); }
void OpenForRebuild(DataFile& f, SampleRecord&) { ASSERT_EQ(f.Open().code, kKeyFileMustBeRebuilt); }
void Nothing(DataFile&, SampleRecord&) {}

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> s = {
      {"create where there is no file",
       [](MemFileEnv&) {},
       Nothing,
       [](DataFile& f, SampleRecord&) { return f.Create().ok(); },
       {Times({})}},
      {"create over a file with records",
       [](MemFileEnv& e) {
         Build(e, {1, 2, 3});
       },
       Nothing,
       [](DataFile& f, SampleRecord&) { return f.Create().ok(); },
       {Times({1, 2, 3}), Times({})}},
      {"append to a closed file",
       [](MemFileEnv& e) {
         Build(e, {1, 2, 3});
       },
       OpenIt,
       [](DataFile& f, SampleRecord& r) { return AppendTime(f, r, 4); },
       {Times({1, 2, 3}), Times({1, 2, 3, 4})}},
      {"append after an append that returned",
       [](MemFileEnv& e) {
         Build(e, {1, 2});
       },
       [](DataFile& f, SampleRecord& r) {
         OpenIt(f, r);
         ASSERT_TRUE(AppendTime(f, r, 3));
       },
       [](DataFile& f, SampleRecord& r) { return AppendTime(f, r, 4); },
       {Times({1, 2, 3}), Times({1, 2, 3, 4})}},
      {"append inside the zeros grown ahead",
       [](MemFileEnv& e) {
         Build(e, {1});
         e.growth_ahead = 512;  // the appends of 2, 3 and 4 all fall in the chunk 2 grows
       },
       [](DataFile& f, SampleRecord& r) {
         OpenIt(f, r);
         ASSERT_TRUE(AppendTime(f, r, 2));
         ASSERT_TRUE(AppendTime(f, r, 3));
       },
       [](DataFile& f, SampleRecord& r) { return AppendTime(f, r, 4); },
       {Times({1, 2, 3}), Times({1, 2, 3, 4})}},
      {"append out of key order",
       [](MemFileEnv& e) {
         Build(e, {5, 7});
       },
       OpenIt,
       [](DataFile& f, SampleRecord& r) { return AppendTime(f, r, 6); },
       {Times({5, 7}), Times({5, 6, 7})}},
      {"batch of appends",
       [](MemFileEnv& e) { Build(e, {1}); },
       OpenIt,
       [](DataFile& f, SampleRecord& r) {
         f.BeginBatch();
         const bool ok = AppendTime(f, r, 2) && AppendTime(f, r, 3);
         return f.EndBatch().ok() && ok;
       },
       {Times({1}), Times({1, 2}), Times({1, 2, 3})}},
      {"empty",
       [](MemFileEnv& e) {
         Build(e, {1, 2, 3});
       },
       OpenIt,
       [](DataFile& f, SampleRecord&) { return f.Empty().ok(); },
       {Times({1, 2, 3}), Times({})}},
      {"empty then append",
       [](MemFileEnv& e) {
         Build(e, {1, 2, 3});
       },
       OpenIt,
       [](DataFile& f, SampleRecord& r) { return f.Empty().ok() && AppendTime(f, r, 9); },
       {Times({1, 2, 3}), Times({}), Times({9})}},
      {"rebuild with a torn last record",
       [](MemFileEnv& e) {
         Build(e, {3, 1, 2});
         e.Remove("NUMBROOK.KEY");
         e.SetContents("NUMBROOK.DAT", e.Contents("NUMBROOK.DAT") + std::string(46 + 30, 'L'));
       },
       OpenForRebuild,
       [](DataFile& f, SampleRecord&) { return f.RebuildKeys().ok(); },
       {Times({1, 2, 3})}},
      {"close after appends",
       [](MemFileEnv& e) { Build(e, {1}); },
       [](DataFile& f, SampleRecord& r) {
         OpenIt(f, r);
         ASSERT_TRUE(AppendTime(f, r, 2));
       },
       [](DataFile& f, SampleRecord&) { return f.Close().ok(); },
       {Times({1, 2})}},
  };
  return s;
}

bool Allowed(const Scenario& s, const Contents& got) {
  return std::find(s.allowed.begin(), s.allowed.end(), got) != s.allowed.end();
}

// What the next start finds: the file opened (rebuilding its key file when
// told to), its records in key order, and whether it takes another append.
// Empty when the data file is missing.
testing::AssertionResult NextStart(MemFileEnv& env, const Scenario& s, bool returned) {
  SampleRecord rec{};
  HookLog hooks;
  DataFile f(CrashDecl(), rec, env, hooks.Hooks());
  int code = f.Open().code;
  if (code == kFileNotFound) {
    if (returned || !Allowed(s, {})) return testing::AssertionFailure() << "data file missing";
    return testing::AssertionSuccess();
  }
  if (code == kKeyFileMustBeRebuilt) code = f.RebuildKeys().code;
  if (code != 0 || !hooks.fatal.empty()) {
    return testing::AssertionFailure()
           << "open gave " << code << " " << (hooks.fatal.empty() ? "" : hooks.fatal[0]);
  }
  const Contents got = ReadAllInKeyOrder(CrashDecl(), f, rec);
  std::string list;
  for (const std::string& g : got) list += g + " ";
  if (!Allowed(s, got)) return testing::AssertionFailure() << "records " << list;
  if (returned && got != s.allowed.back()) return testing::AssertionFailure() << "lost: " << list;
  if (!AppendTime(f, rec, 500) || f.ReadByNumber(f.CurrentRecordNumber()).code != 0) {
    return testing::AssertionFailure() << "append after recovery failed: " << f.ErrorText();
  }
  // Temporary files a killed session left were removed by the open.
  if (env.Names() != std::vector<std::string>{"NUMBROOK.DAT", "NUMBROOK.KEY"}) {
    std::string names;
    for (const std::string& n : env.Names()) names += n + " ";
    return testing::AssertionFailure() << "files left: " << names;
  }
  return testing::AssertionSuccess();
}

// The process dies after each count of mutating calls in turn; every way
// the unsynced writes may have reached the disk, each cut at every byte,
// is then started from.
TEST(Crash, EveryCutOfEveryMomentOpensAsPromised) {
  for (const Scenario& s : Scenarios()) {
    MemFileEnv base;
    s.setup(base);
    for (long n = 0;; ++n) {
      MemFileEnv env = base;
      SampleRecord rec{};
      HookLog hooks;
      bool returned = false;
      bool done = false;
      {
        DataFile f(CrashDecl(), rec, env, hooks.Hooks());
        s.start(f, rec);
        env.faults.die_after = env.counts.mutations + n;
        returned = s.op(f, rec);
        done = !env.Dead();
        env.Die();  // killed right here, before any clean close
      }
      ASSERT_TRUE(!done || returned) << s.name << " completed without success";
      const std::size_t points = env.CrashPoints();
      for (std::size_t p = 0; p < points; ++p) {
        MemFileEnv crashed = env;
        crashed.Crash(p);
        ASSERT_TRUE(NextStart(crashed, s, returned))
            << s.name << ", dead after " << n << " calls, cut " << p << " of " << points;
      }
      if (done) break;
    }
  }
}

// What the next start reports after the process was killed, every write
// having reached the disk: the key file needs no rebuild unless records
// were added since it was last written (at create, rebuild, empty, close).
TEST(Crash, KeyFileIsRebuiltOnlyWhenItMayLag) {
  struct Case {
    const char* what;
    void (*session)(DataFile&, SampleRecord&);
    int open_code;
  } cases[] = {
      {"nothing changed", [](DataFile&, SampleRecord&) {}, 0},
      {"appended", [](DataFile& f, SampleRecord& r) { AppendTime(f, r, 4); },
       kKeyFileMustBeRebuilt},
      {"emptied", [](DataFile& f, SampleRecord&) { f.Empty(); }, 0},
      {"emptied, appended", [](DataFile& f, SampleRecord& r) { f.Empty(), AppendTime(f, r, 1); },
       kKeyFileMustBeRebuilt},
      {"appended, closed", [](DataFile& f, SampleRecord& r) { AppendTime(f, r, 4), f.Close(); }, 0},
  };
  for (const Case& c : cases) {
    MemFileEnv env;
    Build(env, {1, 2, 3});
    SampleRecord rec{};
    {
      DataFile f(CrashDecl(), rec, env, {});
      ASSERT_EQ(f.Open().code, 0) << c.what;
      c.session(f, rec);
      env.Die();
    }
    env.Crash(env.CrashPoints() - 1);
    DataFile g(CrashDecl(), rec, env, {});
    EXPECT_EQ(g.Open().code, c.open_code) << c.what;
  }
}

// A session killed while its data file ends in zeros grown ahead: the next
// start rebuilds the key file, finds every record, numbers the next one
// after the last record (not after the zeros), and once closed the data file
// ends with its last slot, as a file that was never grown ahead does.
TEST(Crash, ZerosGrownAheadAreCutOffByTheRebuild) {
  constexpr std::size_t kHeader = 274, kSlot = 41 + 5;
  for (std::size_t growth : {std::size_t{64}, std::size_t{128}, std::size_t{4096}}) {
    MemFileEnv env;
    env.growth_ahead = growth;
    Build(env, {1});
    SampleRecord rec{};
    {
      DataFile f(CrashDecl(), rec, env, {});
      ASSERT_EQ(f.Open().code, 0);
      ASSERT_TRUE(AppendTime(f, rec, 2));
      ASSERT_TRUE(AppendTime(f, rec, 3));
      env.Die();
    }
    env.Crash(env.CrashPoints() - 1);
    const std::size_t grown = env.Contents("NUMBROOK.DAT").size();
    ASSERT_GT(grown, kHeader + 3 * kSlot) << growth;
    ASSERT_EQ(grown % growth, 0u) << growth;
    {
      DataFile g(CrashDecl(), rec, env, {});
      ASSERT_EQ(g.Open().code, kKeyFileMustBeRebuilt) << growth;
      ASSERT_EQ(g.RebuildKeys().code, 0) << growth;
      EXPECT_EQ(env.Contents("NUMBROOK.DAT").size(), kHeader + 3 * kSlot) << growth;
      ASSERT_TRUE(AppendTime(g, rec, 4)) << growth;
      EXPECT_EQ(g.CurrentRecordNumber(), 4u) << growth;
    }
    EXPECT_EQ(env.Contents("NUMBROOK.DAT").size(), kHeader + 4 * kSlot) << growth;
    DataFile h(CrashDecl(), rec, env, {});
    ASSERT_EQ(h.Open().code, 0) << growth;
    EXPECT_EQ(ReadAllInKeyOrder(CrashDecl(), h, rec), Times({1, 2, 3, 4})) << growth;
  }
}

enum class Fault { kWrite, kSync, kRename };

// The Nth write, sync or rename of the operation fails with an I/O error.
// Aborting ends the program with the report and leaves files that open as
// before or after; retrying completes the operation.
TEST(Fault, EveryFailedCallIsAskedAboutAndRecovers) {
  for (Fault kind : {Fault::kWrite, Fault::kSync, Fault::kRename}) {
    for (const Scenario& s : Scenarios()) {
      for (bool retry : {false, true}) {
        for (int n = 1;; ++n) {
          MemFileEnv env;
          s.setup(env);
          SampleRecord rec{};
          HookLog hooks;
          hooks.answer_retry = retry;
          bool returned = false;
          int seen = 0;
          int target = 0;
          std::string faulted;
          std::string temporaries;  // left beside the files after the failure
          {
            DataFile f(CrashDecl(), rec, env, hooks.Hooks());
            s.start(f, rec);
            int* count = kind == Fault::kWrite  ? &env.counts.writes
                         : kind == Fault::kSync ? &env.counts.syncs
                                                : &env.counts.renames;
            int* fault = kind == Fault::kWrite  ? &env.faults.fail_write
                         : kind == Fault::kSync ? &env.faults.fail_sync
                                                : &env.faults.fail_rename;
            target = *count + n;
            *fault = target;
            returned = s.op(f, rec);
            seen = *count;
            faulted = env.counts.faulted;
            for (const std::string& name : env.Names()) {
              if (name.find(".tmp") != std::string::npos) temporaries += name + " ";
            }
            if (!retry) env.Die();  // abort ends the program at once
          }
          const std::string where = std::string(s.name) + ", failing call " + std::to_string(n) +
                                    (retry ? ", retried" : ", aborted");
          if (seen < target) {
            EXPECT_TRUE(returned) << where;
            EXPECT_TRUE(hooks.asked.empty()) << where;
            break;
          }
          ASSERT_EQ(hooks.asked.size(), 1u) << where;
          EXPECT_EQ(hooks.asked[0], "DEVICE ERROR WRITING " + faulted) << where;
          EXPECT_EQ(temporaries, "") << where;
          if (retry) {
            EXPECT_TRUE(returned) << where;
            EXPECT_TRUE(hooks.fatal.empty()) << where;
          } else {
            EXPECT_FALSE(returned) << where;
            ASSERT_EQ(hooks.fatal.size(), 1u) << where;
            EXPECT_EQ(hooks.fatal[0].rfind("ERROR IN ", 0), 0u) << where << ": " << hooks.fatal[0];
            // The report names the file whose call failed.
            EXPECT_NE(hooks.fatal[0].find("90 DEVICE ERROR (" + faulted + ": Input/output error)"),
                      std::string::npos)
                << hooks.fatal[0];
          }
          MemFileEnv as_left = env;
          as_left.Crash(as_left.CrashPoints() - 1);  // every write reached the disk
          EXPECT_TRUE(NextStart(as_left, s, returned)) << where << ", writes kept";
          env.Crash(0);  // only what was synced
          EXPECT_TRUE(NextStart(env, s, returned)) << where << ", unsynced writes lost";
        }
      }
    }
  }
}

// A full disk, or a file at the size limit of the process, is named as
// such, and the append goes through once there is room again. When only the
// zeros grown ahead of the record find no room, the record is written alone
// and nothing is asked.
TEST(Fault, DiskFullIsPutToTheUserAndRetried) {
  for (auto [error, question] : {std::pair{ENOSPC, "DISK FULL WRITING NUMBROOK.DAT"},
                                 std::pair{EFBIG, "FILE TOO LARGE WRITING NUMBROOK.DAT"}}) {
    for (std::size_t growth : {std::size_t{0}, std::size_t{128}}) {
      MemFileEnv env;
      Build(env, {1});
      env.growth_ahead = growth;
      SampleRecord rec{};
      HookLog hooks;
      hooks.answer_retry = true;
      DataFile f(CrashDecl(), rec, env, hooks.Hooks());
      ASSERT_EQ(f.Open().code, 0);
      env.faults.fail_write =
          env.counts.writes + 2;  // the record (and zeros), after the key file's flag
      env.faults.error = error;
      ASSERT_TRUE(AppendTime(f, rec, 2)) << question;
      EXPECT_EQ(hooks.asked,
                growth == 0 ? std::vector<std::string>{question} : std::vector<std::string>{})
          << question << ", growth " << growth;
      EXPECT_EQ(ReadAllInKeyOrder(CrashDecl(), f, rec), Times({1, 2}));
      ASSERT_EQ(f.Close().code, 0);
      EXPECT_EQ(env.Contents("NUMBROOK.DAT").size(), 274u + 2 * 46)
          << question << ", growth " << growth;
    }
  }
}

// Every step on a temporary file, from its making to its rename, is taken
// with the ending signals held: no signal leaves one behind.
TEST(Fault, TemporaryFilesAreWrittenWithTheEndingSignalsHeld) {
  for (const Scenario& s : Scenarios()) {
    MemFileEnv env;
    s.setup(env);
    SampleRecord rec{};
    DataFile f(CrashDecl(), rec, env, {});
    s.start(f, rec);
    env.counts.temporary_steps_unheld = 0;
    ASSERT_TRUE(s.op(f, rec)) << s.name;
    f.Close();
    EXPECT_EQ(env.counts.temporary_steps_unheld, 0) << s.name;
  }
}

}  // namespace
}  // namespace numbrook
