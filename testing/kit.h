// Test-only: what tests of every room share. A scratch folder of the
// test's own, and whole files read and written as bytes.
//
// Nothing here touches the program's own code; any test may link it
// (nbk_test_kit), and nothing in the program does.
#ifndef NUMBROOK_TESTING_KIT_H_
#define NUMBROOK_TESTING_KIT_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace numbrook::kit {

// A fresh folder under the temporary folder, named after `tag`, removed
// with all it holds when the object goes, its rights given back first so
// that a test that took them away still leaves nothing. `ok()` is false
// when it could not be made (the test should stop there).
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view tag = "numbrook");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder, as text.
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The whole file as bytes, or nothing when it cannot be opened.
std::optional<std::string> ReadBytes(const std::filesystem::path& path);

// The whole file as bytes; "" when it cannot be opened.
std::string ReadFile(const std::filesystem::path& path);

// Writes `bytes` as the whole file (made or emptied); false on failure.
bool WriteFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace numbrook::kit

#endif  // NUMBROOK_TESTING_KIT_H_
