// The help file: plain text topics that F1 shows.
//
// Format (the file explains it again in its opening comment lines):
//   - a line that starts with '#' is a comment and is never shown;
//   - a line "[NAME]" starts the topic NAME (names compare without regard
//     to case); the lines up to the next topic line are its text;
//   - lines before the first topic line that are not comments are ignored;
//   - blank lines at the end of a topic are dropped; a tab is one blank.
// Bytes are code page 437; the shipped file keeps to ASCII.
//
// Reading the file is the only touch of the file system here, and it is
// made to be safe on any path the user names: only a regular file of at
// most kHelpFileCap bytes is read, it is opened without blocking, and the
// caller reads it once and keeps the text. A file that cannot be read (a
// directory, a device such as /dev/zero, a FIFO, one too large, missing)
// or a missing topic is a one-line message, never a failure of the program.
#ifndef NUMBROOK_SERVICES_SCREEN_HELP_H_
#define NUMBROOK_SERVICES_SCREEN_HELP_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace numbrook {

struct HelpTopic {
  std::vector<std::string> lines;
  std::string error;  // one line for the help window; empty when the topic was found
};

// Far more than any help text needs.
inline constexpr std::size_t kHelpFileCap = std::size_t{1} << 20;

// The whole text of the help file at `path`, or nothing when it is not a
// regular file of at most kHelpFileCap bytes or cannot be read. Never
// blocks: a FIFO or a device is refused as it is opened.
std::optional<std::string> ReadHelpFile(const std::string& path);

// The topic's lines from the text of a help file.
HelpTopic FindHelpTopic(std::string_view file_text, std::string_view topic);

// What the help window says when the file at `path` could not be read
// (an empty path names the default file).
HelpTopic UnreadableHelpFile(const std::string& path);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_SCREEN_HELP_H_
