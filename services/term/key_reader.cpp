// The terminal's keyboard (see key_reader.h).
#include "services/term/key_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "services/term/terminal_signals.h"

namespace numbrook {

int EscapeDelayOf(const char* text) {
  if (text == nullptr || *text == '\0') return KeyDecoder::kDefaultEscapeDelayMs;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // For 5ms parsing stops at the m, so *end is not the terminator; a number too big for long comes
  // back clamped and fails the range check.
  if (*end != '\0' || value < 0 || value > 10000) return KeyDecoder::kDefaultEscapeDelayMs;
  return static_cast<int>(value);
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

KeyReader::KeyReader() : decoder_(EscapeDelayOf(std::getenv("ESCDELAY"))) {}

bool KeyReader::Read(int wait_ms, const std::function<bool()>& take_notes) {
  if (take_notes()) return true;
  int wake = WakeDescriptor();
  struct pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {wake, POLLIN, 0}};
  // Without a wake descriptor only standard input is polled, and waits[1].revents keeps its
  // initial 0 for the test below.
  int ready = poll(waits, wake >= 0 ? 2 : 1, wait_ms);
  if (ready < 0) return errno == EINTR && take_notes();
  if (ready == 0) return false;
  if ((waits[1].revents & POLLIN) != 0) {
    // Drained before the notes are taken: a note made in between still wakes the next poll, while
    // the other order could swallow its wake.
    DrainWakes();
    if (take_notes()) return true;
  }
  const struct pollfd& input = waits[0];
  // POLLIN is tested first, so bytes sent before a hang-up are still read when POLLHUP comes with
  // them.
  if ((input.revents & POLLIN) == 0) {
    // Hung up (closed with SIGHUP ignored): reads would fail at once for ever.
    if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) gone_ = true;
    return false;
  }
  char buffer[4096];
  ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (got <= 0) {
    gone_ = true;
    return false;
  }
  decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), NowMs());
  return true;
}

}  // namespace numbrook
