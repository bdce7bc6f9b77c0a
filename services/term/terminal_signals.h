// The signals the terminal backend takes over while it is live, and what
// their handlers need to put the terminal back.
//
// Every signal whose default action ends the process (the real-time ones
// included) and every crash signal writes the restore string given to
// ClaimTerminal, restores the terminal modes found at start and re-raises
// itself, so the process ends as that signal would have ended it; but
// SIGTERM, SIGHUP, SIGINT and SIGQUIT, while the program watches for them
// (services/platform/ending.h), are first only noted, and the key reader
// woken, so that the program keeps what it must and ends by the signal
// itself (a second one ends it here). One of
// the ending signals found ignored stays ignored; the crash signals are
// always taken. A stop from outside (SIGTSTP) puts the terminal back as
// well, stops, and notes the return; SIGCONT and SIGWINCH are noted. Each
// note also writes a byte to a wake-up pipe that the key reader waits on,
// so a note that comes just before the wait, or to another thread, still
// wakes it. SIGXFSZ is ignored from SaveDispositions on. ReleaseTerminal
// gives every signal back the disposition it had before. Nothing here
// knows ncurses; one terminal may be claimed at a time.
#ifndef NUMBROOK_SERVICES_TERM_TERMINAL_SIGNALS_H_
#define NUMBROOK_SERVICES_TERM_TERMINAL_SIGNALS_H_

#include <string_view>
#include <vector>

namespace numbrook {

// Writes all of bytes to standard output, retrying after a signal.
// Async-signal-safe: the handlers write through it too.
void WriteToTerminal(std::string_view bytes);

// A signal the backend takes over, with whether one found ignored stays so.
struct TakenSignal {
  int number;
  bool keep_ignored;
};

// Every signal the backend takes over, each once.
std::vector<TakenSignal> TakenSignals();

// The terminal is claimed: its handlers restore it.
bool TerminalClaimed();

// Keeps standard input's terminal modes as found; false (errno set) when
// they cannot be read.
bool SaveTerminalModes();
// Puts back the modes SaveTerminalModes kept.
void RestoreSavedModes();

// Keeps the dispositions of every taken signal as they are before ncurses
// puts its own handlers in, and ignores SIGXFSZ: a file that grows past
// the size limit is an error for its writer to report, not an end without
// a word.
void SaveDispositions();
// Puts back every disposition SaveDispositions kept (a start given up
// before the terminal was claimed).
void PutBackDispositions();

// Claims the terminal: restore is written by every ending signal's
// handler (at most 256 bytes of it are kept), the current modes are kept
// for a return from a stop, the wake-up pipe is made and the handlers are
// put in.
void ClaimTerminal(std::string_view restore);
// Gives every taken signal its disposition back, closes the wake-up pipe
// and forgets the notes.
void ReleaseTerminal();

// Puts back the modes the terminal had when it was claimed (after a stop).
void RestoreProgramModes();

// Whether a return from a stop is noted and not yet taken.
bool ResumeNoted();
// Takes the note of a return from a stop (which also takes a note of a
// change of size); true when there was one.
bool TakeResumeNote();
// Takes the note of a change of window size; true when there was one.
bool TakeResizeNote();

// The end of the wake-up pipe to wait on, or -1 without one.
int WakeDescriptor();
// Empties the wake-up pipe.
void DrainWakes();

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_TERM_TERMINAL_SIGNALS_H_
