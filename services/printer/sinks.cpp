#include "services/printer/sinks.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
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

}  // namespace numbrook::sinks
