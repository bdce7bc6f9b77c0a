// The backend on a pseudo-terminal: whose far side goes away, as when the
// window running the program is closed with SIGHUP ignored; and recorded
// byte for byte, for what it leaves after it has given the terminal back.
#include "services/term/terminal_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/cells/keys.h"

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

// The test program of the terminal backend (term_probe.cpp) on a
// pseudo-terminal of its own, with everything it writes kept.
class ProbeOnPty {
 public:
  ~ProbeOnPty() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool Start(const char* term) {
    struct winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    child_ = forkpty(&master_, nullptr, nullptr, &size);
    if (child_ < 0) return false;
    if (child_ == 0) {
      setenv("TERM", term, 1);
      setenv("LANG", "C.UTF-8", 1);
      setenv("NUMBROOK_TEST_TITLE", "1", 1);  // "frame N" in the title after each frame
      unsetenv("LC_ALL");
      unsetenv("ESCDELAY");
      execl(NUMBROOK_TERM_PROBE, NUMBROOK_TERM_PROBE, static_cast<char*>(nullptr));
      _exit(127);
    }
    return true;
  }

  // Reads until the title says the probe has drawn frame `frame` and waits
  // for keys.
  bool WaitForFrame(int frame) {
    const std::string title = "\x1b]2;frame " + std::to_string(frame) + "\x07";
    return ReadUntil([&] { return output_.find(title) != std::string::npos; });
  }
  void Resize(int rows, int columns) {
    struct winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);  // the probe gets SIGWINCH
  }
  void Type(std::string_view bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
  // Reads until the probe has ended and closed the terminal.
  bool ReadToEnd() {
    return !ReadUntil([] { return false; }) && ended_;
  }
  int Wait() {
    int status = -1;
    waitpid(child_, &status, 0);
    child_ = -1;
    return status;
  }
  const std::string& output() const { return output_; }

 private:
  // True when done() held; false at the end of the output or the timeout.
  template <typename Done>
  bool ReadUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      struct pollfd readable = {master_, POLLIN, 0};
      if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) {
        ended_ = true;  // EIO once the probe has closed its side
        return false;
      }
      output_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  int master_ = -1;
  pid_t child_ = -1;
  std::string output_;
  bool ended_ = false;
};

// Every terminal type tested leaves the alternate screen by this (rmcup).
constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";

// The first control that moves the cursor in bytes, or "" when there is
// none but CR (which keeps the line). Moves are the cursor controls of
// ECMA-48 (CSI A-H, a, d, e, f, j, k) and the line feeds.
std::string FirstCursorMove(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\n' || c == '\v' || c == '\f' || c == '\b') return std::string(1, c);
    if (c != '\x1b' || i + 1 >= bytes.size()) continue;
    if (std::string_view("78DEM").find(bytes[i + 1]) != std::string_view::npos) {
      return std::string(bytes.substr(i, 2));
    }
    if (bytes[i + 1] != '[') continue;
    std::size_t end = i + 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
    if (end == bytes.size()) break;
    if (std::string_view("ABCDEFGHadefjk").find(bytes[end]) != std::string_view::npos) {
      return std::string(bytes.substr(i, end + 1 - i));
    }
    i = end;
  }
  return "";
}

// What the probe writes from its last frame to its end: once a key asks
// it to quit, the terminal given back.
struct Quit {
  std::string bytes;  // after the last frame's title
  int status = -1;    // as waitpid gives it
};

Quit RunAndQuit(const char* term, const std::vector<std::pair<int, int>>& sizes,
                std::string_view quit) {
  Quit result;
  ProbeOnPty probe;
  if (!probe.Start(term)) return result;
  int frame = 1;
  EXPECT_TRUE(probe.WaitForFrame(frame)) << "the probe did not draw";
  for (auto [rows, columns] : sizes) {
    probe.Resize(rows, columns);
    EXPECT_TRUE(probe.WaitForFrame(++frame)) << "no frame for " << columns << "x" << rows;
  }
  const std::size_t drawn = probe.output().size();
  probe.Type(quit);
  EXPECT_TRUE(probe.ReadToEnd()) << "the probe did not end";
  result.status = probe.Wait();
  result.bytes = probe.output().substr(drawn);
  return result;
}

// The window changed size while the program ran (larger, too small, back
// to 80x25): quitting writes exactly what it writes after no change, and
// nothing after leaving the alternate screen moves the cursor, so the
// shell's prompt comes back on the line it would have. Ended both ways,
// by 'q' (the backend's destructor) and by Ctrl-X (exit() and its hook),
// for each terminal type the program meets.
TEST(TerminalBackendQuitTest, AfterTheAlternateScreenOnlyWhatRestoresTheTerminal) {
  const std::vector<std::pair<int, int>> resizes = {{26, 81}, {20, 70}, {30, 100}, {25, 80}};
  for (const char* term : {"xterm", "xterm-256color", "xterm-kitty", "screen", "tmux-256color"}) {
    for (std::string_view quit : {"q", "\x18"}) {
      SCOPED_TRACE(testing::Message() << "TERM=" << term << (quit == "q" ? ", q" : ", Ctrl-X"));
      const Quit still = RunAndQuit(term, {}, quit);
      const Quit resized = RunAndQuit(term, resizes, quit);
      ASSERT_TRUE(WIFEXITED(resized.status));
      EXPECT_EQ(WEXITSTATUS(resized.status), quit == "q" ? 0 : 3);
      const std::size_t left = resized.bytes.rfind(kLeaveAlternateScreen);
      ASSERT_NE(left, std::string::npos) << "the alternate screen was not left";
      EXPECT_EQ(FirstCursorMove(resized.bytes.substr(left)), "");
      EXPECT_EQ(resized.bytes, still.bytes);
    }
  }
}

}  // namespace
}  // namespace numbrook
