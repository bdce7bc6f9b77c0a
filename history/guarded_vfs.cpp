/*
 * Gives SQLite a read-only way to open a database, and only one that is a regular file of the
 * expected user and not a symbolic link. RegisterGuardedVfs must succeed first, and ExpectOwner is
 * called before each open. VfsOpen then judges the file and hands SQLite kMethods, through which
 * reads and shared locks go to the descriptor. A refusal leaves its reason for LastRefusal. Owner
 * and refusal are shared by the whole process without a lock, so openings for different owners
 * must not overlap.
 */
#include "history/guarded_vfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace numbrook {
namespace {

// The bytes SQLite's unix VFS locks (os_unix.c, "locking"): a shared lock
// is a read lock on one of the shared bytes, taken while the pending byte
// is read-locked; a writer holds the reserved byte.
constexpr off_t kPendingByte = 0x40000000;
// The ranges must stay adjacent in this order, since VfsUnlock frees them all as one.
constexpr off_t kReservedByte = kPendingByte + 1;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

sqlite3_vfs* g_base = nullptr;  // the unix VFS: temporary files, time, randomness
// Static because SQLite keeps the pointer it is registered with.
sqlite3_vfs g_vfs{};
// Read at every open, so it must still be the same owner when SQLite opens a journal after the
// database.
uid_t g_owner = 0;
GuardRefusal g_refusal;

// Lives in memory that SQLite allocates by szOsFile, with no constructor or destructor run, so it
// can hold plain values only.
struct GuardedFile {
  sqlite3_file base;  // first: SQLite sees a sqlite3_file
  int fd;
  int lock;  // SQLITE_LOCK_NONE or SQLITE_LOCK_SHARED
};

GuardedFile* Guarded(sqlite3_file* file) { return reinterpret_cast<GuardedFile*>(file); }

// F_SETLK does not wait: a conflicting lock of another process makes this false at once. The locks
// belong to the process, so they hold off other processes only.
bool VfsSetLock(int fd, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return ::fcntl(fd, F_SETLK, &lock) == 0;
}

int VfsClose(sqlite3_file* file) {
  ::close(Guarded(file)->fd);
  return SQLITE_OK;
}

// Loops because pread may give less than asked. If 4096 bytes are wanted and 1000 remain, the
// first call gives 1000, the next 0, and the other 3096 are zeroed.
int VfsRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  auto* bytes = static_cast<char*>(buffer);
  int done = 0;
  while (done < amount) {
    const ssize_t n = ::pread(Guarded(file)->fd, bytes + done, amount - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SQLITE_IOERR_READ;
    if (n == 0) break;
    done += static_cast<int>(n);
  }
  if (done == amount) return SQLITE_OK;
  std::memset(bytes + done, 0, amount - done);  // SQLite's rule for a short read
  return SQLITE_IOERR_SHORT_READ;
}

int VfsWrite(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int VfsTruncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
int VfsSync(sqlite3_file*, int) { return SQLITE_OK; }

int VfsFileSize(sqlite3_file* file, sqlite3_int64* size) {
  struct stat st {};
  if (::fstat(Guarded(file)->fd, &st) != 0) return SQLITE_IOERR_FSTAT;
  *size = st.st_size;
  return SQLITE_OK;
}

// Takes at most a shared lock. The pending byte comes first: a writer waiting for readers to
// finish holds it, and new readers then get SQLITE_BUSY.
int VfsLock(sqlite3_file* file, int level) {
  GuardedFile* f = Guarded(file);
  if (level > SQLITE_LOCK_SHARED) return SQLITE_IOERR_LOCK;  // a reader never writes
  if (f->lock >= level) return SQLITE_OK;
  if (!VfsSetLock(f->fd, F_RDLCK, kPendingByte, 1)) return SQLITE_BUSY;
  const bool shared = VfsSetLock(f->fd, F_RDLCK, kSharedFirst, kSharedSize);
  // Freed whether or not the shared lock was got; keeping it would shut out a writer for as long
  // as this file is read.
  VfsSetLock(f->fd, F_UNLCK, kPendingByte, 1);
  if (!shared) return SQLITE_BUSY;
  f->lock = SQLITE_LOCK_SHARED;
  return SQLITE_OK;
}

int VfsUnlock(sqlite3_file* file, int level) {
  GuardedFile* f = Guarded(file);
  if (level == SQLITE_LOCK_NONE && f->lock != SQLITE_LOCK_NONE) {
    // One call covers pending, reserved and shared bytes: 2 + 510 = 512 from kPendingByte.
    VfsSetLock(f->fd, F_UNLCK, kPendingByte, 2 + kSharedSize);
    f->lock = SQLITE_LOCK_NONE;
  }
  return SQLITE_OK;
}

// Asks whether a write lock could be placed, without placing it. The kernel sets l_type to F_UNLCK
// when nothing is in the way. SQLite uses the answer to tell a live writer's journal from one left
// by a crash.
int VfsCheckReservedLock(sqlite3_file* file, int* reserved) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kReservedByte;
  lock.l_len = 1;
  if (::fcntl(Guarded(file)->fd, F_GETLK, &lock) != 0) return SQLITE_IOERR_CHECKRESERVEDLOCK;
  *reserved = lock.l_type != F_UNLCK;
  return SQLITE_OK;
}

int VfsFileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int VfsSectorSize(sqlite3_file*) { return 4096; }
int VfsDeviceCharacteristics(sqlite3_file*) { return 0; }

// Version 1: no shared memory, so no write-ahead log, and no mmap.
const sqlite3_io_methods kMethods = {
    .iVersion = 1,
    .xClose = VfsClose,
    .xRead = VfsRead,
    .xWrite = VfsWrite,
    .xTruncate = VfsTruncate,
    .xSync = VfsSync,
    .xFileSize = VfsFileSize,
    .xLock = VfsLock,
    .xUnlock = VfsUnlock,
    .xCheckReservedLock = VfsCheckReservedLock,
    .xFileControl = VfsFileControl,
    .xSectorSize = VfsSectorSize,
    .xDeviceCharacteristics = VfsDeviceCharacteristics,
    .xShmMap = nullptr,
    .xShmLock = nullptr,
    .xShmBarrier = nullptr,
    .xShmUnmap = nullptr,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

int VfsRefuse(std::string reason, bool journal) {
  g_refusal = {std::move(reason), journal};
  return journal ? SQLITE_IOERR
                 : SQLITE_CANTOPEN;  // a journal that cannot be opened is not ignored
}

int VfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  const bool main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  const bool journal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
  // Temporary files have no name and go to the unix VFS, which installs its own methods. A named
  // file other than the database or its rollback journal is refused.
  if (name == nullptr || (!main_db && !journal)) {
    if (name != nullptr) return VfsRefuse("SQLite asked for a file beside it", false);
    return g_base->xOpen(g_base, name, file, flags, out_flags);  // a temporary file
  }
  // SQLite calls xClose after a failed open only if pMethods is set, so while it is null the
  // failing paths must close the descriptor themselves.
  file->pMethods = nullptr;
  // O_NOFOLLOW fails with ELOOP on a link in the last part of the path. O_NONBLOCK keeps the open
  // of a FIFO from waiting for a writer, so that the type check below is reached.
  const int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) return VfsRefuse("a symbolic link", journal);
    if (errno == ENOENT && journal) return SQLITE_CANTOPEN;  // gone since SQLite looked
    g_refusal = {std::strerror(errno), journal};
    return SQLITE_CANTOPEN;
  }
  struct stat st {};
  std::string reason;
  // Examines the open descriptor, not the name, so the file judged is the one later read even if
  // the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    reason = S_ISFIFO(st.st_mode) ? "a FIFO, not a regular file" : "not a regular file";
  } else if (st.st_uid != g_owner) {
    reason = "belongs to uid " + std::to_string(st.st_uid);
  }
  if (!reason.empty()) {
    ::close(fd);
    return VfsRefuse(reason, journal);
  }
  auto* f = Guarded(file);
  f->fd = fd;
  f->lock = SQLITE_LOCK_NONE;
  // Set only once every check has passed; from here on SQLite closes the descriptor through
  // VfsClose.
  file->pMethods = &kMethods;
  if (out_flags != nullptr) *out_flags = SQLITE_OPEN_READONLY;
  return SQLITE_OK;
}

int VfsDelete(sqlite3_vfs*, const char*, int) { return SQLITE_IOERR_DELETE; }

int VfsAccess(sqlite3_vfs*, const char* name, int what, int* result) {
  return g_base->xAccess(g_base, name, what, result);
}

// The name as given, made absolute but not resolved: O_NOFOLLOW then sees
// a link in the file's own place.
int VfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  std::string full;
  if (name[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return SQLITE_CANTOPEN;
    full = std::string(cwd) + "/";
  }
  full += name;
  // Equal is already too long, as the closing zero needs a byte: a size of 10 holds 9 characters.
  if (static_cast<int>(full.size()) >= size) return SQLITE_CANTOPEN;
  std::memcpy(out, full.c_str(), full.size() + 1);
  return SQLITE_OK;
}

int VfsRandomness(sqlite3_vfs*, int n, char* out) { return g_base->xRandomness(g_base, n, out); }
int VfsSleep(sqlite3_vfs*, int us) { return g_base->xSleep(g_base, us); }
int VfsCurrentTime(sqlite3_vfs*, double* now) { return g_base->xCurrentTime(g_base, now); }
int VfsLastError(sqlite3_vfs*, int n, char* out) { return g_base->xGetLastError(g_base, n, out); }

}  // namespace

bool RegisterGuardedVfs(const SqliteApi& api) {
  // g_base also marks that registration is done. It is set last, so a failed attempt can be
  // repeated.
  if (g_base != nullptr) return true;
  sqlite3_vfs* base = api.vfs_find("unix");
  if (base == nullptr) return false;
  g_vfs.iVersion = 1;
  // SQLite allocates this much for each file, and the same memory must fit the unix VFS's own
  // struct when VfsOpen passes on a temporary file.
  g_vfs.szOsFile = std::max(static_cast<int>(sizeof(GuardedFile)), base->szOsFile);
  g_vfs.mxPathname = base->mxPathname;
  g_vfs.zName = kGuardedVfs;
  g_vfs.xOpen = VfsOpen;
  g_vfs.xDelete = VfsDelete;
  g_vfs.xAccess = VfsAccess;
  g_vfs.xFullPathname = VfsFullPathname;
  g_vfs.xRandomness = VfsRandomness;
  g_vfs.xSleep = VfsSleep;
  g_vfs.xCurrentTime = VfsCurrentTime;
  g_vfs.xGetLastError = VfsLastError;
  // The 0 leaves the default VFS as it is, so a connection uses this one only by naming
  // kGuardedVfs.
  if (api.vfs_register(&g_vfs, 0) != SQLITE_OK) return false;
  g_base = base;
  return true;
}

// Also clears the last refusal, so that a reason found after an open belongs to that open.
void ExpectOwner(uid_t owner) {
  g_owner = owner;
  g_refusal = {};
}

// Refers to the shared value itself: copy it to keep it past the next ExpectOwner or refusal.
const GuardRefusal& LastRefusal() { return g_refusal; }

}  // namespace numbrook
