#include "services/printer/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "services/printer/pdf.h"

extern char** environ;

namespace numbrook {

namespace {

PrintStatus Failed(int code, std::string text, std::size_t written = 0) {
  PrintStatus status;
  status.code = code;
  status.text = std::move(text);
  status.written = written;
  return status;
}

PrintStatus FailedErrno(int error, std::size_t written = 0) {
  return Failed(error, std::strerror(error), written);
}

// write(2) until all is sent or it fails. With `quiet_pipe` SIGPIPE is held
// back while writing, so a reader that went away shows as EPIPE instead of
// killing the program.
PrintStatus WriteAll(int fd, std::string_view bytes, bool quiet_pipe) {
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
  while (sent < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
  if (quiet_pipe) {
    if (error == EPIPE && !pending_before) {
      timespec no_wait{0, 0};
      sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }
  if (error != 0) return FailedErrno(error, sent);
  return {};
}

// ---- a file or a device ----------------------------------------------------

class FileJob final : public PrinterJob {
 public:
  explicit FileJob(int fd) : fd_(fd) {}
  ~FileJob() override { Release(); }
  PrintStatus Write(std::string_view bytes) override {
    if (fd_ < 0) return FailedErrno(EBADF);
    return WriteAll(fd_, bytes, false);
  }
  PrintStatus Release() override {
    if (fd_ < 0) return {};
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) return FailedErrno(errno);
    return {};
  }

 private:
  int fd_;
};

class FilePrinter final : public Printer {
 public:
  explicit FilePrinter(std::string path) : path_(std::move(path)) {}
  std::unique_ptr<PrinterJob> Open(PrintStatus* status) override {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
      *status = FailedErrno(errno);
      return nullptr;
    }
    *status = {};
    return std::make_unique<FileJob>(fd);
  }
  std::string Name() const override { return path_; }

 private:
  std::string path_;
};

// ---- a print command -------------------------------------------------------

class PipeJob final : public PrinterJob {
 public:
  PipeJob(int fd, pid_t pid) : fd_(fd), pid_(pid) {}
  ~PipeJob() override { Release(); }
  PrintStatus Write(std::string_view bytes) override {
    if (fd_ < 0) return FailedErrno(EBADF);
    return WriteAll(fd_, bytes, true);
  }
  PrintStatus Release() override {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (pid_ < 0) return {};
    int wait_status = 0;
    while (::waitpid(pid_, &wait_status, 0) < 0) {
      if (errno != EINTR) {
        pid_ = -1;
        return FailedErrno(errno);
      }
    }
    pid_ = -1;
    if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) != 0) {
      int code = WEXITSTATUS(wait_status);
      return Failed(code, "the print command exited with status " + std::to_string(code));
    }
    if (WIFSIGNALED(wait_status)) {
      int signal = WTERMSIG(wait_status);
      return Failed(128 + signal, "the print command was ended by signal " +
                                      std::to_string(signal));
    }
    return {};
  }

 private:
  int fd_;
  pid_t pid_;
};

class PipePrinter final : public Printer {
 public:
  explicit PipePrinter(std::string command) : command_(std::move(command)) {}
  std::unique_ptr<PrinterJob> Open(PrintStatus* status) override {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      *status = FailedErrno(errno);
      return nullptr;
    }
    // The command reads the report on its standard input; what it says goes
    // to /dev/null so it cannot draw over the screen. It starts with the
    // signal defaults, SIGPIPE included.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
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
      *status = FailedErrno(error);
      return nullptr;
    }
    *status = {};
    return std::make_unique<PipeJob>(fds[1], pid);
  }
  std::string Name() const override { return "|" + command_; }

 private:
  std::string command_;
};

// ---- a PDF file per report -------------------------------------------------

class PdfJob final : public PrinterJob {
 public:
  explicit PdfJob(std::string path) : path_(std::move(path)) {}
  ~PdfJob() override { Release(); }
  PrintStatus Write(std::string_view bytes) override {
    if (released_) return FailedErrno(EBADF);
    bytes_.append(bytes);
    return {};
  }
  PrintStatus Release() override {
    if (released_) return {};
    std::string written;
    PrintStatus status = WritePdf(bytes_, path_, &written);
    if (status.ok()) {
      released_ = true;
      bytes_.clear();
    }
    return status;
  }

 private:
  std::string path_;
  std::string bytes_;
  bool released_ = false;
};

class PdfPrinter final : public Printer {
 public:
  explicit PdfPrinter(std::string path) : path_(std::move(path)) {}
  std::unique_ptr<PrinterJob> Open(PrintStatus* status) override {
    *status = {};
    return std::make_unique<PdfJob>(path_);
  }
  std::string Name() const override { return "pdf:" + path_; }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<Printer> MakePrinter(std::string_view destination) {
  if (destination.empty()) return std::make_unique<FilePrinter>(std::string(kDefaultPrinterFile));
  if (destination.front() == '|') {
    return std::make_unique<PipePrinter>(std::string(destination.substr(1)));
  }
  if (destination.starts_with("pdf:")) {
    return std::make_unique<PdfPrinter>(std::string(destination.substr(4)));
  }
  return std::make_unique<FilePrinter>(std::string(destination));
}

// ---- test twin -------------------------------------------------------------

class MemoryJob final : public PrinterJob {
 public:
  MemoryJob(MemoryPrinter& printer, std::size_t job) : printer_(printer), job_(job) {}
  ~MemoryJob() override { Release(); }
  PrintStatus Write(std::string_view bytes) override {
    MemoryPrinter& p = printer_;
    ++p.writes;
    if (released_) return FailedErrno(EBADF);
    bool fails = p.fail_write_at > 0 && p.writes >= p.fail_write_at &&
                 p.writes < p.fail_write_at + p.fail_writes;
    if (!fails) {
      p.jobs[job_].append(bytes);
      return {};
    }
    std::size_t sent = std::min(p.fail_after_bytes, bytes.size());
    p.jobs[job_].append(bytes.substr(0, sent));
    return FailedErrno(p.fail_code, sent);
  }
  PrintStatus Release() override {
    if (released_) return {};
    if (printer_.fail_releases > 0) {
      --printer_.fail_releases;
      return FailedErrno(printer_.fail_code);
    }
    released_ = true;
    --printer_.open_jobs;
    ++printer_.released_jobs;
    return {};
  }

 private:
  MemoryPrinter& printer_;
  std::size_t job_;
  bool released_ = false;
};

std::unique_ptr<PrinterJob> MemoryPrinter::Open(PrintStatus* status) {
  if (fail_opens > 0) {
    --fail_opens;
    *status = FailedErrno(fail_code);
    return nullptr;
  }
  *status = {};
  jobs.emplace_back();
  ++open_jobs;
  return std::make_unique<MemoryJob>(*this, jobs.size() - 1);
}

std::string MemoryPrinter::AllBytes() const {
  std::string all;
  for (const std::string& job : jobs) all += job;
  return all;
}

}  // namespace numbrook
