#include "services/plain/plain_backend.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include "services/cells/cp437.h"
#include "services/cells/keys.h"
#include "services/platform/ending.h"

namespace numbrook {
namespace {

struct KeyWord {
  std::string_view word;
  int key;
};

constexpr std::array<KeyWord, 18> kWords = {{
    {"esc", keys::kEsc},
    {"enter", keys::kEnter},
    {"up", keys::kUp},
    {"down", keys::kDown},
    {"left", keys::kLeft},
    {"right", keys::kRight},
    {"tab", keys::kTab},
    {"shift-tab", keys::kShiftTab},
    {"home", keys::kHome},
    {"end", keys::kEnd},
    {"insert", keys::kInsert},
    {"delete", keys::kDelete},
    {"backspace", keys::kBackspace},
    {"page-up", keys::kPageUp},
    {"page-down", keys::kPageDown},
    {"ctrl-enter", keys::kCtrlEnter},
    {"ctrl-esc", keys::kCtrlEsc},
    {"help", keys::kF1},
}};

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

std::string_view Stripped(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The choice a line names: its whole text, else the one choice it starts.
std::optional<int> ChoiceNamed(const Prompt& prompt, std::string_view line) {
  const std::string wanted = Lowered(line);
  std::optional<int> started;
  int starts = 0;
  for (std::size_t i = 0; i < prompt.choices.size(); ++i) {
    const std::string choice = Lowered(Stripped(prompt.choices[i]));
    if (choice == wanted) return static_cast<int>(i);
    if (choice.starts_with(wanted)) {
      started = static_cast<int>(i);
      ++starts;
    }
  }
  if (starts == 1) return started;
  return std::nullopt;
}

// Code page 437 bytes of a UTF-8 line; a character without a glyph is
// refused by the runtime with its tone, as on the full screen.
void AppendTyped(std::string_view utf8, std::deque<int>* keys) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i++]);
    if (lead < 0x80) {
      if (lead >= 0x20 && lead != 0x7F) keys->push_back(lead);  // control bytes are never typed
      continue;
    }
    // A character of 2 to 4 bytes; anything else (a stray continuation
    // byte, a lead that no character has, a character cut short) is one
    // key that cannot be typed, and what cut it short is read on its own.
    const int extra = lead >= 0xC2 && lead <= 0xDF   ? 1
                      : lead >= 0xE0 && lead <= 0xEF ? 2
                      : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                     : 0;
    char32_t ch = lead & (0x3F >> extra);
    int taken = 0;
    while (taken < extra && i < utf8.size() &&
           (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) {
      ch = (ch << 6) | (static_cast<unsigned char>(utf8[i++]) & 0x3F);
      ++taken;
    }
    if (extra == 0 || taken < extra) {
      keys->push_back(keys::kUntypeable);
      continue;
    }
    if (ch >= 0x80 && ch <= 0x9F) continue;  // C1 controls are never typed either
    // Only what a field takes: code page 437's glyphs below 0x20 (a pilcrow
    // is 0x14) are not typed characters.
    const int byte = cp437::FromUnicode(ch);
    keys->push_back(byte >= 0x20 ? byte : keys::kUntypeable);
  }
}

}  // namespace

int PlainBackend::KeyForWord(std::string_view word) {
  const std::string lowered = Lowered(Stripped(word));
  for (const KeyWord& w : kWords) {
    if (w.word == lowered) return w.key;
  }
  return keys::kNone;
}

std::string PlainBackend::WordList() {
  std::string list = "Type your answer and press Enter. Keys, each typed alone on a line:";
  for (const KeyWord& w : kWords) list += " " + std::string(w.word);
  return list + ". An empty line is Enter.";
}

void PlainBackend::Write(std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void PlainBackend::Line(std::string_view text) {
  std::string utf8;
  for (char c : text) utf8 += cp437::ToUtf8(static_cast<std::uint8_t>(c));
  Write(utf8);
}

bool PlainBackend::ReadLine(std::string* line) {
  for (;;) {
    if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
      *line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return true;
    }
    // An end asked for by a signal wakes the wait; the caller carries it out.
    struct pollfd waits[2] = {{in_fd_, POLLIN, 0}, {EndRequestDescriptor(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0 && errno != EINTR) return false;
    if (EndRequested() != 0) return false;
    if (waits[0].revents == 0) continue;
    char chunk[512];
    const ssize_t got = ::read(in_fd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A last line without its newline still counts.
      if (buffer_.empty()) return false;
      *line = std::move(buffer_);
      buffer_.clear();
      return true;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

bool PlainBackend::QueueChoice(std::string_view line) {
  const std::optional<int> chosen = ChoiceNamed(prompt_, line);
  if (!chosen) {
    std::string choices;
    for (const std::string& c : prompt_.choices) {
      choices += (choices.empty() ? "" : ", ") + std::string(Stripped(c));
    }
    Line("No such choice. Choices: " + choices + ".");
    return false;
  }
  const int count = static_cast<int>(prompt_.choices.size());
  const int steps = ((*chosen - prompt_.current) % count + count) % count;
  for (int i = 0; i < steps; ++i) keys_.push_back(keys::kTab);
  keys_.push_back(keys::kEnter);
  return true;
}

bool PlainBackend::Queue(std::string_view raw) {
  const std::string_view line = Stripped(raw);
  if (line.empty()) {
    keys_.push_back(keys::kEnter);
    return true;
  }
  if (line == "?") {
    Write(WordList());
    return false;
  }
  if (const int key = KeyForWord(line); key != keys::kNone) {
    keys_.push_back(key);
    return true;
  }
  switch (prompt_.kind) {
    case Prompt::Kind::kMenu:
    case Prompt::Kind::kChoice:
      return QueueChoice(line);
    case Prompt::Kind::kStop:
      Line("Press Enter to go on, or type esc to quit the program.");
      return false;
    case Prompt::Kind::kHelp:
      Line("Type esc to close the help.");
      return false;
    case Prompt::Kind::kEntry:
      // The line is the pupil's whole answer: it replaces what the field
      // holds, also after a refused one.
      keys_.push_back(keys::kTypedLine);
      AppendTyped(line, &keys_);
      keys_.push_back(keys::kEnter);
      return true;
    case Prompt::Kind::kNone:
      AppendTyped(line, &keys_);
      keys_.push_back(keys::kEnter);
      return true;
  }
  return false;
}

int PlainBackend::ReadKey() {
  while (keys_.empty()) {
    if (EndRequested() != 0) return keys::kCtrlEsc;  // the caller ends the program
    if (!ended_ && !prompt_.line.empty()) Line(prompt_.line);
    std::string line;
    if (ended_ || !ReadLine(&line)) {
      ended_ = true;
      return keys::kCtrlEsc;
    }
    Queue(line);
  }
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

int PlainBackend::PollKey() {
  if (keys_.empty()) return keys::kNone;
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

void PlainBackend::Shutdown() { std::fflush(out_); }

}  // namespace numbrook
