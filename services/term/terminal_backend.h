// The program's display and keyboard on a real terminal, through ncursesw.
//
// The 80x25 grid is drawn at the top-left of the window and the rest is
// kept clear; a smaller window shows one line, "numbrook needs 80x25, this
// window is WxH", until it is made large enough, and keys typed meanwhile
// are kept for later, not acted on. Code page 437 is drawn as its Unicode
// glyphs in a UTF-8 locale, else with the terminal's line-drawing set and
// the nearest ASCII character. Colours follow cell_style.h: on a terminal
// with 256 colours the PC's own colour values, unless the terminal's
// palette is asked for; NO_COLOR turns them off whatever is asked. The cursor shows only when the
// runtime asks for it.
//
// Keys are read as raw bytes and decoded by KeyDecoder, with an escape delay
// of 25 ms unless ESCDELAY gives one. Where the terminal offers them, the
// kitty keyboard protocol and xterm's modifyOtherKeys (level 2) are turned
// on so that Ctrl-Enter and Ctrl-Esc can arrive; Ctrl-J, Ctrl-X and Ctrl-G
// work everywhere. A change of window size is handled here and never
// reaches the caller as a key; after one, and after a return from a stop,
// every cell is drawn again.
//
// Each frame goes to the terminal in one write. The terminal is put back on
// every way out: Shutdown (also run by the destructor and at exit), and
// every signal whose default action ends the process, whose handler writes
// a restore string prepared at start-up, restores the terminal modes and
// re-raises the signal; SIGTERM, SIGHUP, SIGINT and SIGQUIT, while the
// program watches for them (services/platform/ending.h), are only noted,
// and ReadKey gives Ctrl-Esc until the program has kept what it keeps and
// ends by them. A stop from outside (SIGTSTP) puts the terminal
// back too and sets it up again on the return. SIGXFSZ is ignored from
// start-up on. A terminal without an alternate screen is cleared on the way
// out. Only SIGKILL leaves the terminal as it was. One backend may be live
// at a time.
//
// Test-only: with NUMBROOK_TEST_TITLE=1 in the environment the backend sets
// the window title to "frame N" (N counts the frames drawn) each time it
// has drawn and read all input and is about to wait for more, so an
// end-to-end test can wait for the screen to settle instead of polling.
#ifndef NUMBROOK_SERVICES_TERM_TERMINAL_BACKEND_H_
#define NUMBROOK_SERVICES_TERM_TERMINAL_BACKEND_H_

#include <memory>
#include <string>

#include "services/cells/backend.h"

namespace numbrook {

// Which colours the screen is drawn in where the terminal has 256: the
// PC's own values, or the terminal's palette for the 16 colours.
enum class TerminalColours { kPc, kTerminal };

// The terminal backend, or null with *error set when standard input and
// output are not a terminal or the terminal cannot be used. *cannot_draw
// (when given) tells the second case apart: a terminal that is there but
// whose type cannot be drawn on (unknown, or no cursor addressing), where
// lines of text still work.
std::unique_ptr<Backend> MakeTerminalBackend(std::string* error, bool* cannot_draw = nullptr,
                                             TerminalColours colours = TerminalColours::kPc);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_TERM_TERMINAL_BACKEND_H_
