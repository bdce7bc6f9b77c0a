// The real disk's environment where a shared folder makes it matter: links
// and other kinds of file are never opened, temporary files are made
// exclusively, what is made there only its owner reads, a lock keeps a
// second process out until the first is gone, and the ending signals wait
// while they are held.
#include "services/data/file_env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "services/platform/platform_testing.h"
#include "testing/kit.h"

namespace numbrook {
namespace {

namespace fs = std::filesystem;

class PosixEnvTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
  std::string At(const char* name) const { return (dir_ / name).string(); }

  FileEnv& env_ = PosixFileEnv();
  kit::ScratchFolder scratch_{"numbrook-env"};
  // Initialised from scratch_, so it has to stay declared after it: members are built in the order
  // of their declaration.
  fs::path dir_ = scratch_.path();
};

TEST_F(PosixEnvTest, OnlyRegularFilesAreOpenedAndLinksAreNeverFollowed) {
  std::ofstream(At("victim")) << "the victim's bytes";
  fs::create_symlink(At("victim"), At("link"));
  // A plain open of a FIFO waits for its other end, so an environment that opened it that way
  // would hang here rather than fail.
  ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
  fs::create_directory(At("folder"));
  for (const char* name : {"link", "fifo", "folder"}) {
    for (OpenMode mode : {OpenMode::kReadOnly, OpenMode::kReadWrite, OpenMode::kCreate}) {
      std::unique_ptr<RandomFile> f;
      EXPECT_EQ(env_.Open(At(name), mode, &f), ELOOP) << name << " " << static_cast<int>(mode);
    }
    FileInfo info;
    ASSERT_EQ(env_.Stat(At(name), &info), 0);
    EXPECT_TRUE(info.exists) << name;
    EXPECT_FALSE(info.regular) << name;
  }
  // kCreate empties a file that is present; had it gone through the link, these bytes would be
  // lost.
  EXPECT_EQ(kit::ReadFile(At("victim")), "the victim's bytes");
  EXPECT_TRUE(fs::is_symlink(At("link")));
}

TEST_F(PosixEnvTest, TemporaryFilesAreNewOwnNamedAndTakeTheUmask) {
  // 0666 without the bits of 027 is 0640, the mode expected below. The mask belongs to the whole
  // process, so the old one is put back before other files are made.
  const mode_t old = umask(027);
  std::string a, b;
  std::unique_ptr<RandomFile> fa, fb;
  ASSERT_EQ(env_.CreateTemporary(At("LOG.KEY"), &a, &fa), 0);
  ASSERT_EQ(env_.CreateTemporary(At("LOG.KEY"), &b, &fb), 0);
  umask(old);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(At("LOG.KEY.tmp."), 0), 0u) << a;
  EXPECT_EQ(a.size(), At("LOG.KEY.tmp.").size() + 6);
  EXPECT_EQ(fs::status(a).permissions(), fs::perms(0640));
  EXPECT_EQ(fb->TryLock(true), 0) << "made locked by its maker";

  // Three names that try the filter: the fixed name counts, `toolong` has seven characters where a
  // made name has six, and the link has six but is no regular file.
  std::ofstream(At("LOG.KEY.tmp")) << "an earlier version's";
  std::ofstream(At("LOG.KEY.tmp.toolong")) << "not a name of ours";
  fs::create_symlink(At("LOG.KEY"), At("LOG.KEY.tmp.ABCDEF"));
  std::vector<std::string> found;
  ASSERT_EQ(env_.Temporaries(At("LOG.KEY"), &found), 0);
  std::sort(found.begin(), found.end());
  std::vector<std::string> expected = {a, b, At("LOG.KEY.tmp")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
}

// In a folder every pupil writes to, the log's files and their temporary
// files are made readable by their owner alone, whatever the umask allows;
// a second pupil cannot read them.
TEST_F(PosixEnvTest, FilesMadeInASharedFolderAreTheOwnersAlone) {
  if (!CanTakeOtherUsers()) GTEST_SKIP() << "needs root, to be two other users";
  ::chmod(dir_.c_str(), 0755);
  // dir_ at 0755 lets other users pass through but not write; the folder inside it, at 01777, lets
  // anyone create files.
  const fs::path shared = dir_ / "class";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  const std::string data = (shared / "LOG.DAT").string();
  ASSERT_EQ(AsUser(kTestPupil, kTestPupils,
                   [&] {
                     ::umask(022);
                     std::string temporary;
                     std::unique_ptr<RandomFile> made, kept;
                     return PosixFileEnv().Open(data, OpenMode::kCreate, &made) == 0 &&
                            PosixFileEnv().CreateTemporary((shared / "LOG.KEY").string(),
                                                           &temporary, &kept) == 0;
                   }),
            0);
  std::vector<std::string> made;
  ASSERT_EQ(env_.Temporaries((shared / "LOG.KEY").string(), &made), 0);
  made.push_back(data);
  ASSERT_EQ(made.size(), 2u) << "the temporary file stays, its maker gone";
  for (const std::string& path : made) {
    // Under the maker's umask of 022 a plain 0666 would come out as 0644, so 0600 shows the shared
    // folder's rule at work and not the mask.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0600)) << path;
    // Asking for EACCES keeps a wrong path, which fails with ENOENT, from passing as a refusal.
    EXPECT_EQ(AsUser(kTestOtherPupil, kTestPupils,
                     [&] { return ::open(path.c_str(), O_RDONLY) < 0 && errno == EACCES; }),
              0)
        << path << " read by another pupil";
  }
}

TEST_F(PosixEnvTest, RenameWithoutReplaceLeavesWhatIsThere) {
  std::ofstream(At("from")) << "new";
  std::ofstream(At("to")) << "old";
  EXPECT_EQ(env_.Rename(At("from"), At("to"), false), EEXIST);
  EXPECT_EQ(kit::ReadFile(At("to")), "old");
  EXPECT_EQ(env_.Rename(At("from"), At("to"), true), 0);
  EXPECT_EQ(kit::ReadFile(At("to")), "new");
}

// Two real processes: the lock keeps the second out while the first lives,
// and dies with the first however it ends.
TEST_F(PosixEnvTest, ALockKeepsAnotherProcessOutUntilItsHolderIsKilled) {
  std::ofstream(At("LOG.DAT")) << "x";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Opened after the fork, so that child and parent each have an open file of their own; one
    // inherited through fork would be shared, and its lock with it.
    std::unique_ptr<RandomFile> f;
    if (PosixFileEnv().Open(At("LOG.DAT"), OpenMode::kReadWrite, &f) != 0 || f->TryLock(true) != 0)
      _exit(1);
    // The byte goes out only once the lock is held, so the parent cannot try the lock too early.
    const char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(2);
    for (;;) pause();
  }
  // Otherwise the parent's own write end would keep the pipe open, and the read would wait for
  // ever if the child left early.
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  std::unique_ptr<RandomFile> f;
  ASSERT_EQ(env_.Open(At("LOG.DAT"), OpenMode::kReadOnly, &f), 0);
  EXPECT_EQ(f->TryLock(true), EWOULDBLOCK);
  EXPECT_EQ(f->TryLock(false), EWOULDBLOCK);
  kill(child, SIGKILL);
  int status = 0;
  // SIGKILL runs no destructor, so the lock has to go with the process; waiting for the child
  // makes sure it has ended before the lock is tried.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(f->TryLock(true), 0);
}

volatile sig_atomic_t g_got_term = 0;

TEST(EndingSignalsHeld, ASignalWaitsUntilTheHoldEnds) {
  struct sigaction action {
  }, previous{};
  action.sa_handler = [](int) { g_got_term = 1; };
  // The default action of SIGTERM would end the test program, so delivery is recorded in a flag of
  // a type a handler may write.
  sigaction(SIGTERM, &action, &previous);
  g_got_term = 0;
  {
    EndingSignalsHeld held;
    raise(SIGTERM);
    EXPECT_EQ(g_got_term, 0) << "held";
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGALRM})
      EXPECT_TRUE(sigismember(&now, s)) << s;
    EXPECT_FALSE(sigismember(&now, SIGSEGV));
  }
  // A pending signal is delivered before the mask change that lets it through returns, so the flag
  // is set by the end of the block.
  EXPECT_EQ(g_got_term, 1) << "delivered once the hold ended";
  sigaction(SIGTERM, &previous, nullptr);
}

}  // namespace
}  // namespace numbrook
