// The settings files: /etc/numbrook.conf for every user of the machine,
// then the user's own file, read before the environment and the command
// line (options.h puts them in that order, the later winning).
//
// A settings file holds one setting a line, `NAME = VALUE`, NAME an
// option's long name without its dashes (`printer = lp`); blank lines and
// lines whose first character other than a space is `#` are passed over.
// Spaces around the name and the value do not count, and a value wholly in
// a pair of double or single quotes is taken without them. What the names
// mean is the option table's business (options.cpp); here is only the
// syntax of the lines, and the reading of a file.
//
// A file is data from outside the program, so it is read only when it is a
// regular file owned by root or the running user that no other user can
// write (a group may write it only when it is the user's own group), of at
// most kMaxSettingsFileBytes; it is opened without blocking (a FIFO in its
// place does not hold the program up). A file that fails these checks, or
// cannot be read, is ignored with a line saying why; a missing file, or
// one in a folder the user may not look into, is simply not there.
#ifndef NUMBROOK_ENTRY_SETTINGS_FILE_H_
#define NUMBROOK_ENTRY_SETTINGS_FILE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace numbrook {

inline constexpr std::string_view kSystemSettingsFile = "/etc/numbrook.conf";
inline constexpr std::size_t kMaxSettingsFileBytes = 64 * 1024;

// $XDG_CONFIG_HOME/numbrook/numbrook.conf, else
// $HOME/.config/numbrook/numbrook.conf; empty when neither is set to an
// absolute path. `getenv` is a parameter so tests need not touch the real
// environment.
std::string UserSettingsFile(const char* (*getenv)(const char*));

// A settings file as read: its path, for messages, and its whole text.
struct SettingsFile {
  std::string path;
  std::string text;
};

// The file at `path` when it is there and passes the checks above. When
// it is there but ignored, *ignored is one line (without "numbrook: ")
// naming the file and why, and the result is empty; when it is missing (or
// `path` is empty), both are.
std::optional<SettingsFile> ReadSettingsFile(const std::string& path, std::string* ignored);

// One setting line of a file.
struct SettingLine {
  int number = 0;  // from 1
  std::string name;
  std::string value;
};

struct SettingLines {
  std::vector<SettingLine> lines;
  // "PATH:LINE: expected NAME = VALUE, got '...'" for the first line that
  // is neither a setting, a comment nor blank; empty when all are.
  std::string error;
};

// The setting lines of a file's text, in order.
SettingLines ParseSettingLines(const SettingsFile& file);

}  // namespace numbrook

#endif  // NUMBROOK_ENTRY_SETTINGS_FILE_H_
