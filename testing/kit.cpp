/*
 * Makes and removes a test's temporary folder, and reads and writes whole files. A folder that
 * cannot be made leaves the path empty, which the destructor takes as nothing to remove.
 */
#include "testing/kit.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <system_error>

namespace numbrook::kit {

ScratchFolder::ScratchFolder(std::string_view tag) {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return;
  std::string pattern = (temporary / (std::string(tag) + "-XXXXXX")).string();
  // mkdtemp writes the unique name over the six X's in place, so `pattern` holds the real path
  // only after it succeeds.
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Folders a test made unreadable or unwritable inside it too.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows links, and so does permissions: a linked folder outside would have its
    // rights changed.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      // Done before the iterator steps on, since only that step opens this folder to descend into
      // it.
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::optional<std::string> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An empty file and an unopenable one look alike here; ReadBytes tells them apart.
std::string ReadFile(const std::filesystem::path& path) { return ReadBytes(path).value_or(""); }

bool WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in error; flushing first brings out errors still
  // waiting in the buffer.
  return static_cast<bool>(out.flush());
}

}  // namespace numbrook::kit
