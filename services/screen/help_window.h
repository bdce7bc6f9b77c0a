// The help window: a topic of the help file shown over the screen.
//
// F1 opens it wherever the runtime reads a key; the procedures never see
// that key. The window takes 21 rows by 72 columns from screen row 3,
// column 5, in white on blue, with the topic's name in its top edge and a
// footer saying how to scroll and close it. The text scrolls with Up, Down
// (and Enter), PgUp, PgDn (and the space bar), Home and End. Esc or F1
// close the window, and Ctrl-Esc closes it and is handed on so that it
// still leaves the procedure at once. Closing gives back the screen and
// cursor beneath exactly. The help file is read at the first F1 and kept
// (help.h says what may be read); one that cannot be read, or a missing
// topic, is a one-line message in the window. Part of the runtime.
#ifndef NUMBROOK_SERVICES_SCREEN_HELP_WINDOW_H_
#define NUMBROOK_SERVICES_SCREEN_HELP_WINDOW_H_

#include <string_view>

namespace numbrook {

// Shows the topic until the window is closed; returns Ctrl-Esc when that
// closed it, else keys::kNone.
int ShowHelp(std::string_view topic);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_SCREEN_HELP_WINDOW_H_
