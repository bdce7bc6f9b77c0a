// One program run on a pseudo-terminal of its own, for benchmarks that
// look at a real binary from outside: what it writes, when, and what it
// cost.
//
// Start forks the program on a new pty of the given size, in a given
// directory with a given environment; the parent keeps the master side.
// Everything the program writes is fed to a TerminalModel and counted,
// with the time of the read that brought it. Keys go in as raw bytes.
// Finish waits for the exit and returns the status with the child's own
// resource use (wait4), so its peak resident size is the program's alone.
// A benchmark that drives many sessions from one loop waits for their
// masters itself (master()), reads what is there with ReadAvailable and
// reaps each program with TryReap. A program whose benchmark dies is
// killed with it (PR_SET_PDEATHSIG).
// Failures are values: an empty error text means success.
#ifndef NUMBROOK_BENCH_PTY_SESSION_H_
#define NUMBROOK_BENCH_PTY_SESSION_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/terminal_model.h"

namespace numbrook {

// Nanoseconds on the monotonic clock.
std::int64_t NowNanos();

struct PtyExit {
  std::string error;  // blank: the program ended and was waited for
  int status = 0;     // as waitpid reports it
  struct rusage usage = {};
};

class PtySession {
 public:
  PtySession(int rows, int columns) : rows_(rows), columns_(columns), model_(rows, columns) {}
  ~PtySession();  // a program still running is killed and waited for
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Runs argv[0] (a path) with exactly `environment` ("NAME=value") in
  // `directory`. Returns an error text, blank on success.
  std::string Start(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment, const std::string& directory);

  std::string Send(std::string_view bytes);

  // Reads until `done` holds (asked after every read), for at most
  // timeout_ms. Returns an error text, blank when `done` came true.
  std::string ReadUntil(const std::function<bool()>& done, int timeout_ms);

  // Waits for the program to end by itself for at most timeout_ms, then
  // kills it (and says so in the error).
  PtyExit Finish(int timeout_ms);

  // One read of what the master holds, for a caller that knows it is
  // readable; false at the end of the output (every slave side closed).
  bool ReadAvailable(std::string* error) { return ReadOnce(0, error); }
  // Reaps the program if it has ended, without waiting: true and *exit
  // filled in once it has.
  bool TryReap(PtyExit* exit);
  int master() const { return master_; }
  pid_t pid() const { return pid_; }

  // A "NAME: value kB" line of /proc/PID/status of the running program,
  // in KiB; -1 when the program is not running or has no such line.
  long StatusKiB(const std::string& name) const;

  const TerminalModel& model() const { return model_; }
  // All bytes read so far, and the time the latest read returned.
  std::int64_t bytes_read() const { return bytes_read_; }
  std::int64_t last_read_nanos() const { return last_read_nanos_; }
  std::int64_t start_nanos() const { return start_nanos_; }
  // The time the first read with any bytes returned (0: none yet).
  std::int64_t first_read_nanos() const { return first_read_nanos_; }
  // Bytes that were not part of a window title (OSC 0/2 ... BEL), which
  // is the program's test-only frame marker, not screen output.
  std::int64_t screen_bytes() const { return bytes_read_ - title_bytes_; }

 private:
  // One read of what is waiting, at most wait_ms. False on end of output.
  bool ReadOnce(int wait_ms, std::string* error);
  void CountTitleBytes(std::string_view bytes);

  int rows_;
  int columns_;
  TerminalModel model_;
  int master_ = -1;
  pid_t pid_ = -1;
  std::int64_t start_nanos_ = 0;
  std::int64_t bytes_read_ = 0;
  std::int64_t last_read_nanos_ = 0;
  std::int64_t first_read_nanos_ = 0;
  std::int64_t title_bytes_ = 0;
  int title_state_ = 0;  // 0 outside, 1 after ESC, 2 after ESC ], 3 inside a title
  std::int64_t title_run_ = 0;
};

}  // namespace numbrook

#endif  // NUMBROOK_BENCH_PTY_SESSION_H_
