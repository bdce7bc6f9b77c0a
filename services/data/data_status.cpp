/*
 * Holds two mappings: a status code to its fixed text, and an errno to a status code.
 * DataStatus::Of takes its text from the first, so a code without a case of its own reads as
 * SYSTEM ERROR.
 */
#include "services/data/data_status.h"

#include <cerrno>

namespace numbrook {

std::string_view ErrorTextOf(int code) {
  switch (code) {
    case 0:
      return "";
    case kFileNotFound:
      return "FILE NOT FOUND";
    case kAccessDenied:
      return "ACCESS DENIED";
    case kFileNotOpen:
      return "FILE NOT OPEN";
    case kRecordNotAvailable:
      return "RECORD NOT AVAILABLE";
    case kRecordNotFound:
      return "RECORD NOT FOUND";
    case kDuplicateKey:
      return "CREATES DUPLICATE KEY";
    case kKeyFileMustBeRebuilt:
      return "KEY FILE MUST BE REBUILT";
    case kInvalidDeclaration:
      return "INVALID RECORD DECLARATION";
    case kInvalidKeyDeclaration:
      return "INVALID KEY DECLARATION";
    case kFileInUse:
      return "FILE IN USE";
    case kFolderDenied:
      return "DIR DENIED";
    case kNotAFile:
      return "NOT A FILE";
    case kOpenedReadOnly:
      return "FILE OPENED READ-ONLY";
    case kMemoFileNotFound:
      return "MEMO FILE NOT FOUND";
    case kDeviceError:
      return "DEVICE ERROR";
    default:
      return "SYSTEM ERROR";
  }
}

bool IsDeviceError(int err) {
  return err == EIO || err == ENOSPC || err == EDQUOT || err == EFBIG || err == ENXIO ||
         err == ENODEV;
}

// Meant for a real failure only: 0 matches no test and would come out as kSystemError, just as
// EINVAL does.
int CodeOfOsError(int err) {
  if (err == ENOENT) return kFileNotFound;
  if (err == EACCES || err == EPERM || err == EROFS) return kAccessDenied;
  // A lock held elsewhere arrives as EWOULDBLOCK; ELOOP stands for a link, folder or other
  // non-regular file, as the file environment reports them.
  if (err == EWOULDBLOCK) return kFileInUse;
  if (err == ELOOP) return kNotAFile;
  if (IsDeviceError(err)) return kDeviceError;
  return kSystemError;
}

}  // namespace numbrook
