// The file environment: every touch of the operating system the data
// services make.
//
// The interface is deliberately narrow (open, read at, write at, sync,
// truncate, size, lock; a temporary file made exclusively, rename, remove,
// stat, sync of a directory) so that a test twin can stand in for the disk,
// fail any chosen call and simulate a crash. Calls return 0 on success or an
// errno value; nothing throws.
//
// Durability contract the data services rely on, kept by both
// implementations: a write is durable once Sync on the same file returned 0;
// Rename replaces the target atomically and, together with SyncDir on the
// directory, durably; Truncate is atomic.
//
// Safety in a folder others may write to: a name is never followed when it
// is a symbolic link, and only regular files are opened (anything else gives
// ELOOP); temporary files are new files made exclusively under a name of
// their own. The files made there are readable by their owner alone
// (services/platform/owned_file.h, NewFileMode); elsewhere the umask rules. A lock belongs to the
// open file it was taken on and ends with it or with the process, however that ends.
#ifndef NUMBROOK_SERVICES_DATA_FILE_ENV_H_
#define NUMBROOK_SERVICES_DATA_FILE_ENV_H_

#include <signal.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace numbrook {

// What tells one file from another, whatever its name.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

class RandomFile {
 public:
  virtual ~RandomFile() = default;
  // Reads up to out.size() bytes at `offset`; *got is less only at the end.
  virtual int ReadAt(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t* got) = 0;
  // Writes all of `data` at `offset`, extending the file (with zeros) as needed.
  virtual int WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
  virtual int Sync() = 0;
  virtual int Truncate(std::uint64_t size) = 0;
  virtual int Size(std::uint64_t* size) = 0;
  // Takes the file's lock without waiting, exclusive or shared: 0, or
  // EWOULDBLOCK while another open file (of this process or another) holds
  // it in a way that excludes this one. Held until this object is destroyed.
  virtual int TryLock(bool exclusive) = 0;
  virtual int Id(FileId* id) = 0;
};

enum class OpenMode {
  kReadOnly,
  kReadWrite,  // the file must exist
  kCreate,     // created when missing, emptied when present
};

struct FileInfo {
  bool exists = false;
  bool regular = false;  // false for a symbolic link, a directory, a FIFO, a device
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // permission bits, as st_mode & 07777
  FileId id;
};

class FileEnv {
 public:
  virtual ~FileEnv() = default;
  // Opens a regular file; a symbolic link or any other kind of file in its
  // place gives ELOOP and is not touched.
  virtual int Open(const std::string& path, OpenMode mode, std::unique_ptr<RandomFile>* file) = 0;
  // A new, empty regular file in the folder of `near`, named after it
  // (NUMBROOK.KEY -> NUMBROOK.KEY.tmp.Xa8zQ1), made exclusively with the
  // permission bits of a new file there (see above), and locked: no other
  // process takes it for a stale one. *path is its name, also when it failed.
  virtual int CreateTemporary(const std::string& near, std::string* path,
                              std::unique_ptr<RandomFile>* file) = 0;
  // The regular files of the names CreateTemporary gives for `near` (and
  // the fixed name `near`.tmp earlier versions used), whoever made them.
  virtual int Temporaries(const std::string& near, std::vector<std::string>* paths) = 0;
  // With `replace` false, EEXIST when `to` exists, which is left alone.
  virtual int Rename(const std::string& from, const std::string& to, bool replace) = 0;
  virtual int Remove(const std::string& path) = 0;
  // The name itself, not what a link points to. A missing file is not an
  // error: info->exists is false.
  virtual int Stat(const std::string& path, FileInfo* info) = 0;
  // Makes creations, renames and removals in the directory of `path` durable.
  virtual int SyncDir(const std::string& path) = 0;
  // How far ahead of its end a file that grows by small synced writes is
  // grown, with zeros written out, at a time: the writes that follow land
  // on blocks the file already has, so their syncs carry no change of size.
  virtual std::size_t GrowthAhead() const { return 64 * 1024; }
};

// The real disk, through POSIX calls (pread, pwrite, fdatasync, rename, ...).
FileEnv& PosixFileEnv();

// The file environment the program's answer log uses. Until InstallFileEnv
// is called it is PosixFileEnv(). The caller keeps ownership of an installed
// environment; nullptr puts the real disk back.
FileEnv& TheFileEnv();
// Returns the environment it replaces (nullptr: the real one).
FileEnv* InstallFileEnv(FileEnv* env);

// While it lives, the signals whose default action ends the process (hangup,
// interrupt, quit, termination, the user and timer signals, ...) wait: a
// write-and-rename finishes, or removes its temporary file, before any of
// them ends the program. Faults the process causes itself (SIGSEGV, ...) are
// not held.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_DATA_FILE_ENV_H_
