// How the program ends (see ending.h).
#include "services/platform/ending.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace numbrook {
namespace {

constexpr int kEndRequestSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

constexpr int kMostSteps = 4;
EndingStep g_steps[kMostSteps] = {};
int g_step_count = 0;
bool g_steps_run = false;

// Touched by the handlers, on whichever thread the signal came.
std::atomic<int> g_requested{0};
std::atomic<bool> g_watching{false};
pid_t g_watcher = 0;  // a child forked since is not watched: it has no grace thread
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
int g_wake_pipe[2] = {-1, -1};
sem_t g_noted;  // posted once, by the first request

// The grace's thread: every signal blocked, it waits for the first
// request, lets the grace pass and sends the signal again, which ends the
// process at once if the program has not ended by then.
void* KeepGrace(void*) {
  while (sem_wait(&g_noted) != 0) {
  }
  const auto ms = kEndGrace.count();
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
  kill(getpid(), g_requested.load());
  return nullptr;
}

void NoteOnSignal(int signal_number) {
  if (!NoteEndRequest(signal_number)) EndBySignal(signal_number);
}

}  // namespace

void AddEndingStep(EndingStep step) {
  for (int i = 0; i < g_step_count; ++i) {
    if (g_steps[i] == step) return;
  }
  if (g_step_count < kMostSteps) g_steps[g_step_count++] = step;
}

void RunEndingSteps() {
  if (g_steps_run) return;
  g_steps_run = true;
  for (int i = 0; i < g_step_count; ++i) g_steps[i]();
}

bool AsksForEnd(int signal_number) {
  for (int number : kEndRequestSignals) {
    if (number == signal_number) return true;
  }
  return false;
}

void WatchForEndRequests() {
  if (g_watching.load()) return;
  // Without the pipe or the thread nothing is noted: a signal ends the
  // program at once, as it would have.
  if (sem_init(&g_noted, 0, 0) != 0) return;
  if (pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);  // the thread starts with every signal blocked
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, KeepGrace, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (!started) {
    close(g_wake_pipe[0]);
    close(g_wake_pipe[1]);
    g_wake_pipe[0] = g_wake_pipe[1] = -1;
    return;
  }
  g_watcher = getpid();
  g_watching.store(true);
}

bool NoteEndRequest(int signal_number) {
  if (!g_watching.load() || getpid() != g_watcher) return false;
  int none = 0;
  if (!g_requested.compare_exchange_strong(none, signal_number)) return false;
  const int saved_errno = errno;
  const ssize_t ignored = write(g_wake_pipe[1], "!", 1);
  (void)ignored;
  sem_post(&g_noted);
  errno = saved_errno;
  return true;
}

int EndRequested() { return g_requested.load(); }

int EndRequestDescriptor() { return g_wake_pipe[0]; }

void TakeEndSignals() {
  for (int number : kEndRequestSignals) {
    struct sigaction found;
    if (sigaction(number, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = NoteOnSignal;
    action.sa_flags = SA_RESTART;  // the waits for input look at the pipe, not at EINTR
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
  }
}

void EndBySignal(int signal_number) {
  signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // a signal whose default does not end: not one of ours
}

void TEST_ForgetEnding() {
  g_step_count = 0;
  g_steps_run = false;
  g_requested.store(0);
  if (g_wake_pipe[0] >= 0) {
    char drained[16];
    while (read(g_wake_pipe[0], drained, sizeof drained) > 0) {
    }
  }
}

}  // namespace numbrook
