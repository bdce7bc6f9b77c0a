/*
 * Turns printer outcomes into PrintStatus values and does the slow work behind them: writing to a
 * descriptor that may stop accepting bytes, and running a draw function in a forked child. Both
 * waits measure a stall limit on the steady clock and run the caller's tick in between. The
 * child's result comes back as text through a pipe, so Start must succeed before Wait can read it,
 * while End drops both child and pipe at any point.
 */
#include "services/printer/sinks.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace numbrook::sinks {

PrintStatus Failed(int code, std::string text, PrintFault fault, std::size_t written) {
  PrintStatus status;
  status.code = code;
  status.text = std::move(text);
  status.fault = fault;
  status.written = written;
  return status;
}

PrintStatus FailedErrno(int error, std::size_t written) {
  return Failed(error, std::strerror(error), PrintFault::kRefused, written);
}

SteadyClock::time_point DeadlineOf(const PrinterWait& wait) {
  return SteadyClock::now() + wait.stall_limit;
}

bool PollOnce(int fd, short events, SteadyClock::time_point deadline, const PrinterWait& wait) {
  // The cast drops fractions: 0.4 ms left becomes 0, so poll returns at once. A deadline already
  // past is negative and is clamped to 0, since a negative timeout would make poll block for ever.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  int timeout =
      static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), kPrinterWaitTick).count());
  pollfd p{fd, events, 0};
  int ready = ::poll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, timeout);
  if (ready > 0) return true;
  if (wait.tick) wait.tick();
  return false;
}

PrintStatus WriteAll(int fd, std::string_view bytes, bool quiet_pipe, const PrinterWait& wait) {
  sigset_t pipe_signal, saved;
  bool pending_before = false;
  if (quiet_pipe) {
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &saved);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE pending before the write is not ours, so it must survive the cleanup below.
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
      // Progress restarts the clock, so the limit bounds each silence and not the whole job.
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
    // Our own SIGPIPE has to be taken off while still blocked; restoring the mask first would
    // deliver it. The zero timeout keeps this from waiting.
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

PrintStatus DrawingChild::Start(const std::function<PrintStatus()>& draw) {
  End();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return FailedErrno(errno);
  pid_t pid = ::fork();
  if (pid < 0) {
    // Saved first because close may overwrite errno.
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
    // Only code and text cross the pipe; fault and written stay behind in the child.
    PrintStatus status = draw();
    // The code, a newline, the text.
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
  // False because the child leads no process group, so signals go to its pid alone.
  child_.Adopt(pid, false);
  return {};
}

PrintStatus DrawingChild::Wait(const PrinterWait& wait, std::string_view what) {
  int wait_status = 0;
  if (!child_.WaitForEnd(wait, &wait_status)) {
    return Failed(ETIMEDOUT, std::string(what), PrintFault::kStalled);
  }
  // It has ended, so the pipe holds all it said.
  std::string said;
  char buffer[512];
  for (;;) {
    ssize_t n = ::read(answer_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(std::exchange(answer_fd_, -1));
  // The child exits with 0 even when the draw fails, so another status, a signal or silence means
  // it never finished reporting.
  if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0 || said.empty()) {
    return Failed(EIO, "the PDF writer failed: wait status " + std::to_string(wait_status));
  }
  // "5\nno room" gives code 5 and text "no room"; "0\n" leaves the text empty and returns the
  // default status.
  std::size_t newline = said.find('\n');
  int code = std::atoi(said.substr(0, newline).c_str());
  std::string text = newline == std::string::npos ? "" : said.substr(newline + 1);
  if (!text.empty()) return Failed(code, text);
  return {};
}

void DrawingChild::End() {
  child_.End();
  // The exchange leaves -1, so a repeated End closes nothing twice.
  if (answer_fd_ >= 0) ::close(std::exchange(answer_fd_, -1));
}

}  // namespace numbrook::sinks
