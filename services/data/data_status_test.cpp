#include "services/data/data_status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace numbrook {
namespace {

TEST(DataStatus, EachErrorOfTheSystemHasItsCode) {
  struct Case {
    int err;
    int code;
    bool device;  // put to the user with retry and abort
  } cases[] = {
      {ENOENT, kFileNotFound, false}, {EACCES, kAccessDenied, false},
      {EROFS, kAccessDenied, false},  {EWOULDBLOCK, kFileInUse, false},
      {ELOOP, kNotAFile, false},      {ENOSPC, kDeviceError, true},
      {EDQUOT, kDeviceError, true},   {EFBIG, kDeviceError, true},
      {EIO, kDeviceError, true},      {EINVAL, kSystemError, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeOfOsError(c.err), c.code) << c.err;
    EXPECT_EQ(IsDeviceError(c.err), c.device) << c.err;
  }
}

// The start-up's stop box shows 46 characters of "Cannot Open NUMBROOK.DAT -
// Error: " and the text: the texts of the program's own refusals fit whole.
TEST(DataStatus, OwnRefusalsFitTheStopBox) {
  for (int code : {kFileInUse, kFolderDenied, kNotAFile}) {
    const std::string message =
        "Cannot Open NUMBROOK.DAT - Error: " + std::string(ErrorTextOf(code));
    EXPECT_LE(message.size(), 46u) << message;
    EXPECT_EQ(DataStatus::Of(code).text, ErrorTextOf(code));
  }
  EXPECT_EQ(ErrorTextOf(0), "");
}

}  // namespace
}  // namespace numbrook
