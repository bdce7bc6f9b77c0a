// How the program ends: what it keeps first, and an end asked for from
// outside.
//
// The steps that keep the program's data (a run not yet in the history
// kept, the answer log closed) are added here by the rooms that own that
// data, and RunEndingSteps runs them, once, in the order they were added,
// on every way out the program takes itself: a quit from the main menu,
// Esc in the stop box, a fatal stop (a device's Abort among them) and an
// end asked for by a signal. They run while the screen still works and
// before anything is destroyed; a crash or SIGKILL runs nothing (the log
// is made to survive those).
//
// SIGTERM (a shutdown), SIGHUP (the terminal or the session gone), SIGINT
// and SIGQUIT ask for an end once the program watches for them
// (WatchForEndRequests). Their handlers only note the request
// (NoteEndRequest, async-signal-safe) and wake whoever waits on
// EndRequestDescriptor(); the screen runtime carries it out where the
// program waits for a key, with nothing half done: the ending steps, the
// terminal given back, then EndBySignal, so the program ends as that
// signal would have ended it. A second request ends the program at once,
// and so does kEndGrace passing after the first: a thread kept for it
// sends the signal again, so a program held up elsewhere (a device that
// does not answer, a file that takes long) still ends promptly.
#ifndef NUMBROOK_SERVICES_PLATFORM_ENDING_H_
#define NUMBROOK_SERVICES_PLATFORM_ENDING_H_

#include <chrono>

namespace numbrook {

using EndingStep = void (*)();

// Adds a step (once however often it is added; at most a few in all).
void AddEndingStep(EndingStep step);
// Runs the steps the first time; a later call, from a step too, does
// nothing.
void RunEndingSteps();

// SIGTERM, SIGHUP, SIGINT or SIGQUIT.
bool AsksForEnd(int signal_number);

// From the first request to the end the program makes itself.
inline constexpr std::chrono::milliseconds kEndGrace{1500};

// Makes the wake-up pipe and starts the thread that keeps the grace; once.
// Until then NoteEndRequest notes nothing and a handler ends at once.
void WatchForEndRequests();

// For a signal handler: notes the first request (and wakes the waiters)
// and returns true, the handler then returns; false when the program does
// not watch or a request was noted before: the handler ends the process
// at once.
bool NoteEndRequest(int signal_number);
// The signal of the noted request, or 0.
int EndRequested();
// Readable once a request is noted; -1 before WatchForEndRequests.
int EndRequestDescriptor();

// Handlers that note the requests, for a display that puts in none of its
// own (the plain display): each of the four signals found ignored (under
// nohup) stays so; a second request ends at once by the signal's default.
void TakeEndSignals();

// Ends the process by the signal's default action.
[[noreturn]] void EndBySignal(int signal_number);

// Test-only: forgets the steps, that they ran and any request (the pipe
// and the thread stay).
void TEST_ForgetEnding();

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PLATFORM_ENDING_H_
