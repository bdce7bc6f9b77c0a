// Attribute to terminal style (see cell_style.h).
#include "services/term/cell_style.h"

#include <array>

namespace numbrook {
namespace {

// PC colour index to the terminal's (ANSI) colour number.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

int DominantBackground(const Grid& grid) {
  std::array<int, 8> counts{};
  for (const auto& row : grid) {
    for (const Cell& cell : row) ++counts[(cell.attr >> 4) & 7];
  }
  int best = 0;  // every cell black: nothing is reversed
  int best_count = 0;
  for (int background = 1; background < 8; ++background) {
    if (counts[background] > best_count) {
      best = background;
      best_count = counts[background];
    }
  }
  return best;
}

CellStyle StyleOf(std::uint8_t attr, ColourDepth depth, int dominant_background) {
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
      style.reverse = background != 0 && background != dominant_background;
      style.blank = (foreground & 7) == background;
      break;
  }
  return style;
}

}  // namespace numbrook
