// The data services' error codes and texts, and the status every operation
// leaves. The texts are the system's own.
#ifndef NUMBROOK_SERVICES_DATA_DATA_STATUS_H_
#define NUMBROOK_SERVICES_DATA_DATA_STATUS_H_

#include <string>
#include <string_view>

namespace numbrook {

inline constexpr int kFileNotFound = 2;            // "FILE NOT FOUND"
inline constexpr int kAccessDenied = 5;            // "ACCESS DENIED"
inline constexpr int kFileNotOpen = 30;            // "FILE NOT OPEN"
inline constexpr int kRecordNotAvailable = 33;     // "RECORD NOT AVAILABLE"
inline constexpr int kRecordNotFound = 35;         // "RECORD NOT FOUND"
inline constexpr int kDuplicateKey = 40;           // "CREATES DUPLICATE KEY"
inline constexpr int kKeyFileMustBeRebuilt = 46;   // "KEY FILE MUST BE REBUILT"
inline constexpr int kInvalidDeclaration = 47;     // "INVALID RECORD DECLARATION"
inline constexpr int kInvalidKeyDeclaration = 48;  // "INVALID KEY DECLARATION"
// The three below fit the start-up's stop box ("Cannot Open NUMBROOK.DAT -
// Error: " leaves 12 of its 46 characters).
inline constexpr int kFileInUse = 52;         // "FILE IN USE": another program holds it
inline constexpr int kFolderDenied = 53;      // "DIR DENIED": no new file can be made there
inline constexpr int kNotAFile = 54;          // "NOT A FILE": a link, a folder, a FIFO, ...
inline constexpr int kOpenedReadOnly = 67;    // "FILE OPENED READ-ONLY"
inline constexpr int kMemoFileNotFound = 73;  // "MEMO FILE NOT FOUND"
inline constexpr int kDeviceError = 90;       // "DEVICE ERROR"
inline constexpr int kSystemError = 91;       // "SYSTEM ERROR"

// The text belonging to a code; blank for 0.
std::string_view ErrorTextOf(int code);

// Errors of the system that are put to the user with retry and abort: the
// disk or the file's size limit full, the device failing.
bool IsDeviceError(int err);
// The code an errno stands for.
int CodeOfOsError(int err);

struct DataStatus {
  int code = 0;
  std::string text;  // blank on success
  int os_error = 0;  // the errno behind it, when there was one
  std::string path;  // the file the system refused, when it was not the data file
  bool ok() const { return code == 0; }
  static DataStatus Of(int code, int os_error = 0) {
    return DataStatus{code, std::string(ErrorTextOf(code)), os_error, {}};
  }
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_DATA_DATA_STATUS_H_
