// Attribute to terminal style (see cell_style.h).
#include "services/term/cell_style.h"

#include <array>

namespace numbrook {
namespace {

// PC colour index to the terminal's (ANSI) colour number.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};
// The PC's colours in the 256-colour palette: the 6x6x6 cube (16 + 36r +
// 6g + b, levels 00 5F 87 AF D7 FF) and, for the two greys, the grey ramp
// (232 + n, 08 + 10n), whichever is nearer. The PC's colours are 00, AA
// and 55/FF: 00AA00 is green, AA5500 brown, 5555FF light blue.
constexpr std::array<int, 16> kPaletteOfPc = {
    16,  19, 34, 37, 124, 127, 130, 248,  // 000000 0000AA 00AA00 00AAAA AA0000 AA00AA AA5500 AAAAAA
    240, 63, 83, 87, 203, 207, 227, 231,  // 555555 5555FF 55FF55 55FFFF FF5555 FF55FF FFFF55 FFFFFF
};
constexpr int kPcBlue = 1;
constexpr int kPcLightGrey = 7;

}  // namespace

ColourDepth DepthOfColours(int terminal_colours, bool pc_colours) {
  if (terminal_colours >= 256 && pc_colours) return ColourDepth::kPcPalette;
  return terminal_colours >= 16 ? ColourDepth::kSixteen : ColourDepth::kEight;
}

int PaletteEntryOfPc(int pc_colour) { return kPaletteOfPc[pc_colour & 15]; }

std::uint32_t RgbOfPaletteEntry(int entry) {
  if (entry >= 232 && entry <= 255) {
    std::uint32_t grey = 8 + 10 * static_cast<std::uint32_t>(entry - 232);
    return grey << 16 | grey << 8 | grey;
  }
  if (entry < 16 || entry > 231) return 0;
  static constexpr std::uint32_t kLevels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
  int cube = entry - 16;
  return kLevels[cube / 36] << 16 | kLevels[cube / 6 % 6] << 8 | kLevels[cube % 6];
}

CellStyle StyleOf(std::uint8_t attr, ColourDepth depth) {
  int foreground = attr & 0x0F;
  int background = (attr >> 4) & 0x07;
  CellStyle style;
  style.blink = (attr & 0x80) != 0;
  switch (depth) {
    case ColourDepth::kPcPalette:
      style.foreground = kPaletteOfPc[foreground];
      style.background = kPaletteOfPc[background];
      break;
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
