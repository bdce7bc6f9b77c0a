// Test-only: data hooks that record what the program would have shown
// instead of showing it.
#ifndef NUMBROOK_SERVICES_DATA_TESTING_HOOK_LOG_H_
#define NUMBROOK_SERVICES_DATA_TESTING_HOOK_LOG_H_

#include <string>
#include <string_view>
#include <vector>

#include "services/data/data_file.h"

namespace numbrook {

struct HookLog {
  std::vector<std::string> fatal;
  std::vector<std::string> asked;
  bool answer_retry = false;
  DeviceHooks Hooks() {
    return DeviceHooks{.ask =
                           [this](std::string_view w, int) {
                             asked.emplace_back(w);
                             return answer_retry ? DeviceChoice::kRetry : DeviceChoice::kAbort;
                           },
                       .fatal = [this](std::string_view r) { fatal.emplace_back(r); }};
  }
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_DATA_TESTING_HOOK_LOG_H_
