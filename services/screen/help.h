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
// Reading the file is the only touch of the file system here; a missing
// file or topic is a one-line message, never a failure of the program.
#ifndef NUMBROOK_SERVICES_SCREEN_HELP_H_
#define NUMBROOK_SERVICES_SCREEN_HELP_H_

#include <string>
#include <string_view>
#include <vector>

namespace numbrook {

struct HelpTopic {
  std::vector<std::string> lines;
  std::string error;  // one line for the help window; empty when the topic was found
};

// The topic's lines from the text of a help file.
HelpTopic FindHelpTopic(std::string_view file_text, std::string_view topic);

// Reads the file at `path` and finds the topic in it.
HelpTopic LoadHelpTopic(const std::string& path, std::string_view topic);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_SCREEN_HELP_H_
