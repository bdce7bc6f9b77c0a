// How a cell's PC text attribute shows on a terminal.
//
// PC colours 0-7 are black, blue, green, cyan, red, magenta, brown and light
// grey; the terminal numbers them as ANSI does (black, red, green, yellow,
// blue, magenta, cyan, white). A bright foreground (8-15) is colour + 8 on a
// terminal with 16 colours or more, else the base colour in bold. Bit 7
// blinks.
//
// Those colour numbers show whatever the terminal's own palette makes of
// them, and a palette of its own can take away all contrast (alacritty's
// makes the highlighted item white on blue at 2.2:1). On a terminal with
// 256 colours the PC's own colours are drawn instead, from the palette's
// upper entries (16-255), which terminals leave at their standard values:
// each PC colour by its nearest entry (0000AA as 0000AF, 555555 as 585858,
// AAAAAA as A8A8A8).
//
// Without colour (NO_COLOR set, or a terminal that has none) what colour
// marked is marked by reverse video, by one rule: a cell is reversed when
// its background is blue or light grey, the program's marking colours.
// Blue is the menu highlight, the edited field and the help window over the
// cyan windows; light grey is the highlighted choice in the red stop box and
// the PC's own reverse video (0x70) in messages. Black, cyan and red show
// plain. A cell whose foreground and background are the same colour (0x33,
// cyan on cyan) is meant to be invisible and shows blank.
#ifndef NUMBROOK_SERVICES_TERM_CELL_STYLE_H_
#define NUMBROOK_SERVICES_TERM_CELL_STYLE_H_

#include <cstdint>

namespace numbrook {

enum class ColourDepth {
  kNone,
  kEight,
  kSixteen,
  kPcPalette,  // 256 colours: the PC's own values, not the terminal's palette
};

// The depth a terminal of terminal_colours colours (terminfo's colors) is
// drawn at: with 256 or more, the PC's own values when pc_colours, else the
// terminal's 16; with 16 or more, 16; else 8. (Without colour: kNone.)
ColourDepth DepthOfColours(int terminal_colours, bool pc_colours);

// The 256-colour palette entry nearest to PC colour 0-15, and its RGB.
int PaletteEntryOfPc(int pc_colour);
std::uint32_t RgbOfPaletteEntry(int entry);

struct CellStyle {
  int foreground = -1;  // terminal colour number; -1 without colour
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool blank = false;  // draw a space whatever the character
  friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

CellStyle StyleOf(std::uint8_t attr, ColourDepth depth);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_TERM_CELL_STYLE_H_
