// `numbrook class`: the admin's command that keeps the classes of a class
// record (history/class_roster.h), the database named by --history or
// NUMBROOK_HISTORY as for the runs:
//   numbrook class init                      make the schema, or upgrade it
//   numbrook class add CLASS [--teacher=LOGIN] [PUPIL]...
//   numbrook class remove CLASS [--teacher=LOGIN] [PUPIL]...
//                                            with no logins: the class
//   numbrook class list
//   numbrook class assign CLASS|LOGIN --operation=OP --facts=0-H --problems=N
//   numbrook class assignments              (teacher/assignments.h)
// A teacher may assign and list; what each login may do, the record says.
// What it did goes to `out` in a line or a few, a failure to `err` in one
// line. The status: kExitSuccess, kExitUsage for a command line it cannot
// read, kExitFailure when the record refused or could not be reached.
#ifndef NUMBROOK_TEACHER_CLASS_COMMAND_H_
#define NUMBROOK_TEACHER_CLASS_COMMAND_H_

#include <cstdio>
#include <string>
#include <vector>

namespace numbrook {

// `args` are the words after "class"; `getenv` gives NUMBROOK_HISTORY.
int RunClassCommand(const std::vector<std::string>& args, const char* (*getenv)(const char*),
                    std::FILE* out, std::FILE* err);

// The usage lines, for --help.
std::string ClassCommandHelp();

}  // namespace numbrook

#endif  // NUMBROOK_TEACHER_CLASS_COMMAND_H_
