// `numbrook class assignments`: each pupil the login can see in a class
// record, the practice assignment that applies to them
// (history/assignment.h) and how many of its facts they are fluent in by
// the fluency rules of the teacher's grids (history/fluency.h), one line
// a pupil, by login:
//   ann  multiplication 0-10, 30 problems: fluent in 57 of 121 facts
//   cy   no assignment
#ifndef NUMBROOK_TEACHER_ASSIGNMENTS_H_
#define NUMBROOK_TEACHER_ASSIGNMENTS_H_

#include <cstdio>
#include <string>

#include "history/class_record.h"

namespace numbrook {

// `record`: connected; `name`: the same record's name, for the fact
// readings. What cannot be read is the status; the lines go to `out`.
HistoryStatus ListAssignments(ClassRecord& record, const std::string& name, std::FILE* out);

}  // namespace numbrook

#endif  // NUMBROOK_TEACHER_ASSIGNMENTS_H_
