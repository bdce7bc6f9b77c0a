#include "services/printer/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "services/platform/owned_file.h"
#include "services/printer/pdf.h"

extern char** environ;

namespace numbrook {

namespace {

using SteadyClock = std::chrono::steady_clock;

PrintStatus Failed(int code, std::string text, PrintFault fault = PrintFault::kRefused,
                   std::size_t written = 0) {
  PrintStatus status;
  status.code = code;
  status.text = std::move(text);
  status.fault = fault;
  status.written = written;
  return status;
}

PrintStatus FailedErrno(int error, std::size_t written = 0) {
  return Failed(error, std::strerror(error), PrintFault::kRefused, written);
}

SteadyClock::time_point DeadlineOf(const PrinterWait& wait) {
  return SteadyClock::now() + wait.stall_limit;
}

// Sleeps until `fd` is ready for `events` (fd < 0: only sleeps), for at most
// one tick and never past `deadline`; runs the tick when the time ran out.
// True when the fd is ready.
bool PollOnce(int fd, short events, SteadyClock::time_point deadline, const PrinterWait& wait) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  int timeout =
      static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), kPrinterWaitTick).count());
  pollfd p{fd, events, 0};
  int ready = ::poll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, timeout);
  if (ready > 0) return true;
  if (wait.tick) wait.tick();
  return false;
}

// write(2) to a non-blocking fd until all is sent, it fails, or it takes
// nothing for the stall limit. With `quiet_pipe` SIGPIPE is held back
// while writing, so a reader that went away shows as EPIPE instead of
// killing the program.
PrintStatus WriteAll(int fd, std::string_view bytes, bool quiet_pipe, const PrinterWait& wait) {
  sigset_t pipe_signal, saved;
  bool pending_before = false;
  if (quiet_pipe) {
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &saved);
    sigset_t pending;
    sigpending(&pending);
    pending_before = sigismember(&pending, SIGPIPE) == 1;
  }
  std::size_t sent = 0;
  int error = 0;
  bool stalled = false;
  SteadyClock::time_point deadline = DeadlineOf(wait);
  while (sent < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      deadline = DeadlineOf(wait);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      error = errno;
      break;
    }
    if (SteadyClock::now() >= deadline) {
      stalled = true;
      break;
    }
    PollOnce(fd, POLLOUT, deadline, wait);
  }
  if (quiet_pipe) {
    if (error == EPIPE && !pending_before) {
      timespec no_wait{0, 0};
      sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }
  if (stalled) {
    return Failed(ETIMEDOUT, "takes no bytes", PrintFault::kStalled, sent);
  }
  if (error != 0) return FailedErrno(error, sent);
  return {};
}

// ---- a child process -------------------------------------------------------

// A child of the program (a print command's shell, a PDF writer) and the
// wait for its end. A print command leads a process group of its own, so
// ending it ends what it started too.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { End(); }

  void Adopt(pid_t pid, bool group) {
    pid_ = pid;
    group_ = group;
  }
  bool running() const { return pid_ > 0; }

  // Waits until it ends or the stall limit passes; true when it ended, and
  // then it is reaped with its wait status in *wait_status.
  bool WaitForEnd(const PrinterWait& wait, int* wait_status) {
    SteadyClock::time_point deadline = DeadlineOf(wait);
    std::chrono::milliseconds step{1};
    while (!Ended()) {
      if (SteadyClock::now() >= deadline) return false;
      // No fd tells of a child's end portably; the steps grow to a tick.
      PrinterWait quiet;
      PollOnce(-1, 0, std::min(deadline, SteadyClock::now() + step), quiet);
      step = std::min(step * 2, kPrinterWaitTick);
      if (step == kPrinterWaitTick && wait.tick) wait.tick();
    }
    Reap(wait_status);
    return true;
  }

  // Ends it at once (SIGTERM, then SIGKILL after a moment) and reaps it.
  void End() {
    if (pid_ <= 0) return;
    Signal(SIGTERM);
    PrinterWait grace;
    grace.stall_limit = std::chrono::milliseconds(200);
    SteadyClock::time_point deadline = DeadlineOf(grace);
    while (!Ended() && SteadyClock::now() < deadline) PollOnce(-1, 0, deadline, grace);
    // The leader is not reaped yet, so the group's number is still its own.
    Signal(SIGKILL);
    int ignored;
    Reap(&ignored);
  }

 private:
  bool Ended() const {
    siginfo_t info{};
    int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r < 0) return errno != EINTR;  // ECHILD: nothing left to wait for
    return info.si_pid == pid_;
  }
  void Signal(int signal) { ::kill(group_ ? -pid_ : pid_, signal); }
  void Reap(int* wait_status) {
    *wait_status = 0;
    while (::waitpid(pid_, wait_status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  bool group_ = false;
};

// ---- a file or a device ----------------------------------------------------

class FileJob final : public PrinterJob {
 public:
  FileJob(int fd, const PrinterWait& wait) : fd_(fd), wait_(wait) {}
  ~FileJob() override { Release(); }
  PrintStatus Write(std::string_view bytes) override {
    if (fd_ < 0) return FailedErrno(EBADF);
    return WriteAll(fd_, bytes, false, wait_);
  }
  PrintStatus Release() override {
    if (fd_ < 0) return {};
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) return FailedErrno(errno);
    return {};
  }
  void Abandon() override {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
  const PrinterWait& wait_;
};

bool IsFifo(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

class FilePrinter final : public Printer {
 public:
  // `only_a_file`: the default printer file, written only as the user's own
  // file (owned_file.h): never through a link, never another user's.
  FilePrinter(std::string path, bool only_a_file)
      : path_(std::move(path)), only_a_file_(only_a_file) {}

  std::unique_ptr<PrinterJob> Open(PrintStatus* status) override {
    if (only_a_file_) {
      int fd = -1;
      const OwnedFileStatus owned = OpenOwnedFile(path_, OwnedWrite::kAppend, &fd);
      if (!owned.ok()) {
        *status = Failed(owned.code, owned.text);
        return nullptr;
      }
      *status = {};
      return std::make_unique<FileJob>(fd, wait());
    }
    // Without blocking: a FIFO nobody reads is waited for here, a device
    // that takes nothing in the job's writes.
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    SteadyClock::time_point deadline = DeadlineOf(wait());
    for (;;) {
      const int fd = ::open(path_.c_str(), flags, NewFileMode(path_));
      if (fd >= 0) {
        *status = {};
        return std::make_unique<FileJob>(fd, wait());
      }
      const int error = errno;
      if (error == EINTR) continue;
      if (error != ENXIO || !IsFifo(path_)) {
        *status = FailedErrno(error);
        return nullptr;
      }
      if (SteadyClock::now() >= deadline) {
        *status = Failed(ENXIO, "nothing reads from it", PrintFault::kStalled);
        return nullptr;
      }
      PollOnce(-1, 0, deadline, wait());
    }
  }
  std::string Name() const override { return path_; }

 private:
  std::string path_;
  bool only_a_file_;
};

// ---- a print command -------------------------------------------------------

class PipeJob final : public PrinterJob {
 public:
  PipeJob(std::string command, const PrinterWait& wait)
      : command_(std::move(command)), wait_(wait) {}
  ~PipeJob() override {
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

class PipePrinter final : public Printer {
 public:
  explicit PipePrinter(std::string command) : command_(std::move(command)) {}
  std::unique_ptr<PrinterJob> Open(PrintStatus* status) override {
    auto job = std::make_unique<PipeJob>(command_, wait());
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

// ---- a PDF file per job ----------------------------------------------------

// The job's bytes are kept until release, when a child process draws them
// into the PDF and exits, and tells how it went through a pipe: the code,
// a newline, the text.
class PdfJob final : public PrinterJob {
 public:
  PdfJob(std::string path, std::string library, const PrinterWait& wait)
      : path_(std::move(path)), library_(std::move(library)), wait_(wait) {}
  ~PdfJob() override {
    if (!done_ && !Release().ok()) Abandon();
  }
  PrintStatus Write(std::string_view bytes) override {
    if (done_) return FailedErrno(EBADF);
    bytes_.append(bytes);
    return {};
  }
  PrintStatus Release() override {
    if (done_) return {};
    if (!writer_.running()) {
      if (PrintStatus status = StartWriter(); !status.ok()) return status;
    }
    int wait_status = 0;
    if (!writer_.WaitForEnd(wait_, &wait_status)) {
      return Failed(ETIMEDOUT, "the PDF is not written yet", PrintFault::kStalled);
    }
    std::string said = ReadAll();
    ::close(std::exchange(answer_fd_, -1));
    if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0 || said.empty()) {
      return Failed(EIO, "the PDF writer failed: wait status " + std::to_string(wait_status));
    }
    std::size_t newline = said.find('\n');
    int code = std::atoi(said.substr(0, newline).c_str());
    std::string text = newline == std::string::npos ? "" : said.substr(newline + 1);
    if (!text.empty()) return Failed(code, text);
    done_ = true;
    bytes_.clear();
    return {};
  }
  void Abandon() override {
    if (done_) return;
    writer_.End();
    if (answer_fd_ >= 0) ::close(std::exchange(answer_fd_, -1));
    done_ = true;
  }

 private:
  PrintStatus StartWriter() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return FailedErrno(errno);
    pid_t pid = ::fork();
    if (pid < 0) {
      int error = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      return FailedErrno(error);
    }
    if (pid == 0) {
      // The writer: signal defaults, quiet, and gone as soon as it is done.
      for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
      }
      std::string written;
      PrintStatus status = WritePdf(bytes_, path_, &written, library_);
      std::string said = std::to_string(status.code) + "\n" + status.text;
      const char* at = said.data();
      std::size_t left = said.size();
      while (left > 0) {
        ssize_t n = ::write(fds[1], at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += n;
        left -= static_cast<std::size_t>(n);
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    answer_fd_ = fds[0];
    writer_.Adopt(pid, false);
    return {};
  }

  // What the writer said; it has ended, so the pipe holds all of it.
  std::string ReadAll() {
    std::string said;
    char buffer[512];
    for (;;) {
      ssize_t n = ::read(answer_fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      said.append(buffer, static_cast<std::size_t>(n));
    }
    return said;
  }

  std::string path_;
  std::string library_;
  const PrinterWait& wait_;
  std::string bytes_;
  Child writer_;
  int answer_fd_ = -1;
  bool done_ = false;
};

class PdfPrinter final : public Printer {
 public:
  PdfPrinter(std::string path, std::string library)
      : path_(std::move(path)), library_(std::move(library)) {}
  std::unique_ptr<PrinterJob> Open(PrintStatus* status) override {
    *status = {};
    return std::make_unique<PdfJob>(path_, library_, wait());
  }
  std::string Name() const override { return "pdf:" + path_; }

 private:
  std::string path_;
  std::string library_;
};

}  // namespace

std::unique_ptr<Printer> MakePdfPrinter(std::string_view path, std::string_view cairo_library) {
  return std::make_unique<PdfPrinter>(std::string(path), std::string(cairo_library));
}

std::unique_ptr<Printer> MakePrinter(std::string_view destination) {
  if (destination.empty()) {
    return std::make_unique<FilePrinter>(std::string(kDefaultPrinterFile), true);
  }
  if (destination.front() == '|') {
    return std::make_unique<PipePrinter>(std::string(destination.substr(1)));
  }
  if (destination.starts_with("pdf:")) return MakePdfPrinter(destination.substr(4), kCairoLibrary);
  return std::make_unique<FilePrinter>(std::string(destination), false);
}

}  // namespace numbrook
