// Test twin of the file environment: an in-memory disk with fault injection
// by count and crash simulation.
//
// Every file keeps what its readers see and what is durable (the contents at
// its last Sync). Writes and truncations made since then are kept in order in
// one log across all files. A crash keeps the durable contents plus a prefix
// of that log, the last write of the prefix cut at any byte, the rest of it
// either missing or read back as zeros: Crash(point) picks one such
// outcome, for point in [0, CrashPoints()). Creations, renames
// and removals are durable at once and atomic, the promise of a journalling
// file system after SyncDir. Permission bits are reported by Stat only; Open
// ignores them, as it does for root. Locks behave as the real ones: held per
// open file, they end with it, and a crash ends them all.
//
// Faults: the Nth write, sync or rename (counted from 1 over the whole disk)
// fails once with `error`, doing nothing; after `die_after` mutating calls
// (writes, syncs, truncations, renames, removals, creations, directory syncs)
// every further call fails, as if the process had been killed there. Opening
// a path listed in `denied` fails with EACCES, as for a user without rights;
// with `deny_temporaries` no temporary file can be made, as in a folder the
// user may not write to.
#ifndef NUMBROOK_SERVICES_DATA_TESTING_MEM_FILE_ENV_H_
#define NUMBROOK_SERVICES_DATA_TESTING_MEM_FILE_ENV_H_

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/data/file_env.h"

namespace numbrook {

class MemFileEnv final : public FileEnv {
 public:
  struct Faults {
    int fail_write = 0;  // 0: never
    int fail_sync = 0;
    int fail_rename = 0;
    int error = EIO;
    long die_after = -1;              // -1: never
    std::vector<std::string> denied;  // paths whose Open gives EACCES
    bool deny_temporaries = false;    // CreateTemporary gives EACCES
  };
  struct Counts {
    int writes = 0;
    int syncs = 0;
    int renames = 0;
    long mutations = 0;
    // Creations, writes, syncs and renames of temporary files made while
    // the ending signals were not held (EndingSignalsHeld).
    int temporary_steps_unheld = 0;
    // The file the last injected fault hit.
    std::string faulted;
  };

  int Open(const std::string& path, OpenMode mode, std::unique_ptr<RandomFile>* file) override;
  int CreateTemporary(const std::string& near, std::string* path,
                      std::unique_ptr<RandomFile>* file) override;
  int Temporaries(const std::string& near, std::vector<std::string>* paths) override;
  int Rename(const std::string& from, const std::string& to, bool replace) override;
  int Remove(const std::string& path) override;
  int Stat(const std::string& path, FileInfo* info) override;
  int SyncDir(const std::string& path) override;
  // A few slots of the answer log, so that a crash falls inside the zeros
  // grown ahead and the cuts of their write stay few.
  std::size_t GrowthAhead() const override { return growth_ahead; }
  std::size_t growth_ahead = 128;

  // Outcomes a crash now can have, and the crash itself: afterwards every
  // file holds only what survived, all of it durable, and faults are off.
  std::size_t CrashPoints() const;
  void Crash(std::size_t point);
  // The process stops here: every later call fails.
  void Die() { dead_ = true; }
  bool Dead() const { return dead_; }

  // Direct access for fixtures. SetContents is durable at once.
  bool Exists(const std::string& path) const { return names_.count(path) != 0; }
  std::string Contents(const std::string& path) const;
  void SetContents(const std::string& path, const std::string& bytes);
  void SetMode(const std::string& path, std::uint32_t mode);
  // The name stands for something that is no regular file (a symbolic
  // link, a FIFO): Stat says so and Open refuses it with ELOOP.
  void SetNotRegular(const std::string& path);
  // Every name in the folder, in order.
  std::vector<std::string> Names() const;

  Faults faults;
  Counts counts;

 private:
  friend class MemFile;
  struct Node {
    std::string data;    // what reads see
    std::string synced;  // what survives a crash
    std::uint32_t mode = 0644;
    bool regular = true;
    const void* exclusive = nullptr;  // the open file holding the lock
    std::vector<const void*> shared;
  };
  struct Op {
    int node = 0;
    bool truncate = false;
    std::uint64_t offset = 0;  // truncate: the new size
    std::string bytes;
  };

  // Counts a mutating call; false once the process is dead.
  bool Mutate();
  int FileWrite(int node, std::uint64_t offset, std::span<const std::uint8_t> data);
  int FileSync(int node);
  int FileTruncate(int node, std::uint64_t size);
  int FileLock(int node, const void* holder, bool exclusive);
  void FileClosed(int node, const void* holder);
  void NoteTemporaryStep(int node);
  std::string NameOf(int node) const;

  std::map<std::string, int> names_;
  std::map<int, Node> nodes_;
  std::vector<Op> log_;
  int next_node_ = 1;
  int next_temporary_ = 1;
  std::vector<int> temporaries_;  // nodes made by CreateTemporary
  bool dead_ = false;
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_DATA_TESTING_MEM_FILE_ENV_H_
