// The lines a program under test writes to a descriptor (a pipe, or a
// pseudo-terminal, whose lines end in CR LF), read as they come: the next
// line that matches, waited for up to a deadline, and everything read kept
// as the transcript. Header only; the descriptor stays the caller's.
#ifndef NUMBROOK_ACCEPTANCE_LINE_READER_H_
#define NUMBROOK_ACCEPTANCE_LINE_READER_H_

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace numbrook::acceptance {

class LineReader {
 public:
  void Watch(int fd) { fd_ = fd; }

  // The next line that matches (without its line end), the lines before it
  // passed over; nothing when none came in time or the output was closed.
  std::optional<std::string> WaitFor(const std::function<bool(const std::string&)>& matches,
                                     std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      while (const std::optional<std::string> line = NextBufferedLine()) {
        if (matches(*line)) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      if (!ReadSome(&buffer_)) return std::nullopt;  // the program closed its output
    }
  }

  // Reads what the program wrote within `wait`, into the transcript only: a
  // program that ends must not block on its last lines (a pseudo-terminal
  // must be read for it to finish writing).
  void Drain(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) > 0) ReadSome(nullptr);
  }

  const std::string& transcript() const { return transcript_; }

 private:
  bool ReadSome(std::string* into) {
    char chunk[4096];
    const ssize_t got = read(fd_, chunk, sizeof chunk);
    if (got <= 0) return false;
    if (into != nullptr) into->append(chunk, static_cast<std::size_t>(got));
    transcript_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  std::optional<std::string> NextBufferedLine() {
    const std::size_t end = buffer_.find('\n');
    if (end == std::string::npos) return std::nullopt;
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  int fd_ = -1;
  std::string buffer_;
  std::string transcript_;
};

}  // namespace numbrook::acceptance

#endif  // NUMBROOK_ACCEPTANCE_LINE_READER_H_
