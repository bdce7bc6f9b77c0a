// The plain display: lines of text in, lines of text out.
//
// For pupils who use a screen reader or a braille display, and for
// terminals that cannot place the cursor (TERM=dumb), the program says what
// changes one line at a time, with no escape sequences and no colour, and
// reads what the pupil types one line at a time: the line's characters,
// then Enter. A line that is one of the key words alone (esc, up, down,
// left, right, tab, shift-tab, home, end, insert, delete, backspace,
// page-up, page-down, enter, ctrl-enter, ctrl-esc, help) is that key; an
// empty line is Enter; "?" lists the words. A line typed into an entry
// replaces its text and is taken whole or refused (keys::kTypedLine). In a
// menu or a box of choices the line names the choice (its text, or the
// start of it): the plain display steps there with Tab and takes it with
// Enter.
//
// The end of the input is Ctrl-Esc, again and again, so that every screen
// is left and the program ends as it does when its terminal hangs up. An
// end asked for by a signal (services/platform/ending.h) wakes the wait
// for a line, and ReadKey gives Ctrl-Esc while the program ends by it.
// The terminal, if it is one, is left in its own line mode: its line
// editing and echo are the pupil's.
#ifndef NUMBROOK_SERVICES_PLAIN_PLAIN_BACKEND_H_
#define NUMBROOK_SERVICES_PLAIN_PLAIN_BACKEND_H_

#include <cstdio>
#include <deque>
#include <string>
#include <string_view>

#include "services/cells/backend.h"
#include "services/cells/narrator.h"

namespace numbrook {

class PlainBackend final : public Backend, public Narrator {
 public:
  // Reads lines from `in_fd` and writes lines to `out` (the caller keeps
  // both open).
  PlainBackend(int in_fd, std::FILE* out) : in_fd_(in_fd), out_(out) {}

  void Present(const Grid&, const Cursor&) override {}
  int ReadKey() override;
  int PollKey() override;
  void Shutdown() override;

  void Line(std::string_view text) override;
  void SetPrompt(const Prompt& prompt) override { prompt_ = prompt; }

  // The key a word names, else keys::kNone (exposed for tests and help).
  static int KeyForWord(std::string_view word);
  // The words, as "?" lists them.
  static std::string WordList();

 private:
  // Reads one line; false at the end of the input.
  bool ReadLine(std::string* line);
  // Turns a line into keys; false when it answers nothing (the pupil was
  // told why).
  bool Queue(std::string_view line);
  // A line naming a menu's or a box's choice: the keys that reach it and
  // Enter; false, with the choices said, when it names none.
  bool QueueChoice(std::string_view line);
  void Write(std::string_view utf8);

  int in_fd_;
  std::FILE* out_;
  Prompt prompt_;
  std::deque<int> keys_;
  std::string buffer_;  // bytes read past the last line
  bool ended_ = false;
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PLAIN_PLAIN_BACKEND_H_
