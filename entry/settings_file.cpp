#include "entry/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "values/printable.h"

namespace numbrook {
namespace {

// Why a file opened as settings is not to be trusted, or "" when it is:
// only its owner, root or the running user, may change what the program
// does for this user (a printer command is run).
std::string Distrust(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return "owned by another user";
  if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != ::getegid())) {
    return "other users can write it";
  }
  if (static_cast<std::size_t>(st.st_size) > kMaxSettingsFileBytes) {
    return "larger than " + std::to_string(kMaxSettingsFileBytes) + " bytes";
  }
  return "";
}

// The whole of an open file of at most kMaxSettingsFileBytes; false with
// errno set when a read fails.
bool ReadAll(int fd, std::string* text) {
  char buffer[4096];
  while (text->size() <= kMaxSettingsFileBytes) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text->append(buffer, static_cast<std::size_t>(got));
  }
  errno = EFBIG;  // grew while being read
  return false;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::string UserSettingsFile(const char* (*getenv)(const char*)) {
  const char* config = getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    return std::string(config) + "/numbrook/numbrook.conf";
  }
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::string(home) + "/.config/numbrook/numbrook.conf";
  }
  return "";
}

std::optional<SettingsFile> ReadSettingsFile(const std::string& path, std::string* ignored) {
  ignored->clear();
  if (path.empty()) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    // A folder on the way that the user may not look into (a HOME left
    // behind by su) hides whether the file is there at all: as good as
    // missing. A file that is there and cannot be read is said.
    struct stat st;
    const bool there =
        error != ENOENT && error != ENOTDIR && (error != EACCES || ::stat(path.c_str(), &st) == 0);
    if (there) *ignored = Printable(path) + ": ignored: " + std::strerror(error);
    return std::nullopt;
  }
  SettingsFile file{.path = path, .text = {}};
  struct stat st;
  std::string why = ::fstat(fd, &st) != 0 ? std::strerror(errno) : Distrust(st);
  if (why.empty() && !ReadAll(fd, &file.text)) why = std::strerror(errno);
  ::close(fd);
  if (!why.empty()) {
    *ignored = Printable(path) + ": ignored: " + why;
    return std::nullopt;
  }
  return file;
}

SettingLines ParseSettingLines(const SettingsFile& file) {
  SettingLines parsed;
  std::string_view text = file.text;
  for (int number = 1; !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    const std::string_view name = eq == std::string_view::npos ? "" : Trimmed(line.substr(0, eq));
    if (name.empty()) {
      parsed.error = Printable(file.path) + ":" + std::to_string(number) +
                     ": expected NAME = VALUE, got '" + Printable(line) + "'";
      return parsed;
    }
    parsed.lines.push_back({.number = number,
                            .name = std::string(name),
                            .value = std::string(Unquoted(Trimmed(line.substr(eq + 1))))});
  }
  return parsed;
}

}  // namespace numbrook
