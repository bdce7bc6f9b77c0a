// The backend on a pseudo-terminal whose far side goes away, as when the
// window running the program is closed with SIGHUP ignored.
#include "services/term/terminal_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "services/screen/keys.h"

namespace numbrook {
namespace {

// Exit statuses of the child that runs the backend.
constexpr int kNoBackend = 10;
constexpr int kReadKeyNotCtrlEsc = 11;
constexpr int kPollKeyFoundAKey = 12;

// In the child: the backend on the pty's slave side until it hangs up.
[[noreturn]] void RunBackendUntilHangUp() {
  signal(SIGHUP, SIG_IGN);
  setenv("TERM", "xterm-256color", 1);
  setenv("LANG", "C.UTF-8", 1);
  unsetenv("LC_ALL");
  std::string error;
  std::unique_ptr<Backend> backend = MakeTerminalBackend(&error);
  if (!backend) _exit(kNoBackend);
  if (backend->ReadKey() != keys::kCtrlEsc) _exit(kReadKeyNotCtrlEsc);
  // Nobody types at a terminal that is gone: a report that looks for a
  // waiting Ctrl-Esc between its lines must find none.
  for (int i = 0; i < 3; ++i) {
    if (backend->PollKey() != keys::kNone) _exit(kPollKeyFoundAKey);
  }
  _exit(0);
}

TEST(TerminalBackendHangUpTest, ReadKeyUnwindsAndNoKeyWaits) {
  int master = -1;
  struct winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(child, 0);
  if (child == 0) RunBackendUntilHangUp();

  // Take what the backend writes at start-up until it falls quiet, then
  // hang up.
  char buffer[4096];
  struct pollfd readable = {master, POLLIN, 0};
  while (poll(&readable, 1, 300) == 1 && read(master, buffer, sizeof buffer) > 0) {
  }
  close(master);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no backend, 11: ReadKey not Ctrl-Esc, "
                                       "12: PollKey gave a key";
}

}  // namespace
}  // namespace numbrook
