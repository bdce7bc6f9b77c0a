// numbrook on a shared school machine, where another pupil may have put a
// name first where this pupil's files go: a symbolic link to a file of the
// pupil's own, a FIFO nobody reads, a file of their own open to all. The
// program, run as a real pupil, writes into none of them, says why, and
// never waits on them; what it makes in a folder everyone writes to, only
// the pupil reads.
//
// The rights are tested as real users (two uids no account has, taken by
// fork and setuid or by setpriv), since root passes every check of rights;
// run by someone else than root, the parts that need a second user are
// skipped and say so.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "acceptance/robustness_harness.h"
#include "services/audio/espeak_voice.h"
#include "services/platform/platform_testing.h"

namespace numbrook::acceptance {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOwnWords = "the pupil's own words";

// A file's bytes for a message: a WAV written over a file is not printed
// whole.
std::string Shown(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  if (bytes.size() <= 64) return bytes;
  return bytes.substr(0, 32) + "... (" + std::to_string(bytes.size()) + " bytes)";
}

// How a start that should be refused ended.
struct StartEnded {
  bool ended = false;  // false: still running at the limit, then killed
  int code = -1;
  std::string error;  // what it wrote on standard error
};

// Starts numbrook in `directory` as the pupil (when the test can take other
// users, else as whoever runs the test), with nothing on its standard input
// and output, and reads its standard error until it ends or `limit` passes;
// a program still running then is killed.
StartEnded StartAndWaitForItsEnd(const std::string& directory, std::vector<std::string> args,
                                 milliseconds limit = kDefaultTimeout) {
  args.insert(args.begin(), kNumbrookPath);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) return {};
  const bool as_pupil = CanTakeOtherUsers();
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    const gid_t groups[] = {kTestPupils};
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0 ||
        dup2(error_pipe[1], STDERR_FILENO) < 0 || chdir(directory.c_str()) != 0 ||
        (as_pupil &&
         (setgroups(1, groups) != 0 || setgid(kTestPupils) != 0 || setuid(kTestPupil) != 0))) {
      _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(error_pipe[1]);
  StartEnded result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{error_pipe[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // the limit passed
    char buffer[512];
    const ssize_t n = read(error_pipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result.ended = true;
      break;
    }
    result.error.append(buffer, static_cast<std::size_t>(n));
  }
  close(error_pipe[0]);
  if (!result.ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (result.ended && WIFEXITED(status)) result.code = WEXITSTATUS(status);
  return result;
}

// A folder where both pupils write, as /tmp is, and a private folder of the
// pupil's with a file of the pupil's own in it.
class SharedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    chmod(scratch_.path().c_str(), 0755);
    shared_ = scratch_ / "shared";
    fs::create_directory(shared_);
    chmod(shared_.c_str(), 01777);
    const std::string home = scratch_ / "pupil";
    fs::create_directory(home);
    chmod(home.c_str(), 0700);
    victim_ = home + "/victim";
    if (CanTakeOtherUsers()) {
      ASSERT_EQ(chown(home.c_str(), kTestPupil, kTestPupils), 0);
    } else {
      std::cout << "as the test's own user: another pupil's file is not tried (needs root)\n";
    }
    PutVictim();
  }

  // The pupil's own file, readable by the pupil alone, as it was.
  void PutVictim() {
    { std::ofstream(victim_, std::ios::binary | std::ios::trunc) << kOwnWords; }
    chmod(victim_.c_str(), 0600);
    if (CanTakeOtherUsers()) chown(victim_.c_str(), kTestPupil, kTestPupils);
  }

  // Runs `plant` as the other pupil when the test can, else as itself.
  static bool AsOtherPupil(const std::function<bool()>& plant) {
    if (!CanTakeOtherUsers()) return plant();
    return AsUser(kTestOtherPupil, kTestPupils, plant) == 0;
  }

  ScratchDirectory scratch_;
  std::string shared_;
  std::string victim_;
};

TEST_F(SharedFolderTest, AWavPathThatIsNotThePupilsOwnFileIsRefusedAtStartInOneLine) {
  const std::string path = shared_ + "/tones.wav";
  struct Case {
    const char* what;
    std::function<bool()> plant;
    const char* cause;
  };
  const Case cases[] = {
      {"a link to the pupil's file", [&] { return symlink(victim_.c_str(), path.c_str()) == 0; },
       "a symbolic link, not followed"},
      // Opened for writing, a FIFO with no reader would hold the start up
      // for good: the wait is bounded, and the program must end within it.
      {"a FIFO nobody reads",
       [&] { return mkfifo(path.c_str(), 0) == 0 && chmod(path.c_str(), 0666) == 0; },
       "not a regular file"},
      {"another pupil's file, open to all",
       [&] {
         if (!CanTakeOtherUsers()) return false;
         const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0);
         return fd >= 0 && fchmod(fd, 0666) == 0 && write(fd, "theirs", 6) == 6 && close(fd) == 0;
       },
       "owned by another user"},
  };
  for (const char* option : {"--sound", "--speak"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(option) + ", " + c.what);
      fs::remove(path);
      PutVictim();
      if (!AsOtherPupil(c.plant)) {
        std::cout << "skipped: " << c.what << " needs root, to be another pupil\n";
        continue;
      }
      std::vector<std::string> args = {std::string(option) + "=wav:" + path};
      if (std::string_view(option) == "--speak") args.push_back("--sound=silent");
      const StartEnded start = StartAndWaitForItsEnd(shared_, args);
      EXPECT_TRUE(start.ended) << "the start hangs; it wrote: " << start.error;
      EXPECT_EQ(start.code, 2);
      EXPECT_EQ(start.error, "numbrook: option " + std::string(option) + ": cannot write " + path +
                                 ": " + c.cause + "\n");
      EXPECT_EQ(Shown(victim_), kOwnWords);
      if (fs::is_regular_file(fs::symlink_status(path))) {
        EXPECT_EQ(Shown(path), "theirs");
      }
      EXPECT_FALSE(fs::exists(shared_ + "/NUMBROOK.DAT")) << "refused before the log is opened";
    }
  }
}

// The speech's file is made at the first words: a link put in its place
// after the start is refused then, in a line on the work screen.
TEST_F(SharedFolderTest, ALinkPutWhereTheSpeechGoesAfterTheStartIsToldOnTheWorkScreen) {
  std::vector<std::int16_t> samples;
  int rate = 0;
  if (const std::string why = SynthesizeWords("one", "", &samples, &rate); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const std::string path = shared_ + "/speech.wav";
  LaunchOptions options;
  if (CanTakeOtherUsers()) {
    options.argv = {"setpriv", "--reuid=" + std::to_string(kTestPupil),
                    "--regid=" + std::to_string(kTestPupils), "--clear-groups"};
  }
  options.argv.insert(options.argv.end(), {kNumbrookPath, "--sound=silent", "--speak=wav:" + path});
  options.directory = shared_;
  options.environment = {"NUMBROOK_TEST_TITLE=1", "NUMBROOK_HISTORY=off"};
  std::string error;
  std::unique_ptr<TmuxSession> session = TmuxSession::Start(options, &error);
  ASSERT_NE(session, nullptr) << error;
  ASSERT_TRUE(session->WaitForText(kMainMenuText, kStartTimeout));
  ASSERT_TRUE(AsOtherPupil([&] { return symlink(victim_.c_str(), path.c_str()) == 0; }));
  ASSERT_TRUE(StartReportingRun(*session, "Ann"));
  EXPECT_TRUE(session->WaitForText("speech: a symbolic link, not followed - "));
  EXPECT_TRUE(ShownProblem(session->Rows())) << "the drill goes on";
  EXPECT_EQ(Shown(victim_), kOwnWords);
  EXPECT_TRUE(fs::is_symlink(path));
}

// The issue as a class met it: another pupil made NUMBROOK.PRN first, open to
// all. This pupil's report goes nowhere near it; the box says why; the
// answer log the program makes in the shared folder is the pupil's alone.
TEST_F(SharedFolderTest, AnotherPupilsPrinterFileGetsNothingAndTheLogIsThePupilsAlone) {
  if (!CanTakeOtherUsers()) GTEST_SKIP() << "needs root, to be two other pupils";
  const std::string prn = shared_ + "/NUMBROOK.PRN";
  ASSERT_TRUE(AsOtherPupil([&] {
    const int fd = open(prn.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0);
    return fd >= 0 && fchmod(fd, 0666) == 0 && write(fd, "Bob's report\n", 13) == 13 &&
           close(fd) == 0;
  }));
  LaunchOptions options;
  options.argv = {"setpriv",
                  "--reuid=" + std::to_string(kTestPupil),
                  "--regid=" + std::to_string(kTestPupils),
                  "--clear-groups",
                  kNumbrookPath,
                  "--sound=silent"};
  options.directory = shared_;
  options.environment = {"NUMBROOK_TEST_TITLE=1", "NUMBROOK_HISTORY=off"};
  std::string error;
  std::unique_ptr<TmuxSession> session = TmuxSession::Start(options, &error);
  ASSERT_NE(session, nullptr) << error;
  ASSERT_TRUE(session->WaitForText(kMainMenuText, kStartTimeout));
  ASSERT_TRUE(StartReportingRun(*session, "Ann"));
  for (int i = 1; i <= 2; ++i) ASSERT_FALSE(Answer(*session, i, true).empty()) << "answer " << i;
  ASSERT_TRUE(session->SendKey("Escape"));  // left early: the report is printed
  ASSERT_TRUE(session->WaitForText("owned by another user - Printer NUMBROOK.PRN"));
  ASSERT_TRUE(ChooseInBox(*session, "F"));
  ASSERT_TRUE(session->WaitForText(kMainMenuText));
  EXPECT_EQ(Shown(prn), "Bob's report\n");

  for (const char* name : {"NUMBROOK.DAT", "NUMBROOK.KEY"}) {
    const std::string made = shared_ + "/" + name;
    struct stat st {};
    ASSERT_EQ(stat(made.c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_uid, kTestPupil) << name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    EXPECT_TRUE(AsOtherPupil([&] { return open(made.c_str(), O_RDONLY) < 0 && errno == EACCES; }))
        << name << " read by another pupil";
  }
}

}  // namespace
}  // namespace numbrook::acceptance
