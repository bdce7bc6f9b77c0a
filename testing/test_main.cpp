// The main of every test program: runs the GoogleTest cases with the home
// folders pointed into a private temporary folder, removed at the end.
//
// Tests start real programs and libraries that keep things under the home
// folder as a matter of course: espeak-ng's audio layer gives PulseAudio a
// runtime folder (~/.config/pulse/*-runtime, linked to /tmp/pulse-*), an
// interactive bash writes ~/.bash_history. None of that may land in the home
// of whoever runs the tests, so HOME and the XDG folders are this process's
// own, and every child (tmux and what runs in it included) inherits them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "testing/kit.h"

namespace {

// Points the home variables into folders made inside `base`.
void PointHomeInto(const std::filesystem::path& base) {
  struct Folder {
    const char* variable;
    const char* name;
  };
  static constexpr Folder kFolders[] = {
      {"HOME", "home"},
      {"XDG_CONFIG_HOME", "home/.config"},
      {"XDG_DATA_HOME", "home/.local/share"},
      {"XDG_STATE_HOME", "home/.local/state"},
      {"XDG_CACHE_HOME", "home/.cache"},
      {"XDG_RUNTIME_DIR", "runtime"},
  };
  for (const Folder& folder : kFolders) {
    const std::string path = (base / folder.name).string();
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return;
    chmod(path.c_str(), 0700);  // PulseAudio refuses a runtime folder others can read
    setenv(folder.variable, path.c_str(), 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Removed, with all the tests left in it, as main returns; when it cannot
  // be made the tests run with the home they were given.
  const numbrook::kit::ScratchFolder home("numbrook-test");
  if (home.ok()) PointHomeInto(home.path());
  return RUN_ALL_TESTS();
}
