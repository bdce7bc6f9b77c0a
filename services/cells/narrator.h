// What a display that says things, instead of drawing them, is told.
//
// The screen runtime draws every screen into its grid; a narrator beside
// the backend is also told, in words, what the pupil would see change: a
// screen's title when it opens, the field that gets the focus with its
// label and value, a menu's highlighted item and its place, display
// elements that changed, row-25 messages, boxes with their choices, help.
// And it is told what the next keys answer (Prompt), so that a line typed
// by the pupil can be turned into the keys that answer it.
//
// Lines are code page 437 text, like everything on the grid. A narrator
// never changes what the runtime does: with or without one, the same keys
// give the same screens, answers and reports.
#ifndef NUMBROOK_SERVICES_CELLS_NARRATOR_H_
#define NUMBROOK_SERVICES_CELLS_NARRATOR_H_

#include <string>
#include <string_view>
#include <vector>

namespace numbrook {

// What the keys read next answer.
struct Prompt {
  enum class Kind {
    kNone,    // keys the runtime reads outside any field (a wait for a key)
    kEntry,   // typed text, then Enter
    kMenu,    // one of `choices`; Tab steps to the next one, Enter takes it
    kChoice,  // a box's choices; Tab steps, Enter takes
    kStop,    // the stop box: Enter or Esc
    kHelp,    // the help window: Esc closes it
  };
  Kind kind = Kind::kNone;
  // What the pupil is told each time the display waits for the pupil's
  // next line ("Your name: Maria", "Type of problem: division, 4 of 5");
  // empty: nothing.
  std::string line;
  std::vector<std::string> choices;  // menus and choice boxes, in Tab order
  int current = 0;                   // the highlighted choice, from 0
};

class Narrator {
 public:
  virtual ~Narrator() = default;
  // One line for the pupil, said now.
  virtual void Line(std::string_view text) = 0;
  // What the next keys answer; holds until the next one. Its line is said
  // only when the pupil is asked for more, so a menu stepped through by
  // keys already typed is told once, where it stops.
  virtual void SetPrompt(const Prompt& prompt) = 0;
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_CELLS_NARRATOR_H_
