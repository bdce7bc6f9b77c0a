/*
 * Does the data services' file work through POSIX calls, each reporting 0 or an errno. An
 * environment opens or creates a file and hands back an object that owns the descriptor, and with
 * it any lock, until it is destroyed. Replacing a file goes by a locked temporary file, a sync, a
 * rename and a sync of the folder, in that order. Callers reach the environment through one
 * process-wide pointer, which can be swapped for another implementation.
 */
#include "services/data/file_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

#include "services/platform/owned_file.h"

namespace numbrook {
namespace {

class PosixFile final : public RandomFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  // Closing also gives up the flock lock, so the lock lasts as long as this object does.
  ~PosixFile() override { ::close(fd_); }

  // Loops because pread may return fewer bytes than asked. Reaching the end of the file is no
  // error: the result is 0 and got is short, so callers must compare got with the length they
  // wanted, as CheckHeader does.
  int ReadAt(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t* got) override {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n =
          ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        *got = done;
        return errno;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    *got = done;
    return 0;
  }

  // On an error the bytes already written stay in the file and their count is not reported.
  int WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n =
          ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += static_cast<std::size_t>(n);
    }
    return 0;
  }

  // Covers the file's data and size, not its name in the folder; after a rename SyncDir is needed
  // as well.
  int Sync() override { return ::fdatasync(fd_) == 0 ? 0 : errno; }

  int Truncate(std::uint64_t size) override {
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
  }

  int Size(std::uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno;
    *size = static_cast<std::uint64_t>(st.st_size);
    return 0;
  }

  // Never waits: a lock held through another open of the file gives EWOULDBLOCK. The lock belongs
  // to the open file, not its name, so it survives the rename of a temporary file into place.
  int TryLock(bool exclusive) override {
    while (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

  // Taken from the descriptor, so it names the file really held; OpenLocked compares it with what
  // Stat finds under the name.
  int Id(FileId* id) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno;
    *id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return 0;
  }

 private:
  int fd_;
};

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr char kTemporaryMark[] = ".tmp.";
// Temporaries recognises leftover files by this length, so it must match what UniqueSuffix
// produces.
constexpr std::size_t kUniqueLength = 6;

// Six letters or digits no other process is likely to choose.
std::string UniqueSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kUniqueLength];
  // With GRND_NONBLOCK the call fails rather than waits when the system has no randomness ready;
  // process id, time and a counter then stand in. A clash is still caught by O_EXCL in
  // CreateTemporary.
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned counter = 0;
    const unsigned long mix = static_cast<unsigned long>(::getpid()) * 2654435761u ^
                              static_cast<unsigned long>(std::time(nullptr)) ^ ++counter * 40503u;
    for (std::size_t i = 0; i < kUniqueLength; ++i)
      bytes[i] = static_cast<unsigned char>(mix >> (5 * i));
  }
  std::string s;
  // The NUL is left out of the count, giving 62 characters: byte 200 leaves 14, which is O.
  for (unsigned char b : bytes) s += kChars[b % (sizeof kChars - 1)];
  return s;
}

class PosixEnv final : public FileEnv {
 public:
  int Open(const std::string& path, OpenMode mode, std::unique_ptr<RandomFile>* file) override {
    // O_NONBLOCK: a FIFO in the file's place must not hold the open up.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    switch (mode) {
      case OpenMode::kReadOnly:
        flags |= O_RDONLY;
        break;
      case OpenMode::kReadWrite:
        flags |= O_RDWR;
        break;
      case OpenMode::kCreate:
        flags |= O_RDWR | O_CREAT;
        break;
    }
    const int fd = ::open(path.c_str(), flags, NewFileMode(path));
    // O_NOFOLLOW already gives ELOOP for a link; a folder is folded into the same error, so
    // callers have one errno for a name that is no regular file.
    if (fd < 0) return errno == EISDIR ? ELOOP : errno;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return ELOOP;
    }
    // Emptied only now that it is known to be a regular file; O_TRUNC in the flags would act
    // before that check.
    if (mode == OpenMode::kCreate && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
      const int err = errno;
      ::close(fd);
      return err;
    }
    *file = std::make_unique<PosixFile>(fd);
    return 0;
  }

  // The path is filled in before each try, so the caller can name the file even when making it
  // fails. Only a name clash is tried again, up to 101 tries in all. The file comes back locked,
  // which keeps PrepareFolder's sweep in another program from removing it.
  int CreateTemporary(const std::string& near, std::string* path,
                      std::unique_ptr<RandomFile>* file) override {
    for (int attempt = 0;; ++attempt) {
      *path = near + kTemporaryMark + UniqueSuffix();
      const int fd =
          ::open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                 NewFileMode(near));
      if (fd < 0) {
        if (errno == EEXIST && attempt < 100) continue;
        return errno;
      }
      auto made = std::make_unique<PosixFile>(fd);
      if (const int err = made->TryLock(true); err != 0) {
        ::unlink(path->c_str());
        return err;
      }
      *file = std::move(made);
      return 0;
    }
  }

  int Temporaries(const std::string& near, std::vector<std::string>* paths) override {
    paths->clear();
    const std::string directory = DirectoryOf(near);
    const std::string base = BaseOf(near);
    const std::string prefix = base + kTemporaryMark;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return errno;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      // For NUMBROOK.DAT this takes NUMBROOK.DAT.tmp and names such as NUMBROOK.DAT.tmp.a1B2c3,
      // which must be exactly 12 + 5 + 6 = 23 characters long.
      const bool ours = name == base + ".tmp" || (name.size() == prefix.size() + kUniqueLength &&
                                                  name.compare(0, prefix.size(), prefix) == 0);
      struct stat st;
      if (!ours || ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(st.st_mode)) {
        continue;
      }
      // Keeps the folder part just as the caller spelled it: data/X gives data/, a bare name gives
      // nothing.
      paths->push_back(near.substr(0, near.size() - base.size()) + name);
    }
    ::closedir(dir);
    return 0;
  }

  // Without replace, an existing target gives EEXIST and is left untouched; CreateImpl relies on
  // that to notice another program's file.
  int Rename(const std::string& from, const std::string& to, bool replace) override {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a hard link is made only where no
    // name is, and the temporary name then goes.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
  }

  int Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

  // A missing file counts as success with exists unset, so callers must test that too. lstat
  // describes a link itself, which therefore shows as not regular.
  int Stat(const std::string& path, FileInfo* info) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) {
        *info = FileInfo{};
        return 0;
      }
      return errno;
    }
    info->exists = true;
    info->regular = S_ISREG(st.st_mode);
    info->size = static_cast<std::uint64_t>(st.st_size);
    info->mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    info->id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return 0;
  }

  // Takes the file's path and syncs the folder holding it, so that a rename there outlasts a
  // crash.
  int SyncDir(const std::string& path) override {
    const int fd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
  }
};

FileEnv* g_installed = nullptr;

}  // namespace

FileEnv& PosixFileEnv() {
  static PosixEnv env;
  return env;
}

FileEnv& TheFileEnv() { return g_installed != nullptr ? *g_installed : PosixFileEnv(); }

// Hands back the previous pointer so the caller can restore it; null brings the POSIX environment
// back. The installed object is not owned and must outlive its use.
FileEnv* InstallFileEnv(FileEnv* env) { return std::exchange(g_installed, env); }

// Blocks signals for the calling thread only. One that arrives meanwhile stays pending until the
// destructor, so it cannot end the program between making a temporary file and renaming or
// removing it.
EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t set;
  sigfillset(&set);
  // Faults of the process itself cannot wait, and the signals that stop,
  // continue or only inform end nothing.
  for (int s : {SIGKILL, SIGSTOP, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS,
                SIGCHLD, SIGCONT, SIGWINCH, SIGURG, SIGTSTP, SIGTTIN, SIGTTOU}) {
    sigdelset(&set, s);
  }
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

// Restores the earlier mask rather than unblocking everything, so a nested holder leaves the outer
// one's block in force.
EndingSignalsHeld::~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace numbrook
