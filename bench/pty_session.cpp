/*
 * Runs a program on a pseudo-terminal, feeds it input and times and measures its output. Start
 * forks the child and keeps the master side, which Send writes to and ReadOnce reads from.
 * ReadOnce passes each chunk to the title counter and the model, so a condition given to ReadUntil
 * can test state that the reads have just changed. TryReap or Finish collects the exit status and
 * resource usage, then sets pid_ to -1, which marks that no child is left to signal or wait for.
 */
#include "bench/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace numbrook {

std::int64_t NowNanos() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A child not yet reaped is killed and waited for here, so it neither outlives the session nor
// stays a zombie.
PtySession::~PtySession() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

std::string PtySession::Start(const std::vector<std::string>& argv,
                              const std::vector<std::string>& environment,
                              const std::string& directory) {
  // Everything the child needs is built before the fork: after it, only
  // async-signal-safe calls.
  std::vector<char*> args;
  // The pointers borrow the caller's strings, which outlive the fork; execve takes non-const
  // pointers but does not modify the text.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);

  // Taken before the fork, so times measured from it include process creation and exec.
  start_nanos_ = NowNanos();
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) return std::string("forkpty: ") + std::strerror(errno);
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (chdir(directory.c_str()) != 0) _exit(126);
    // No PATH search is done, so args[0] must be a usable path. Failure shows only as exit status
    // 127, since Start has already returned "" in the parent.
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  // Keeps programs exec'd later from inheriting the master, which would hold this terminal open.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  return "";
}

std::string PtySession::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return std::string("write to the pty: ") + std::strerror(errno);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return "";
}

// Counts whole sequences from ESC ] through BEL: ESC ] 0;ab BEL adds 2 + 5 = 7. The state lives in
// members, so a sequence split between two reads still counts once.
void PtySession::CountTitleBytes(std::string_view bytes) {
  for (char c : bytes) {
    switch (title_state_) {
      case 0:
        if (c == '\x1b') title_state_ = 1;
        break;
      case 1:
        if (c == ']') {
          title_state_ = 2;
          title_run_ = 2;
        } else {
          title_state_ = c == '\x1b' ? 1 : 0;
        }
        break;
      default:
        ++title_run_;
        if (c == '\x07') {
          title_bytes_ += title_run_;
          title_state_ = 0;
        }
        break;
    }
  }
}

bool PtySession::ReadOnce(int wait_ms, std::string* error) {
  struct pollfd input = {master_, POLLIN, 0};
  int ready = poll(&input, 1, wait_ms);
  if (ready < 0) {
    if (errno != EINTR) *error = std::string("poll: ") + std::strerror(errno);
    return errno == EINTR;
  }
  if (ready == 0) return true;
  char buffer[65536];
  ssize_t got = read(master_, buffer, sizeof buffer);
  if (got <= 0) return false;  // EIO: every slave side is closed
  last_read_nanos_ = NowNanos();
  if (first_read_nanos_ == 0) first_read_nanos_ = last_read_nanos_;
  bytes_read_ += got;
  std::string_view bytes(buffer, static_cast<std::size_t>(got));
  CountTitleBytes(bytes);
  model_.Feed(bytes);
  return true;
}

std::string PtySession::ReadUntil(const std::function<bool()>& done, int timeout_ms) {
  const std::int64_t deadline = NowNanos() + static_cast<std::int64_t>(timeout_ms) * 1000000;
  while (!done()) {
    const std::int64_t left_ms = (deadline - NowNanos()) / 1000000;
    if (left_ms < 0) return "timed out after " + std::to_string(timeout_ms) + " ms";
    std::string error;
    // The division rounds down, so the added 1 makes poll wait rather than spin when under a
    // millisecond remains.
    if (!ReadOnce(static_cast<int>(left_ms) + 1, &error)) {
      return done() ? "" : "the program ended its output first";
    }
    if (!error.empty()) return error;
  }
  return "";
}

long PtySession::StatusKiB(const std::string& name) const {
  if (pid_ <= 0) return -1;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon forces a whole-name match; strtol then skips the padding and stops before the
    // unit.
    if (line.rfind(name + ":", 0) == 0) {
      return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

bool PtySession::TryReap(PtyExit* exit) {
  if (pid_ <= 0) {
    exit->error = "no program is running";
    return true;
  }
  if (wait4(pid_, &exit->status, WNOHANG, &exit->usage) != pid_) return false;
  pid_ = -1;
  return true;
}

PtyExit PtySession::Finish(int timeout_ms) {
  PtyExit exit;
  if (pid_ <= 0) {
    exit.error = "no program is running";
    return exit;
  }
  const std::int64_t deadline = NowNanos() + static_cast<std::int64_t>(timeout_ms) * 1000000;
  for (;;) {
    pid_t done = wait4(pid_, &exit.status, WNOHANG, &exit.usage);
    if (done == pid_) break;
    if (NowNanos() > deadline) {
      kill(pid_, SIGKILL);
      wait4(pid_, &exit.status, 0, &exit.usage);
      exit.error = "the program did not end within " + std::to_string(timeout_ms) + " ms";
      break;
    }
    // Keep draining the output, so a program writing its last frame never
    // blocks on a full pty.
    std::string ignored;
    // Once the output has ended, ReadOnce returns at once, and the sleep keeps this loop from
    // spinning until the exit.
    if (!ReadOnce(5, &ignored)) usleep(1000);
  }
  pid_ = -1;
  return exit;
}

}  // namespace numbrook
