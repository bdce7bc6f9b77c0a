// What the printers of services/printer share (private to the folder): a
// failure's status, the waits that keep reading the keyboard, a write that
// takes no more than the stall limit to move, a job on a descriptor, and a
// child process (a print command's shell, a PDF writer) with the wait for
// its end, and the child that draws a PDF. Each printer (sink) is a file of
// its own: the default printer file, a device or a file named by the user,
// a print command, a PDF, a CUPS queue.
#ifndef NUMBROOK_SERVICES_PRINTER_SINKS_H_
#define NUMBROOK_SERVICES_PRINTER_SINKS_H_

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "services/printer/printer.h"

namespace numbrook::sinks {

using SteadyClock = std::chrono::steady_clock;

PrintStatus Failed(int code, std::string text, PrintFault fault = PrintFault::kRefused,
                   std::size_t written = 0);
PrintStatus FailedErrno(int error, std::size_t written = 0);
SteadyClock::time_point DeadlineOf(const PrinterWait& wait);
// Sleeps until `fd` is ready for `events` (fd < 0: only sleeps), for at most
// one tick and never past `deadline`; runs the tick when the time ran out.
// True when the fd is ready.
bool PollOnce(int fd, short events, SteadyClock::time_point deadline, const PrinterWait& wait);
// write(2) to a non-blocking fd until all is sent, it fails, or it takes
// nothing for the stall limit. With `quiet_pipe` SIGPIPE is held back
// while writing, so a reader that went away shows as EPIPE instead of
// killing the program.
PrintStatus WriteAll(int fd, std::string_view bytes, bool quiet_pipe, const PrinterWait& wait);

// A job that writes to an open descriptor (a file, a device, a FIFO) and
// closes it at release.
class DescriptorJob final : public PrinterJob {
 public:
  DescriptorJob(int fd, const PrinterWait& wait) : fd_(fd), wait_(wait) {}
  ~DescriptorJob() override { Release(); }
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

// A drawing made by a child process of its own (a PDF writer), so that
// cairo and its fonts never stay in the program's memory: the child runs
// `draw` with the signal defaults and its output to /dev/null, tells how
// it went through a pipe, and exits.
class DrawingChild {
 public:
  DrawingChild() = default;
  DrawingChild(const DrawingChild&) = delete;
  DrawingChild& operator=(const DrawingChild&) = delete;
  ~DrawingChild() { End(); }

  // Starts the child; the draw runs on the child's copy of the memory.
  PrintStatus Start(const std::function<PrintStatus()>& draw);
  bool running() const { return child_.running(); }
  // What the draw returned, once the child has ended; a kStalled failure
  // (`what` is its text) while it still runs after the stall limit, and a
  // later call waits again.
  PrintStatus Wait(const PrinterWait& wait, std::string_view what);
  // Ends the child at once.
  void End();

 private:
  Child child_;
  int answer_fd_ = -1;
};

// The printers, one file each.
std::unique_ptr<Printer> MakeDefaultFilePrinter(std::string path);  // file_printer.cpp
std::unique_ptr<Printer> MakeDevicePrinter(std::string path);       // device_printer.cpp
std::unique_ptr<Printer> MakeCommandPrinter(std::string command);   // command_printer.cpp
// cups_printer.cpp: `queue` empty for CUPS's default destination; libcups
// is loaded from `cups_library` (cups_loader.h) when a job is first sent.
std::unique_ptr<Printer> MakeCupsPrinter(std::string queue, std::string_view cups_library);

}  // namespace numbrook::sinks

#endif  // NUMBROOK_SERVICES_PRINTER_SINKS_H_
