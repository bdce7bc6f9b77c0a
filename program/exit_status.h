// The program's exit statuses, each named once. A signal that ends the
// program ends it as that signal would, with no status of its own.
#ifndef NUMBROOK_PROGRAM_EXIT_STATUS_H_
#define NUMBROOK_PROGRAM_EXIT_STATUS_H_

namespace numbrook {

enum ExitStatus : int {
  kExitSuccess = 0,  // the pupil quit from the main menu, or --help, --version
  kExitFailure = 1,  // no terminal, or a stop the pupil left with Esc (the log, a device)
  kExitUsage = 2,    // a bad option or variable, one line on standard error
};

}  // namespace numbrook

#endif  // NUMBROOK_PROGRAM_EXIT_STATUS_H_
