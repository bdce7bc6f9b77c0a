// The file environment: every touch of the operating system the data
// services make.
//
// The interface is deliberately narrow (open, read at, write at, sync,
// truncate, size; rename, remove, stat, sync of a directory) so that a test
// twin can stand in for the disk, fail any chosen call and simulate a crash.
// Calls return 0 on success or an errno value; nothing throws.
//
// Durability contract the data services rely on, kept by both
// implementations: a write is durable once Sync on the same file returned 0;
// Rename replaces the target atomically and, together with SyncDir on the
// directory, durably; Truncate is atomic.
#ifndef NUMBROOK_SERVICES_DATA_FILE_ENV_H_
#define NUMBROOK_SERVICES_DATA_FILE_ENV_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace numbrook {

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
};

enum class OpenMode {
  kReadOnly,
  kReadWrite,  // the file must exist
  kCreate,     // created when missing, emptied when present
};

struct FileInfo {
  bool exists = false;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // permission bits, as st_mode & 07777
};

class FileEnv {
 public:
  virtual ~FileEnv() = default;
  virtual int Open(const std::string& path, OpenMode mode, std::unique_ptr<RandomFile>* file) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Remove(const std::string& path) = 0;
  // A missing file is not an error: info->exists is false.
  virtual int Stat(const std::string& path, FileInfo* info) = 0;
  // Makes creations, renames and removals in the directory of `path` durable.
  virtual int SyncDir(const std::string& path) = 0;
};

// The real disk, through POSIX calls (pread, pwrite, fdatasync, rename, ...).
FileEnv& PosixFileEnv();

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_DATA_FILE_ENV_H_
