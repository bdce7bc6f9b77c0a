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

namespace {

// Makes the private folder and points the home variables into it; returns
// its path, or "" when it cannot be made (the tests then run as they are).
std::string MakePrivateHome() {
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return "";
  std::string base = (temporary / "numbrook-test-XXXXXX").string();
  if (mkdtemp(base.data()) == nullptr) return "";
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
    std::string path = base + "/" + folder.name;
    std::filesystem::create_directories(path, error);
    if (error) return base;
    chmod(path.c_str(), 0700);  // PulseAudio refuses a runtime folder others can read
    setenv(folder.variable, path.c_str(), 1);
  }
  return base;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string home = MakePrivateHome();
  int status = RUN_ALL_TESTS();
  if (!home.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
  return status;
}
