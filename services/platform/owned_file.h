// The files the program writes for its user: the WAV files, the default
// printer file, the answer log, the reports drawn into PDF.
//
// Such a file may stand in a folder other users can write to (a class's
// shared working folder, /tmp), where anyone may have put a name first: a
// symbolic link to a file of the pupil's own, a FIFO that no one reads, a
// file of their own left open to all. So an owned file is written only
// when it is absent (and then made) or a regular file of the running user
// with no other name; a symbolic link is never followed, a FIFO or device
// is never opened, nothing waits. An existing file is emptied only after
// it has passed those checks.
//
// Where other users can write the folder, what the program makes there is
// readable by its owner alone (0600), so that a pupil's report or answers
// are not read by the next pupil at the machine; elsewhere the umask rules,
// as for any program.
//
// Failures are values: the status's text is empty on success, else the
// cause, to be put before the file's name in a message.
#ifndef NUMBROOK_SERVICES_PLATFORM_OWNED_FILE_H_
#define NUMBROOK_SERVICES_PLATFORM_OWNED_FILE_H_

#include <sys/types.h>

#include <string>

namespace numbrook {

struct OwnedFileStatus {
  // ELOOP a symbolic link, EINVAL not a regular file, EPERM another user's
  // file, EMLINK a file with other names; else the errno of a failed call.
  int code = 0;
  std::string text;  // empty on success

  bool ok() const { return text.empty(); }
};

// How an owned file is written.
enum class OwnedWrite {
  kReplace,  // emptied first (a WAV file)
  kAppend,   // added to at its end (a printer file)
};

// Whether `path` may be written as an owned file, without opening it: it is
// absent, or a regular file of the running user with no other name. For the
// checks at start, so that a bad path is refused before the program runs.
OwnedFileStatus CheckOwnedFile(const std::string& path);

// Opens `path` for writing as an owned file, making it (NewFileMode) when
// absent; on success *fd is open, close-on-exec and non-blocking, and the
// caller closes it. Nothing is created, emptied or written on a refusal.
OwnedFileStatus OpenOwnedFile(const std::string& path, OwnedWrite how, int* fd);

// The permission bits to make a new file at `path` with, before the umask:
// 0600 where other users can write its folder (group or world write
// permission, or the folder cannot be looked at), else 0666.
mode_t NewFileMode(const std::string& path);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PLATFORM_OWNED_FILE_H_
