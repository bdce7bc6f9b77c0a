// How a cell's PC text attribute shows on a terminal.
//
// PC colours 0-7 are black, blue, green, cyan, red, magenta, brown and light
// grey; the terminal numbers them as ANSI does (black, red, green, yellow,
// blue, magenta, cyan, white). A bright foreground (8-15) is colour + 8 on a
// terminal with 16 colours or more, else the base colour in bold. Bit 7
// blinks.
//
// Without colour (NO_COLOR set, or a terminal that has none) what colour
// marked is marked by reverse video, by one rule: a cell is reversed when
// its background is neither black nor the grid's dominant background (the
// most common one among cells that are not black). On the program's screens
// that is the white-on-blue highlight and edited field over the cyan window,
// while the black screen and the window itself show plain. A cell whose
// foreground and background are the same colour (0x33, cyan on cyan) is
// meant to be invisible and shows blank.
#ifndef NUMBROOK_SERVICES_TERM_CELL_STYLE_H_
#define NUMBROOK_SERVICES_TERM_CELL_STYLE_H_

#include <cstdint>

#include "services/screen/backend.h"

namespace numbrook {

enum class ColourDepth { kNone, kEight, kSixteen };

struct CellStyle {
  int foreground = -1;  // terminal colour number; -1 without colour
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool blank = false;  // draw a space whatever the character
  friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

// The PC background (0-7) the no-colour rule treats as the window's.
int DominantBackground(const Grid& grid);

CellStyle StyleOf(std::uint8_t attr, ColourDepth depth, int dominant_background);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_TERM_CELL_STYLE_H_
