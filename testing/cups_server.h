// Test-only: a CUPS server of the test's own.
//
// CupsServer starts a real cupsd in a fresh temporary folder that holds
// everything it has (its configuration, spool, state and logs), listening
// on a Unix socket in that folder alone, and points CUPS_SERVER at it for
// this process and the programs it starts. Its queues print through the
// PDF printer driver of cups-filters into a file in the folder (a `file:`
// device, which the configuration allows), so a test reads back what was
// printed. The server is stopped and the folder removed when the object
// goes, also when the test failed.
//
// cupsd runs its filters as the user lp, which only root can do:
// `error()` then says so and the test skips.
#ifndef NUMBROOK_TESTING_CUPS_SERVER_H_
#define NUMBROOK_TESTING_CUPS_SERVER_H_

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testing/kit.h"

namespace numbrook::kit {

class CupsServer {
 public:
  // `configuration`: lines added to cupsd.conf.
  explicit CupsServer(std::string_view configuration = "");
  ~CupsServer();  // stops the server (SIGTERM, then SIGKILL) and removes it all
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  // Points the CUPS clients of this process, and the programs it starts,
  // at `server` (a socket's path, or a host): CUPS_SERVER.
  static void PointClientsAt(const std::string& server);

  // Why it does not run; empty when it does.
  const std::string& error() const { return error_; }
  bool needs_root() const { return needs_root_; }
  const std::string& socket() const { return socket_; }
  const std::filesystem::path& folder() const { return scratch_.path(); }

  // Adds an enabled queue that accepts jobs and prints each one into
  // Output(name), replacing the last; `make_default` makes it the server's
  // default destination. False, with the command's words in error(), on
  // failure.
  bool AddQueue(std::string_view name, bool make_default = false);
  std::filesystem::path Output(std::string_view queue) const;

  // Stops or starts the queue (cupsdisable, cupsenable): a stopped queue
  // takes jobs and keeps them.
  bool Disable(std::string_view queue);
  bool Enable(std::string_view queue);
  // Jobs sent to the queue from now on are held until released (`hold`),
  // or printed at once again.
  bool HoldNewJobs(std::string_view queue, bool hold);

  struct Job {
    int id;
    int state;  // ipp_jstate_t: 3 pending ... 9 completed
  };
  // Every job the queue was ever sent, oldest first.
  std::vector<Job> Jobs(std::string_view queue) const;
  bool Cancel(std::string_view queue, int job_id);
  // Waits until no job of the queue is pending or printing (held ones
  // aside); false when some still are after `limit`.
  bool WaitUntilSettled(std::string_view queue,
                        std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

  // The server's own log, for a failing test's message.
  std::string Log() const;

 private:
  void WriteConfiguration(std::string_view configuration) const;
  void Start();
  bool Run(const std::vector<std::string>& argv);
  void Stop();

  ScratchFolder scratch_{"numbrook-cups"};
  std::string socket_;
  std::string error_;
  bool needs_root_ = false;
  pid_t pid_ = -1;
};

}  // namespace numbrook::kit

#endif  // NUMBROOK_TESTING_CUPS_SERVER_H_
