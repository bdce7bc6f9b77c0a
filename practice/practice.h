// `numbrook practice`: the opening screen and the sittings it starts.
//
// The opening screen is drawn in the style of the program's other screens
// (the same title, colours, keys, F1 help, plain display and speech): the
// pupil's name (the login until one is typed), the operation, the facts'
// range, whether a report is printed and how many problems, with a line
// saying what the record holds. Completing it (Enter through the choices,
// or Ctrl-Enter) starts a sitting: the problems chosen from the pupil's
// record (practice/plan.h) on the drill's own work screen, the answers in
// the answer log and in the history as a run of type "practice", the same
// printed report. Then the opening screen again; Esc there ends.
//
// With a class record, the teacher's assignment that applies to the pupil
// (history/assignment.h) sets the operation, the range and the problems:
// the screen shows them, and refuses (with the refusal tone) a change to
// any of them, putting the assigned value back. Without one, or when the
// record cannot be read (one line on row 25), the pupil chooses.
#ifndef NUMBROOK_PRACTICE_PRACTICE_H_
#define NUMBROOK_PRACTICE_PRACTICE_H_

#include <string>

namespace numbrook {

struct PracticeSetup {
  std::string help_file;       // the help file the screens show
  std::string history_folder;  // where LOGIN.sqlite is read; empty: no record
  // A class record (history/class_record.h) to read the teacher's
  // assignment from; empty: none.
  std::string class_record;
};

// Prepares the screen and the answer log as the program's start does,
// reads the assignment, sets the defaults, then the opening screen until
// the pupil leaves it.
void RunPractice(const PracticeSetup& setup);

// The choices as the opening screen first shows them: the name the login
// (when none was typed), multiplication, facts 0 to 12, a report, 30
// problems.
void SetPracticeDefaults();

// The opening screen and, when it is completed, one sitting; false when
// the pupil left it instead. The choices stay for the next time.
bool PracticeOnce(const PracticeSetup& setup);

}  // namespace numbrook

#endif  // NUMBROOK_PRACTICE_PRACTICE_H_
