#include "services/platform/owned_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace numbrook {
namespace {

// Times a name may change under the open (made, removed) before it is
// given up.
constexpr int kOpenAttempts = 8;

OwnedFileStatus Of(int code) {
  OwnedFileStatus status;
  status.code = code;
  switch (code) {
    case 0:
      break;
    case ELOOP:
      status.text = "a symbolic link, not followed";
      break;
    case EINVAL:
      status.text = "not a regular file";
      break;
    case EPERM:
      status.text = "owned by another user";
      break;
    case EMLINK:
      status.text = "hard-linked to other names";
      break;
    default:
      status.text = std::strerror(code);
      break;
  }
  return status;
}

// What keeps the file a name stands for from being written as an owned
// file: 0, or the code of the refusal. A second name may be one someone
// else made to a file of this user's (a hard link planted in a shared
// folder), so it is refused as a symbolic link is.
int Refusal(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (st.st_uid != ::geteuid()) return EPERM;
  if (st.st_nlink > 1) return EMLINK;
  return 0;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// An owned file already there, opened when it passes the checks, before
// and after the open (it may have been swapped between the two).
OwnedFileStatus OpenExisting(const std::string& path, int flags, const struct stat& named,
                             int* fd) {
  if (const int refusal = Refusal(named); refusal != 0) return Of(refusal);
  const int opened = ::open(path.c_str(), flags);
  // ENXIO: a FIFO put in its place, which no one reads.
  if (opened < 0) return Of(errno == ENXIO ? EINVAL : errno);
  struct stat st;
  int refusal = ::fstat(opened, &st) != 0 ? errno : Refusal(st);
  if (refusal == 0 && (flags & O_APPEND) == 0 && st.st_size != 0 && ::ftruncate(opened, 0) != 0) {
    refusal = errno;
  }
  if (refusal != 0) {
    ::close(opened);
    return Of(refusal);
  }
  *fd = opened;
  return {};
}

}  // namespace

OwnedFileStatus CheckOwnedFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return Of(Refusal(st));
  if (errno != ENOENT) return Of(errno);
  // Absent: it is made in a folder that must be there.
  if (::stat(FolderOf(path).c_str(), &st) != 0) return Of(errno);
  return Of(S_ISDIR(st.st_mode) ? 0 : ENOTDIR);
}

OwnedFileStatus OpenOwnedFile(const std::string& path, OwnedWrite how, int* fd) {
  *fd = -1;
  const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                    (how == OwnedWrite::kAppend ? O_APPEND : 0);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // Looked at first, so that a FIFO or a device in the file's place is
    // never opened at all.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
      OwnedFileStatus status = OpenExisting(path, flags, st, fd);
      if (status.code == ENOENT) continue;  // removed since it was looked at
      return status;
    }
    if (errno != ENOENT) return Of(errno);
    // O_EXCL: a name made meanwhile, a link included, is not opened here.
    const int made = ::open(path.c_str(), flags | O_CREAT | O_EXCL, NewFileMode(path));
    if (made >= 0) {
      *fd = made;
      return {};
    }
    if (errno != EEXIST) return Of(errno);
  }
  return Of(EAGAIN);
}

mode_t NewFileMode(const std::string& path) {
  struct stat st;
  if (::stat(FolderOf(path).c_str(), &st) != 0) return 0600;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ? 0600 : 0666;
}

}  // namespace numbrook
