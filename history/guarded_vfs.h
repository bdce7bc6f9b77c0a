// The way a history file another user owns is opened to read: a SQLite VFS
// of the store's own, read-only, through which nothing blocks and nothing
// but the file and its journal is touched.
//
// SQLite's own unix VFS opens a path as it finds it when the statement
// runs: a FIFO put in the file's place between a check and that open would
// hold the reader in open(2) for good, and a link would be followed. Here
// the file (and its rollback journal, when SQLite looks at one) is opened
// with O_NONBLOCK and O_NOFOLLOW and checked on the descriptor it is then
// read through: a regular file whose owner is the one the opener expects.
// Anything else is refused as SQLITE_CANTOPEN, with the reason kept for the
// opener (GuardRefusal). Links in the folders above the file are followed.
//
// Nothing is ever written: the VFS has no shared memory (so a file in WAL
// mode cannot be read), creates no file and deletes none. Locks are
// SQLite's own POSIX byte-range locks on the same bytes, so a pupil's
// program writing the file at the same time is waited for as SQLite would
// wait; a reader never takes more than the shared lock, so a journal left
// hot by a crash is reported (SQLITE_READONLY_ROLLBACK) rather than rolled
// back, until the owner's next run rolls it back.
//
// Not thread-safe: one reading at a time, from the program's one thread.
#ifndef NUMBROOK_HISTORY_GUARDED_VFS_H_
#define NUMBROOK_HISTORY_GUARDED_VFS_H_

#include <sys/types.h>

#include <string>

#include "history/sqlite_loader.h"

namespace numbrook {

inline constexpr const char* kGuardedVfs = "numbrook-guarded";

// Registers the VFS with the loaded SQLite (once); false when SQLite has no
// unix VFS to lean on.
bool RegisterGuardedVfs(const SqliteApi& api);

// The owner every file opened through the VFS must have, until the next
// call; the refusal of the last open is forgotten.
void ExpectOwner(uid_t owner);

// Why the last open through the VFS was refused ("" when it was not): "a
// FIFO, not a regular file", "belongs to uid 64002", ...; `journal` is set
// when what was refused was the journal beside the file.
struct GuardRefusal {
  std::string reason;
  bool journal = false;
};
const GuardRefusal& LastRefusal();

}  // namespace numbrook

#endif  // NUMBROOK_HISTORY_GUARDED_VFS_H_
