// A print command: each job runs it once through /bin/sh, the job's bytes
// on its standard input, in a process group of its own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include "services/printer/sinks.h"

extern char** environ;

namespace numbrook::sinks {
namespace {

class CommandJob final : public PrinterJob {
 public:
  CommandJob(std::string command, const PrinterWait& wait)
      : command_(std::move(command)), wait_(wait) {}
  ~CommandJob() override {
    if (!done_ && !Release().ok()) Abandon();
  }

  // Runs the command, its standard input the job's pipe.
  PrintStatus Start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return FailedErrno(errno);
    // The command reads the job on its standard input; what it says goes
    // to /dev/null so it cannot draw over the screen. It starts with the
    // signal defaults and leads a process group of its own, so that
    // abandoning it ends all it started.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::string shell = "/bin/sh";
    std::string dash_c = "-c";
    char* argv[] = {shell.data(), dash_c.data(), command_.data(), nullptr};
    pid_t pid = -1;
    int error = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[0]);
    if (error != 0) {
      ::close(fds[1]);
      return FailedErrno(error);
    }
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    fd_ = fds[1];
    child_.Adopt(pid, true);
    delivered_ = 0;
    return {};
  }

  PrintStatus Write(std::string_view bytes) override {
    if (done_) return FailedErrno(EBADF);
    if (PrintStatus status = Deliver(); !status.ok()) {
      status.written = 0;
      return status;
    }
    PrintStatus status = Send(bytes);
    taken_.append(bytes.substr(0, status.ok() ? bytes.size() : status.written));
    if (child_.running() && fd_ >= 0) delivered_ = taken_.size();
    return status;
  }

  PrintStatus Release() override {
    if (done_) return {};
    if (PrintStatus status = Deliver(); !status.ok()) return status;
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    int wait_status = 0;
    if (!child_.WaitForEnd(wait_, &wait_status)) {
      return Failed(ETIMEDOUT, "the print command does not end", PrintFault::kStalled);
    }
    if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) {
      done_ = true;
      taken_.clear();
      return {};
    }
    return Ended(wait_status, "the print command failed");
  }

  void Abandon() override {
    if (done_) return;
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    child_.End();
    done_ = true;
  }

 private:
  // The bytes the job has taken that the running command has not had yet;
  // a command that lost the job is run again and gets them all.
  PrintStatus Deliver() {
    if (!child_.running()) {
      if (PrintStatus status = Start(); !status.ok()) return status;
    }
    if (delivered_ == taken_.size()) return {};
    PrintStatus status = Send(std::string_view(taken_).substr(delivered_));
    if (child_.running() && fd_ >= 0) {
      delivered_ += status.ok() ? taken_.size() - delivered_ : status.written;
    }
    return status;
  }

  // Writes to the command; one that stopped reading is waited for (it has
  // usually ended) and the job counts as lost.
  PrintStatus Send(std::string_view bytes) {
    PrintStatus status = WriteAll(fd_, bytes, true, wait_);
    if (status.ok() || status.code != EPIPE) return status;
    ::close(std::exchange(fd_, -1));
    int wait_status = 0;
    if (!child_.WaitForEnd(wait_, &wait_status)) {
      child_.End();
      return Failed(EPIPE, "the print command stopped reading", PrintFault::kLost, status.written);
    }
    PrintStatus ended = Ended(wait_status, "the print command stopped reading");
    ended.written = status.written;
    return ended;
  }

  // The job lost to a command that ended with `wait_status`.
  static PrintStatus Ended(int wait_status, const std::string& what) {
    if (WIFSIGNALED(wait_status)) {
      int signal = WTERMSIG(wait_status);
      return Failed(128 + signal, what + ": ended by signal " + std::to_string(signal),
                    PrintFault::kLost);
    }
    int code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 0;
    return Failed(code == 0 ? EPIPE : code, what + ": exit status " + std::to_string(code),
                  PrintFault::kLost);
  }

  std::string command_;
  const PrinterWait& wait_;
  Child child_;
  int fd_ = -1;
  std::string taken_;          // every byte the job has taken
  std::size_t delivered_ = 0;  // how many of them the running command has had
  bool done_ = false;
};

class CommandPrinter final : public Printer {
 public:
  explicit CommandPrinter(std::string command) : command_(std::move(command)) {}
  std::unique_ptr<PrinterJob> Open(PrintStatus* status) override {
    auto job = std::make_unique<CommandJob>(command_, wait());
    *status = job->Start();
    if (!status->ok()) {
      job->Abandon();
      return nullptr;
    }
    return job;
  }
  std::string Name() const override { return "|" + command_; }

 private:
  std::string command_;
};

}  // namespace

std::unique_ptr<Printer> MakeCommandPrinter(std::string command) {
  return std::make_unique<CommandPrinter>(std::move(command));
}

}  // namespace numbrook::sinks
