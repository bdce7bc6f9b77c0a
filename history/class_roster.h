// The classes of a class record and the schema that holds them: what an
// admin's `numbrook class` does (teacher/class_command.h).
//
// These need the rights of an admin: a role that is a member of
// numbrook_admin and may make roles (CREATEROLE), or the database's owner
// for `init`. A login named here becomes a role of its own where it is
// missing, able to log in and nothing more; no password is set (pupils and
// teachers connect by peer authentication on the local socket, or by
// whatever the server's pg_hba.conf asks).
#ifndef NUMBROOK_HISTORY_CLASS_ROSTER_H_
#define NUMBROOK_HISTORY_CLASS_ROSTER_H_

#include <string>
#include <vector>

#include "history/class_record.h"

namespace numbrook {

// Creates the schema, or brings an older one up to this program's version
// in place, in one transaction; a newer one is refused and left as it is.
// *from and *to: the versions before and after.
HistoryStatus InitClassRecord(ClassRecord& record, int* from, int* to);

// Adds the class where missing, the teacher (when not empty) and the pupils
// to it, making their roles where missing (named in *made).
HistoryStatus AddToClass(ClassRecord& record, const std::string& name, const std::string& teacher,
                         const std::vector<std::string>& pupils, std::vector<std::string>* made);

// Takes the teacher and the pupils off the class; with neither, the class
// itself goes. The roles and their runs stay. Refused, changing nothing,
// when the class or one of the logins is not in it.
HistoryStatus RemoveFromClass(ClassRecord& record, const std::string& name,
                              const std::string& teacher, const std::vector<std::string>& pupils);

struct ClassEntry {
  std::string name;
  std::vector<std::string> teachers;
  std::vector<std::string> pupils;
};

// Every class the login may see (an admin: all), by name, with its
// teachers and pupils sorted.
HistoryStatus ListClasses(ClassRecord& record, std::vector<ClassEntry>* classes);

}  // namespace numbrook

#endif  // NUMBROOK_HISTORY_CLASS_ROSTER_H_
