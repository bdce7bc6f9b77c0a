// The teachers' assignments in a class record (class_record.sql, version
// 2): what a class or one pupil practises with `numbrook practice`.
//
// The database holds the rights: a teacher assigns to their own classes
// and the pupils in them, an admin to anyone, a pupil assigns nothing and
// reads only the assignments that apply to them.
#ifndef NUMBROOK_HISTORY_ASSIGNMENT_H_
#define NUMBROOK_HISTORY_ASSIGNMENT_H_

#include <optional>
#include <string>
#include <vector>

#include "history/class_record.h"

namespace numbrook {

struct Assignment {
  std::string operation;  // "addition", "subtraction", "multiplication" or "division"
  int low = 0;            // both numbers of a fact from low to high
  int high = 12;
  int problems = 30;  // a sitting's, 20 to 100
  bool operator==(const Assignment&) const = default;
};

// Reads an assignment's words: the operation by name, the range of its
// facts as the practice screen offers them ("0-5", "0-10" or "0-12") and
// the problems; an empty text on success, else what is wrong. (The record
// takes any range within 0 to 12.)
std::string ReadAssignmentWords(const std::string& operation, const std::string& facts,
                                const std::string& problems, Assignment* assignment);

// `to` is a class the login can see when there is one of that name, else a
// pupil's login. *to_class says which it was taken for.
HistoryStatus Assign(ClassRecord& record, const std::string& to, const Assignment& assignment,
                     bool* to_class);

// The assignment that applies to `login`: the newest made for that login,
// else the newest made for one of their classes; none when there is none.
// A pupil reads only their own.
HistoryStatus AssignmentFor(ClassRecord& record, const std::string& login,
                            std::optional<Assignment>* assignment);

// Every pupil the login can see (by login, each once), with the assignment
// that applies to them, or none.
struct PupilAssignment {
  std::string login;
  std::optional<Assignment> assignment;
};
HistoryStatus PupilAssignments(ClassRecord& record, std::vector<PupilAssignment>* pupils);

}  // namespace numbrook

#endif  // NUMBROOK_HISTORY_ASSIGNMENT_H_
