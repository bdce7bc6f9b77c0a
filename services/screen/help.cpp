/*
 * Loads the help text from disk and picks one topic's lines out of it. FindHelpTopic works on a
 * string alone, using TopicName and TrimmedView to recognise headings, while ReadHelpFile does the
 * file access. Failure travels in the result: no value from the reader, or a HelpTopic whose error
 * is filled in. A caller reads first, then passes the text to the search or the path to
 * UnreadableHelpFile.
 */
#include "services/screen/help.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "values/product.h"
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
  // "[]" is too short, and "[ ]" trims to an empty name, so both count as ordinary text and not as
  // headings.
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
    // When the last line has no newline, this goes one past the size and ends the loop.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '#') continue;
    std::string_view name = TopicName(line);
    if (!name.empty()) {
      // The next heading ends the wanted topic, so the first of two topics with the same name
      // wins.
      if (inside) break;
      // An empty or blank request matches no heading and ends in the error below.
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

std::optional<std::string> ReadHelpFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // O_NONBLOCK: opening a FIFO without a writer, or a device, must not wait.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat status {};
  // Checking the open descriptor, not the path, means the file tested is the very one that gets
  // read.
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::uintmax_t>(status.st_size) <= kHelpFileCap) {
    text.emplace();
    char buffer[16384];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      // A signal arriving before any data is no failure; the read is tried again.
      if (got < 0 && errno == EINTR) continue;
      // The negative case is tested first, so the cast to an unsigned size never sees -1.
      if (got < 0 || text->size() + static_cast<std::size_t>(got) > kHelpFileCap) {
        text.reset();  // unreadable, or grown past the cap while being read
        break;
      }
      if (got == 0) break;
      text->append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return text;
}

HelpTopic UnreadableHelpFile(const std::string& path) {
  HelpTopic missing;
  missing.error =
      "The help file " + (path.empty() ? std::string(kHelpFileName) : path) + " cannot be read.";
  return missing;
}

}  // namespace numbrook
