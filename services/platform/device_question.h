// A device that failed, put to the user: the one shape of the question for
// every device (the answer log's disk, a printer), and the end of the
// program after Abort.
//
// The choices are always these, in this order; a device offers the first
// few of them: a data file Retry and Abort, a printer all four. Header only.
#ifndef NUMBROOK_SERVICES_PLATFORM_DEVICE_QUESTION_H_
#define NUMBROOK_SERVICES_PLATFORM_DEVICE_QUESTION_H_

#include <array>
#include <functional>
#include <string_view>

namespace numbrook {

enum class DeviceChoice { kRetry, kAbort, kFail, kIgnore };

// The choices in the order of DeviceChoice, as the choice box shows them.
inline constexpr std::array<std::string_view, 4> kDeviceChoiceTexts = {"Retry", "Abort", "Fail",
                                                                       "Ignore"};
// What a data file offers: Retry or Abort.
inline constexpr int kRetryOrAbort = 2;
// What a printer offers: every choice.
inline constexpr int kEveryDeviceChoice = 4;

struct DeviceHooks {
  // Puts a device error to the user, who picks one of the first `offered`
  // choices. Empty: failures only set the error code (a data file: as if
  // Abort was chosen).
  std::function<DeviceChoice(std::string_view message, int offered)> ask;
  // Ends the program after the user chose abort (the terminal restored, the
  // message on standard error). In the program it does not return; when a
  // test twin returns, the operation goes on as after fail.
  std::function<void(std::string_view message)> fatal;
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PLATFORM_DEVICE_QUESTION_H_
