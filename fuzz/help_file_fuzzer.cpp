// Fuzzes the help file's reader with any text.
//
// Input: the first line is the topic asked for, the rest the file's text.
// Checked: FindHelpTopic never crashes; a topic found has no error line and
// keeps no comment line and no tab; a topic not found has
// one error line and no text; every line is one of the file's lines (tabs
// turned to blanks), never a piece of two.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "services/screen/help.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view topic = input.substr(0, newline);
  const std::string_view text =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  const numbrook::HelpTopic found = numbrook::FindHelpTopic(text, topic);
  if (!found.error.empty() && !found.lines.empty()) std::abort();
  if (found.error.find('\n') != std::string::npos) std::abort();
  std::set<std::string> file_lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    for (char& c : line) {
      if (c == '\t') c = ' ';
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    file_lines.insert(line);
    std::string kept_cr(text.substr(start, end - start));
    for (char& c : kept_cr) {
      if (c == '\t') c = ' ';
    }
    file_lines.insert(kept_cr);
    start = end + 1;
  }
  for (const std::string& line : found.lines) {
    if (line.find('\t') != std::string::npos || line.find('\n') != std::string::npos) std::abort();
    if (!line.empty() && line[0] == '#') std::abort();
    if (file_lines.count(line) == 0) std::abort();
  }
  return 0;
}
