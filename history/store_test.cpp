/*
 * Exercises the history store on real files: runs go in through WriteRun and come back through
 * TEST_ReadHistoryFile or a HistoryReader, and one test looks at the marks with SQLite directly.
 * The Store fixture owns a scratch folder, and the tests make their history folders inside it,
 * since WriteRun does not create one. SampleRun supplies the runs, with fields changed where a
 * test must tell them apart. Tests that need another user or a small filesystem are skipped when
 * the process may not set them up. Several tests compare whole status texts, so a message reworded
 * in the store must be reworded here too.
 */
#include "history/store.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "history/sqlite_loader.h"
#include "services/platform/platform_testing.h"
#include "testing/kit.h"

namespace numbrook {
namespace {

namespace fs = std::filesystem;

// Users and a group no account on a test machine has.
constexpr uid_t kPupil = 64001;
constexpr uid_t kOtherPupil = 64002;
constexpr gid_t kPupils = 64200;

// Builds the 7 times table, one answer per attempt: attempt 1 is 7 x 1 answered "1,2" and marked
// wrong, attempt 2 is 14 given after a hint, and the later ones are plain right answers. The
// quotes and comma in the pupil's name check that text is stored unaltered. `right` is a fixed 1,
// not a count of the answers, and no id is set.
KeptRun SampleRun(const std::string& login, int answers = 3) {
  KeptRun run;
  run.login = login;
  run.pupil = "Ann, \"the\" 1st";
  run.started = "1995-01-01T09:15:00";
  run.started_utc = "2026-12-23T08:15:00Z";
  run.type = "multiplication";
  run.series = "7";
  run.problems = 20;
  run.attempts = answers;
  run.right = 1;
  run.elapsed = 5437;
  for (int i = 1; i <= answers; ++i) {
    run.answers.push_back({i, 7, "x", i, i == 1 ? "1,2" : std::to_string(7 * i),
                           std::to_string(7 * i), i != 1, i == 2, 1000 + i});
  }
  return run;
}

// Reads through a symbolic link to its target, and gives an empty string for a file that cannot be
// opened.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs `body` in a child process as `uid`/`gid`; its exit status (0 when
// body returned true).
int AsUser(uid_t uid, gid_t gid, const std::function<bool()>& body) {
  // A fork because the change of user cannot be undone in the test's own process. The child leaves
  // by _exit, so it neither runs the test program's exit handlers nor flushes its copied buffers a
  // second time.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const gid_t groups[] = {gid};
    // The groups go first: once setuid has given up root, the process may no longer change them.
    // Status 99 keeps a failed change of user apart from a body that returned false.
    if (::setgroups(1, groups) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(99);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status, so it is reported as 98.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

class Store : public ::testing::Test {
 protected:
  // The scratch folder is opened to 0755 so that a child running as another user can reach the
  // history folder inside it.
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    ::chmod(dir_.c_str(), 0755);
  }
  // The small filesystem must be unmounted before scratch_ is destroyed, which happens after
  // TearDown.
  void TearDown() override {
    if (mounted_) ::umount(Folder().c_str());
  }
  // A folder inside the test's own.
  std::string Folder(const std::string& name = "class") { return dir_ + "/" + name; }

  // Callers that pass no `status` notice a failed reading only by the runs they get, so they
  // should check the count.
  std::vector<KeptRun> Read(const std::string& path, HistoryStatus* status = nullptr) {
    std::vector<KeptRun> runs;
    HistoryStatus s = TEST_ReadHistoryFile(path, &runs);
    if (status != nullptr) *status = s;
    return runs;
  }

  // Must stay declared before dir_, whose initializer takes its path from it.
  kit::ScratchFolder scratch_{"numbrook-history"};
  std::string dir_ = scratch_.path();
  bool mounted_ = false;
};

TEST_F(Store, ARunComesBackAsWrittenAndTheFileIsMarkedAsAHistory) {
  ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
  ASSERT_EQ(WriteRun(Folder(), SampleRun("ann")).text, "");
  // Neither run has an id, and both must be kept. They also share one started_utc, so finding the
  // three-answer run at runs[0] pins equal times to the order of writing.
  ASSERT_EQ(WriteRun(Folder(), SampleRun("ann", 1)).text, "");
  HistoryStatus status;
  std::vector<KeptRun> runs = Read(HistoryFile(Folder(), "ann"), &status);
  ASSERT_EQ(status.text, "");
  ASSERT_EQ(runs.size(), 2u);
  const KeptRun want = SampleRun("ann");
  const KeptRun& got = runs[0];
  EXPECT_EQ(got.pupil, want.pupil);
  EXPECT_EQ(got.started, want.started);
  EXPECT_EQ(got.started_utc, want.started_utc);
  EXPECT_EQ(got.type, want.type);
  EXPECT_EQ(got.series, want.series);
  EXPECT_EQ(got.problems, 20);
  EXPECT_EQ(got.attempts, 3);
  EXPECT_EQ(got.right, 1);
  EXPECT_EQ(got.elapsed, 5437);
  ASSERT_EQ(got.answers.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const KeptAnswer& a = got.answers[i];
    const KeptAnswer& w = want.answers[i];
    EXPECT_EQ(a.attempt, w.attempt) << i;
    EXPECT_EQ(a.first, w.first) << i;
    EXPECT_EQ(a.op, w.op) << i;
    EXPECT_EQ(a.second, w.second) << i;
    EXPECT_EQ(a.answer, w.answer) << i;
    EXPECT_EQ(a.correct, w.correct) << i;
    EXPECT_EQ(a.right, w.right) << i;
    EXPECT_EQ(a.after_hint, w.after_hint) << i;
    EXPECT_EQ(a.ms, w.ms) << i;
  }
  EXPECT_EQ(runs[1].answers.size(), 1u);

  // Opened with plain SQLite, since the reading above does not show the marks or the journal mode.
  sqlite3* db = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2(HistoryFile(Folder(), "ann").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
      SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(
      db, "SELECT * FROM pragma_application_id, pragma_user_version, pragma_journal_mode", -1,
      &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), kHistoryApplicationId);
  EXPECT_EQ(sqlite3_column_int(stmt, 1), kHistoryVersion);
  EXPECT_STRNE(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)), "wal")
      << "a reader without write access could not open a WAL database";
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// A run comes with its id; sent again (a retry after a lost answer), it is
// kept once, its answers too.
TEST_F(Store, ARunSentTwiceIsKeptOnce) {
  ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
  KeptRun run = SampleRun("ann");
  run.id = "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b";
  ASSERT_EQ(WriteRun(Folder(), run).text, "");
  // The second write of the same id must report success, not a duplicate: a sender that repeats
  // itself has nothing to put right.
  ASSERT_EQ(WriteRun(Folder(), run).text, "");
  KeptRun other = SampleRun("ann", 1);
  other.id = "2c5f39cb-3ab2-4e4c-b4a6-f02ac6b8744c";
  ASSERT_EQ(WriteRun(Folder(), other).text, "");
  std::vector<KeptRun> runs = Read(HistoryFile(Folder(), "ann"));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].id, run.id);
  EXPECT_EQ(runs[0].answers.size(), 3u);
  EXPECT_EQ(runs[1].id, other.id);
}

// A file kept before runs had ids is read as it is, and the pupil's next
// run gives every old run an id of its own.
TEST_F(Store, AFileOfTheFirstVersionIsReadThenBroughtUpToDate) {
  ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
  const std::string path = HistoryFile(Folder(), "ann");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // These tables have no uuid column and no unsent table. They are spelled out here, not taken
  // from the store, so that a change to the present schema cannot alter what an old file looks
  // like. The application_id is kHistoryApplicationId in decimal: 0x4E424B48 is 1312967496.
  ASSERT_EQ(sqlite3_exec(
                db,
                // The first version's tables, as it made them.
                "CREATE TABLE runs(  id INTEGER PRIMARY KEY,  login TEXT NOT NULL, pupil TEXT NOT"
                " NULL,  started TEXT NOT NULL, started_utc TEXT NOT NULL,  type TEXT NOT NULL,"
                " series TEXT NOT NULL,  problems INTEGER NOT NULL, attempts INTEGER NOT NULL,"
                " right INTEGER NOT NULL,  elapsed INTEGER NOT NULL);"
                "CREATE TABLE answers(  run INTEGER NOT NULL REFERENCES runs(id), attempt INTEGER"
                " NOT NULL,  first INTEGER NOT NULL, operator TEXT NOT NULL, second INTEGER NOT"
                " NULL,  answer TEXT NOT NULL, correct TEXT NOT NULL,  right INTEGER NOT NULL, ms"
                " INTEGER NOT NULL, after_hint INTEGER NOT NULL,  PRIMARY KEY(run, attempt))"
                " WITHOUT ROWID;"
                "INSERT INTO runs VALUES(1, 'ann', 'Ann', '1995-01-01T09:00:00',"
                " '2026-12-01T09:00:00Z', 'addition', '3', 20, 1, 1, 100);"
                "INSERT INTO runs VALUES(2, 'ann', 'Ann', '1995-01-02T09:00:00',"
                " '2026-12-02T09:00:00Z', 'addition', '4', 20, 1, 0, 100);"
                "INSERT INTO answers VALUES(1, 1, 3, '+', 4, '7', '7', 1, 900, 0);"
                "INSERT INTO answers VALUES(2, 1, 4, '+', 4, '9', '8', 0, 1500, 0);"
                "PRAGMA application_id = 1312967496; PRAGMA user_version = 1;",
                nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  HistoryStatus status;
  std::vector<KeptRun> before = Read(path, &status);
  ASSERT_EQ(status.text, "");
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0].series, "3");
  // The first version has nowhere to keep an id, so the reading gives an empty one and leaves the
  // file at its old version.
  EXPECT_EQ(before[0].id, "");
  ASSERT_EQ(before[0].answers.size(), 1u);

  KeptRun run = SampleRun("ann");
  run.id = "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b";
  ASSERT_EQ(WriteRun(Folder(), run).text, "");
  std::vector<KeptRun> after = Read(path);
  ASSERT_EQ(after.size(), 3u);
  // The new run is last because its started_utc, 23 December, is later than those of the old runs,
  // 1 and 2 December.
  EXPECT_EQ(after[2].id, run.id);
  // The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8, 9,
  // a or b.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(after[0].id, uuid)) << after[0].id;
  EXPECT_TRUE(std::regex_match(after[1].id, uuid)) << after[1].id;
  EXPECT_NE(after[0].id, after[1].id);
  EXPECT_EQ(after[0].answers.size(), 1u);
}

TEST_F(Store, TheFileIsMade0640WhateverTheUmask) {
  ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
  for (mode_t umask : {0077, 0000, 0022}) {
    const mode_t before = ::umask(umask);
    // The mode is set when the file is made, so each umask needs a login, and thus a file, of its
    // own. The number is printed in decimal: 0077 gives "u63", 0022 gives "u18".
    const std::string login = "u" + std::to_string(umask);
    // The status is checked only after the old umask is back, since a failed ASSERT returns at
    // once and would leave the changed umask to the tests that follow.
    HistoryStatus status = WriteRun(Folder(), SampleRun(login));
    ::umask(before);
    ASSERT_EQ(status.text, "") << std::oct << umask;
    struct stat st {};
    ASSERT_EQ(::stat(HistoryFile(Folder(), login).c_str(), &st), 0);
    // With umask 0077 a mode merely asked for at creation would end as 0600, so 0640 here shows
    // that it is set regardless.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "umask " << std::oct << umask;
  }
}

TEST_F(Store, FilesThatAreNotItsOwnAreLeftExactlyAsTheyAre) {
  ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* reported;
  };
  // Each case makes one kind of file at the path the run would go to: bytes without SQLite's
  // header, a database without the application id, a history with the right id but version 7, and
  // a link. The "(3)" in the third message is kHistoryVersion, so it changes with that constant,
  // and the 7 must stay above it.
  const Case cases[] = {
      {"damaged",
       [](const std::string& path) {
         std::ofstream(path, std::ios::binary) << std::string(4096, '\x5a');
       },
       "damaged, or not a numbrook history; left as it is"},
      {"another program's database",
       [](const std::string& path) {
         sqlite3* db = nullptr;
         sqlite3_open(path.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine');", nullptr,
                      nullptr, nullptr);
         sqlite3_close(db);
       },
       "not a numbrook history; left as it is"},
      {"a newer history",
       [](const std::string& path) {
         sqlite3* db = nullptr;
         sqlite3_open(path.c_str(), &db);
         const std::string sql = "CREATE TABLE runs(x); PRAGMA application_id = " +
                                 std::to_string(kHistoryApplicationId) +
                                 "; PRAGMA user_version = 7;";
         sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       "history version 7 is newer than this numbrook knows (3); left as it is"},
      {"a symbolic link",
       [this](const std::string& path) {
         std::ofstream(dir_ + "/elsewhere") << "a teacher's notes";
         fs::create_symlink(dir_ + "/elsewhere", path);
       },
       "a symbolic link; left as it is"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string login = "p" + std::to_string(n++);
    const std::string path = HistoryFile(Folder(), login);
    c.make(path);
    // For the link these are the bytes of its target, so the comparison below also covers the file
    // it points to.
    const std::string before = Bytes(path);
    HistoryStatus status = WriteRun(Folder(), SampleRun(login));
    EXPECT_EQ(status.text, path + ": " + c.reported) << c.what;
    EXPECT_EQ(Bytes(path), before) << c.what;
    // An empty journal may remain; one with content would mean that a change to the file had been
    // started.
    EXPECT_FALSE(fs::exists(path + "-journal") && fs::file_size(path + "-journal") > 0) << c.what;
    // The link is tried by writing only; for the others the reader must report the same words as
    // the writer.
    if (std::string(c.what) != "a symbolic link") {
      HistoryStatus read;
      Read(path, &read);
      EXPECT_EQ(read.text, path + ": " + c.reported) << c.what << ", read by the teacher";
    }
  }
  EXPECT_EQ(Bytes(dir_ + "/elsewhere"), "a teacher's notes");
}

TEST_F(Store, ThirtyProgramsWritingToOneFolderAtOnceLoseNothing) {
  ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
  constexpr int kPrograms = 30;
  constexpr int kLogins = 10;  // three programs of each login share its file
  std::vector<pid_t> children;
  // The pipe is a starting gate: nothing is written to it, and a read returns only when the last
  // write end is closed. Each child therefore closes its own copy first, and the parent's close
  // after the loop lets them all go.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  for (int i = 0; i < kPrograms; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipe_fds[1]);
      char go;
      (void)!::read(pipe_fds[0], &go, 1);  // all start together
      // Programs 0, 10 and 20 share pupil0's file, 1, 11 and 21 pupil1's, and so on. WriteRun
      // waits kHistoryBusy by default, which lets the three take turns.
      KeptRun run = SampleRun("pupil" + std::to_string(i % kLogins), 20);
      // The program's number travels in `right`, so each run can be recognised when read back.
      run.right = i;
      ::_exit(WriteRun(Folder(), run).ok() ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);  // end of file: every child reads at once
  int failed = 0;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(failed, 0);
  std::vector<int> seen;
  for (int login = 0; login < kLogins; ++login) {
    std::vector<KeptRun> runs = Read(HistoryFile(Folder(), "pupil" + std::to_string(login)));
    EXPECT_EQ(runs.size(), 3u) << login;
    for (const KeptRun& run : runs) {
      EXPECT_EQ(run.answers.size(), 20u);
      seen.push_back(run.right);
    }
  }
  // Sorted, the numbers must be exactly 0 to 29: a lost run leaves a gap and a run kept twice
  // shows as a repeat.
  std::sort(seen.begin(), seen.end());
  std::vector<int> all(kPrograms);
  for (int i = 0; i < kPrograms; ++i) all[i] = i;
  EXPECT_EQ(seen, all);
}

TEST_F(Store, AReadOnlyFolderFailsWithItsReasonAndCreatesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a pupil";
  ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
  // The folder belongs to the pupil, so it is not refused as another user's; what fails is the
  // creation of the file, as 0555 denies writing to the owner too.
  ASSERT_EQ(::chown(Folder().c_str(), kPupil, kPupils), 0);
  ASSERT_EQ(::chmod(Folder().c_str(), 0555), 0);
  std::string text;
  // The child's memory is its own after the fork, so its status text comes back through a pipe.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  EXPECT_EQ(AsUser(kPupil, kPupils,
                   [&] {
                     HistoryStatus status = WriteRun(Folder(), SampleRun("ann"));
                     (void)!::write(pipe_fds[1], status.text.data(), status.text.size());
                     // True when the write failed, so exit status 0 means the expected refusal.
                     return !status.ok();
                   }),
            0);
  ::close(pipe_fds[1]);
  char buffer[256];
  // The write end is closed before this, so a child that sent nothing gives end of file instead of
  // a wait without end. One read is enough because the child has already ended; a text over 256
  // bytes would be cut.
  ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
  ::close(pipe_fds[0]);
  text.assign(buffer, n > 0 ? n : 0);
  EXPECT_EQ(text, HistoryFile(Folder(), "ann") + ": Permission denied");
  EXPECT_TRUE(fs::is_empty(Folder()));
}

TEST_F(Store, AFullFolderLosesTheNewRunButKeepsTheOldOnes) {
  ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
  if (::mount("tmpfs", Folder().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << ")";
  }
  // Set at once after the mount, so that TearDown unmounts even when an ASSERT below ends the test
  // early.
  mounted_ = true;
  ASSERT_EQ(WriteRun(Folder(), SampleRun("ann")).text, "");
  {
    // 256 KiB cannot fit in the 64 KiB filesystem, so the stream fails once it is full, and that
    // failure is meant to pass unnoticed. The inner block closes the file before the next run is
    // written.
    std::ofstream filler(Folder() + "/filler", std::ios::binary);
    filler << std::string(256 * 1024, 'x');  // writes what fits
  }
  HistoryStatus status = WriteRun(Folder(), SampleRun("ann", 100));
  EXPECT_FALSE(status.ok());
  // SQLite's own words for this are "database or disk is full".
  EXPECT_NE(status.text.find("full"), std::string::npos) << status.text;
  fs::remove(Folder() + "/filler");
  HistoryStatus read;
  std::vector<KeptRun> runs = Read(HistoryFile(Folder(), "ann"), &read);
  EXPECT_EQ(read.text, "");
  ASSERT_EQ(runs.size(), 1u) << "the failed run went in whole or not at all";
  EXPECT_EQ(runs[0].answers.size(), 3u);
  EXPECT_EQ(WriteRun(Folder(), SampleRun("ann", 100)).text, "") << "with room again";
}

TEST_F(Store, WithoutLibsqliteTheHistoryFailsWithTheReasonAndLaterRunsAreKept) {
  ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
  // The setting outlives the test, so the real library has to be put back before the end or later
  // tests in the same process would fail.
  TEST_SetSqliteLibrary("libnumbrook-absent.so.0");
  HistoryStatus status = WriteRun(Folder(), SampleRun("ann"));
  EXPECT_TRUE(status.text.starts_with("the history needs libsqlite3-0: libnumbrook-absent.so.0"))
      << status.text;
  EXPECT_TRUE(fs::is_empty(Folder()));
  HistoryReader reader;
  // The file does not exist either, so the equal text shows that the missing library is reported
  // ahead of anything about the file.
  EXPECT_EQ(reader.Open(HistoryFile(Folder(), "ann"), ::geteuid()).text, status.text);
  TEST_SetSqliteLibrary(kSqliteLibrary);  // the library installed
  EXPECT_EQ(WriteRun(Folder(), SampleRun("ann")).text, "");
}

// Only the pupil writes in their history folder: one that others may
// write in is refused before anything is made there; a link of the
// pupil's own to their folder is followed, one of another user's is not.
TEST_F(Store, AFolderOthersCanWriteInIsRefusedAndALinkToYourOwnIsFollowed) {
  if (!CanTakeOtherUsers()) GTEST_SKIP() << "needs root to make another user's folder";
  const struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;
    bool link;  // the folder named through a symbolic link
    uid_t link_owner;
    // Owner 0 is the user the test runs as, so the first three rows are refused for their mode
    // alone and the fourth for its owner alone. The link rows use a private folder of the user's
    // own, which leaves the link's owner as the only difference between them.
    const char* line;  // after "FOLDER: "; "" kept
  } cases[] = {
      {"world-writable", 0777, 0, false, 0, "other users can write in it; kept nowhere"},
      {"a sticky drop box", 01733, 0, false, 0, "other users can write in it; kept nowhere"},
      {"group-writable", 0770, 0, false, 0, "other users can write in it; kept nowhere"},
      {"another user's", 0755, kTestOtherPupil, false, 0, "another user's folder; kept nowhere"},
      {"through a link of your own", 0700, 0, true, 0, ""},
      {"through another user's link", 0700, 0, true, kTestOtherPupil,
       "a link of another user's; kept nowhere"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string real = Folder("f" + std::to_string(n++));
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    // mkdir's mode is cut by the umask, so the exact bits are set separately.
    ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(real.c_str(), c.owner, 0), 0);
    std::string named = real;
    if (c.link) {
      named = real + "-link";
      fs::create_symlink(real, named);
      // lchown changes the link itself; chown would follow it and change the folder.
      ASSERT_EQ(::lchown(named.c_str(), c.link_owner, 0), 0);
    }
    const HistoryStatus status = WriteRun(named, SampleRun("ann"));
    if (c.line[0] == '\0') {
      EXPECT_EQ(status.text, "") << c.what;
      // Read through the real path, to show that the run landed in the folder the link points to.
      EXPECT_EQ(Read(HistoryFile(real, "ann")).size(), 1u) << c.what;
    } else {
      // The message names the path as it was given, so for a link it is the link and not its
      // target.
      EXPECT_EQ(status.text, named + ": " + c.line) << c.what;
      EXPECT_TRUE(fs::is_empty(real)) << c.what;
    }
  }
}

// The work on one file is bounded as a whole: a reader given no more time
// than a file takes stops with one line, however the file is read.
TEST_F(Store, AFileThatTakesTooLongIsLeftWithOneLine) {
  ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
  const std::string path = HistoryFile(Folder(), "ann");
  // Twenty runs of 2000 answers make 40,000 rows, far more than a budget of one millisecond is
  // meant to cover.
  KeptRun run = SampleRun("ann", 2000);
  for (int i = 0; i < 20; ++i) {
    // Counting from 10 keeps the ending at two digits, so each id has its full twelve in the last
    // group; the ids differ because a repeated one would not be added.
    run.id = "00000000-0000-4000-8000-0000000000" + std::to_string(10 + i);
    ASSERT_EQ(WriteRun(Folder(), run).text, "");
  }
  HistoryReader reader(std::chrono::milliseconds(1));
  HistoryStatus status = reader.Open(path, ::geteuid());
  // A fast machine may finish the opening, or even some readings, within the budget. Repeating
  // them uses up what is left, as the budget is not renewed for each reading; the limit of 1000
  // ends the loop if it never runs out.
  for (int i = 0; status.ok() && i < 1000; ++i) {
    status = reader.FirstTries({}, [](const FirstTry&) {});
  }
  EXPECT_EQ(status.text, path + ": took too long to read; left as it is");
  EXPECT_EQ(reader.Open(path, ::geteuid()).text, path + ": took too long to read; left as it is")
      << "the time is the file's, across openings";
}

}  // namespace
}  // namespace numbrook
