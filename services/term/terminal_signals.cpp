// The signals the terminal backend takes over (see terminal_signals.h).
#include "services/term/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "services/platform/ending.h"

namespace numbrook {
namespace {

// The ending signals: SIGPIPE from a print command that stops reading never
// comes here, as the printer holds it back while it writes and sees EPIPE
// instead. The real-time signals end the process too and are added in
// TakenSignals.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF,
                                  SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// What the signal handlers need, prepared while the backend starts: they
// may only call async-signal-safe functions, so nothing here is built late.
char g_restore[256];
std::size_t g_restore_length = 0;
struct termios g_saved_modes;    // the terminal as found
struct termios g_program_modes;  // the terminal as the backend set it
struct sigaction g_previous_actions[NSIG];
bool g_taken[NSIG];  // the backend's handler is in place
volatile sig_atomic_t g_live = 0;
volatile sig_atomic_t g_resumed = 0;  // continued after a stop: set the terminal again
volatile sig_atomic_t g_resized = 0;  // the window changed size
int g_wake_pipe[2] = {-1, -1};        // a byte here wakes the reader for the notes

void RestoreTerminal() {
  WriteToTerminal(std::string_view(g_restore, g_restore_length));
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
}

void RestoreOnSignal(int signal_number) {
  if (g_live) {
    g_live = 0;
    RestoreTerminal();
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Wakes the reader, on whichever thread the signal came.
void Wake() {
  int saved_errno = errno;
  if (g_wake_pipe[1] >= 0) {
    ssize_t ignored = write(g_wake_pipe[1], "!", 1);  // full: it is awake anyway
    (void)ignored;
  }
  errno = saved_errno;
}

// SIGTERM, SIGHUP, SIGINT and SIGQUIT ask the program to end (ending.h):
// the first is noted and the reader woken, and the program ends by it
// once it has kept what it keeps; a second one, or one the program does
// not watch for, ends it here.
void AskToEndOnSignal(int signal_number) {
  if (NoteEndRequest(signal_number)) {
    Wake();
    return;
  }
  RestoreOnSignal(signal_number);
}

// A stop from outside (kill -TSTP): the terminal goes back to the shell
// while the program is stopped. SIGCONT, with or without a stop of ours
// before it (SIGSTOP cannot be caught), marks the terminal for setting up
// and drawing again.
void StopOnSignal(int signal_number) {
  int saved_errno = errno;
  if (g_live) RestoreTerminal();
  struct sigaction stop_action;
  std::memset(&stop_action, 0, sizeof stop_action);
  stop_action.sa_handler = SIG_DFL;
  sigemptyset(&stop_action.sa_mask);
  struct sigaction ours;
  sigaction(signal_number, &stop_action, &ours);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  raise(signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);  // stops here until SIGCONT
  sigaction(signal_number, &ours, nullptr);
  g_resumed = 1;
  Wake();
  errno = saved_errno;
}

void NoteContinued(int) {
  g_resumed = 1;
  Wake();
}

void NoteResized(int) {
  g_resized = 1;
  Wake();
}

void ClosePipe(int (&ends)[2]) {
  for (int& end : ends) {
    if (end >= 0) close(end);
    end = -1;
  }
}

void (*HandlerOf(int number))(int) {
  switch (number) {
    case SIGTSTP:
      return StopOnSignal;
    case SIGCONT:
      return NoteContinued;
    case SIGWINCH:
      return NoteResized;
    default:
      return AsksForEnd(number) ? AskToEndOnSignal : RestoreOnSignal;
  }
}

}  // namespace

void WriteToTerminal(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::vector<TakenSignal> TakenSignals() {
  std::vector<TakenSignal> taken;
  for (int number : kEndingSignals) taken.push_back({number, true});
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) taken.push_back({number, true});
  for (int number : kCrashSignals) taken.push_back({number, false});
  taken.push_back({SIGTSTP, true});
  taken.push_back({SIGCONT, false});
  taken.push_back({SIGWINCH, false});
  return taken;
}

bool TerminalClaimed() { return g_live != 0; }

bool SaveTerminalModes() { return tcgetattr(STDIN_FILENO, &g_saved_modes) == 0; }

void RestoreSavedModes() { tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes); }

void SaveDispositions() {
  for (const TakenSignal& signal : TakenSignals()) {
    sigaction(signal.number, nullptr, &g_previous_actions[signal.number]);
  }
  signal(SIGXFSZ, SIG_IGN);
}

void PutBackDispositions() {
  for (const TakenSignal& signal : TakenSignals()) {
    sigaction(signal.number, &g_previous_actions[signal.number], nullptr);
  }
}

void ClaimTerminal(std::string_view restore) {
  g_restore_length = std::min(restore.size(), sizeof g_restore);
  std::memcpy(g_restore, restore.data(), g_restore_length);
  g_live = 1;
  tcgetattr(STDIN_FILENO, &g_program_modes);
  if (pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_wake_pipe[0] = g_wake_pipe[1] = -1;
  for (const TakenSignal& signal : TakenSignals()) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_handler = HandlerOf(signal.number);
    bool ignored = g_previous_actions[signal.number].sa_handler == SIG_IGN;
    g_taken[signal.number] = !(signal.keep_ignored && ignored);
    if (g_taken[signal.number]) sigaction(signal.number, &action, nullptr);
  }
}

void ReleaseTerminal() {
  g_live = 0;
  for (int number = 1; number < NSIG; ++number) {
    if (g_taken[number]) sigaction(number, &g_previous_actions[number], nullptr);
    g_taken[number] = false;
  }
  ClosePipe(g_wake_pipe);
  g_resumed = 0;
  g_resized = 0;
}

void RestoreProgramModes() { tcsetattr(STDIN_FILENO, TCSANOW, &g_program_modes); }

bool ResumeNoted() { return g_resumed != 0; }

bool TakeResumeNote() {
  if (!g_resumed) return false;
  g_resumed = 0;
  g_resized = 0;
  return true;
}

bool TakeResizeNote() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

int WakeDescriptor() { return g_wake_pipe[0]; }

void DrainWakes() {
  char drained[64];
  while (read(g_wake_pipe[0], drained, sizeof drained) > 0) {
  }
}

}  // namespace numbrook
