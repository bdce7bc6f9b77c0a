// Attribute to terminal style (see cell_style.h).
#include "services/term/cell_style.h"

#include <array>

namespace numbrook {
namespace {

// PC colour index to the terminal's (ANSI) colour number.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kPcBlue = 1;
constexpr int kPcLightGrey = 7;

}  // namespace

CellStyle StyleOf(std::uint8_t attr, ColourDepth depth) {
  int foreground = attr & 0x0F;
  int background = (attr >> 4) & 0x07;
  CellStyle style;
  style.blink = (attr & 0x80) != 0;
  switch (depth) {
    case ColourDepth::kSixteen:
      style.foreground = kAnsiOfPc[foreground & 7] + (foreground & 8);
      style.background = kAnsiOfPc[background];
      break;
    case ColourDepth::kEight:
      style.foreground = kAnsiOfPc[foreground & 7];
      style.background = kAnsiOfPc[background];
      style.bold = (foreground & 8) != 0;
      break;
    case ColourDepth::kNone:
      style.reverse = background == kPcBlue || background == kPcLightGrey;
      style.blank = (foreground & 7) == background;
      break;
  }
  return style;
}

}  // namespace numbrook
