// Fuzzes the plain display's reading of the pupil's lines with any bytes.
//
// Input: the first byte picks what the lines answer (an entry, a menu, a
// choice box, the stop box, the help, or a wait for a key) and which
// choice is highlighted; the rest is what the pupil typed, lines and all,
// read through a pipe as from a terminal. Checked: the display never
// crashes; every key it gives is a character or one of the named keys, and
// never the terminal's own resize; a menu's lines only step through its
// choices with Tab and take one with Enter; at the end of the input it
// gives Ctrl-Esc (the end of the program) and goes on giving it, within a
// few keys a byte.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "services/cells/keys.h"
#include "services/cells/narrator.h"
#include "services/plain/plain_backend.h"

namespace {

namespace keys = numbrook::keys;

const std::set<int> kNamedKeys = {
    keys::kEsc,     keys::kEnter,     keys::kTab,  keys::kShiftTab,  keys::kLeft,
    keys::kRight,   keys::kUp,        keys::kHome, keys::kEnd,       keys::kInsert,
    keys::kDelete,  keys::kBackspace, keys::kDown, keys::kPageUp,    keys::kPageDown,
    keys::kCtrlEsc, keys::kCtrlEnter, keys::kF1,   keys::kTypedLine, keys::kUntypeable,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using numbrook::Prompt;
  Prompt prompt;
  prompt.kind = static_cast<Prompt::Kind>(data[0] % 6);
  prompt.line = "Type of problem: addition";
  if (prompt.kind == Prompt::Kind::kMenu || prompt.kind == Prompt::Kind::kChoice) {
    prompt.choices = {"addition", "subtraction", "multiplication", "division", "assorted"};
    prompt.current = (data[0] >> 4) % 5;
  }
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  // The fuzzer's inputs fit the pipe's buffer (-max_len is far below it).
  if (size - 1 > 0 && ::write(fds[1], data + 1, size - 1) != static_cast<ssize_t>(size - 1)) {
    std::abort();
  }
  ::close(fds[1]);
  std::FILE* out = std::fopen("/dev/null", "w");
  if (out == nullptr) std::abort();
  {
    numbrook::PlainBackend lines(fds[0], out);
    lines.SetPrompt(prompt);
    const bool menu = prompt.kind == Prompt::Kind::kMenu || prompt.kind == Prompt::Kind::kChoice;
    // A line gives at most one Ctrl-Esc (the word); more than there are
    // lines can only come from the end of the input, which gives it for good.
    const std::size_t lines_typed = std::count(data + 1, data + size, '\n') + 1;
    std::size_t ends = 0;
    // Every line gives its keys at once, so a few keys a byte bound the run.
    for (std::size_t read = 0; read < 8 * size + 16 && ends <= lines_typed + 2; ++read) {
      const int key = lines.ReadKey();
      if (key == keys::kCtrlEsc) {
        ++ends;
        continue;
      }
      if (!keys::IsCharacter(key) && kNamedKeys.count(key) == 0) std::abort();
      if (menu && keys::IsCharacter(key)) std::abort();  // a choice is reached by Tab
    }
    if (ends <= lines_typed + 2) std::abort();  // the input ended, so must the keys
  }
  std::fclose(out);
  ::close(fds[0]);
  return 0;
}
