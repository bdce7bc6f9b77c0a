#include "services/screen/help.h"

#include <fstream>
#include <sstream>

#include "values/values.h"

namespace numbrook {
namespace {

std::string_view TrimmedView(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The topic name of a "[NAME]" line, or empty.
std::string_view TopicName(std::string_view line) {
  line = TrimmedView(line);
  if (line.size() < 3 || line.front() != '[' || line.back() != ']') return {};
  return TrimmedView(line.substr(1, line.size() - 2));
}

}  // namespace

HelpTopic FindHelpTopic(std::string_view file_text, std::string_view topic) {
  HelpTopic result;
  bool inside = false;
  bool found = false;
  std::string wanted = Upper(TrimmedView(topic));
  std::size_t start = 0;
  while (start < file_text.size()) {
    std::size_t end = file_text.find('\n', start);
    if (end == std::string_view::npos) end = file_text.size();
    std::string_view line = file_text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '#') continue;
    std::string_view name = TopicName(line);
    if (!name.empty()) {
      if (inside) break;
      inside = !wanted.empty() && Upper(name) == wanted;
      found = found || inside;
      continue;
    }
    if (!inside) continue;
    std::string text(line);
    for (char& c : text) {
      if (c == '\t') c = ' ';
    }
    result.lines.push_back(std::move(text));
  }
  while (!result.lines.empty() && TrimmedView(result.lines.back()).empty()) {
    result.lines.pop_back();
  }
  if (!found) result.error = "There is no help on \"" + std::string(topic) + "\" in the help file.";
  return result;
}

HelpTopic LoadHelpTopic(const std::string& path, std::string_view topic) {
  std::ifstream in(path, std::ios::binary);
  if (path.empty() || !in) {
    HelpTopic missing;
    missing.error =
        "The help file " + (path.empty() ? std::string("NUMBROOK.HLP") : path) + " cannot be read.";
    return missing;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return FindHelpTopic(text.str(), topic);
}

}  // namespace numbrook
