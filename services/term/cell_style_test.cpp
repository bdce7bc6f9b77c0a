/*
 * Checks the path from a PC text attribute to what a terminal is told to draw. Tables of cases go
 * through StyleOf at the different colour depths and through DepthOfColours, which picks the depth
 * from the terminal's colour count. The palette entries are turned back into RGB and compared with
 * the PC's own values. Styles are compared whole, so a flag set by mistake fails as surely as a
 * wrong colour.
 */
#include "services/term/cell_style.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace numbrook {
namespace {

struct StyleCase {
  // An int rather than a byte, so that a failure prints it as a hex number and not as a character.
  int attr;
  ColourDepth depth;
  CellStyle style;
};

// Taking 0x9A at sixteen colours: bit 7 gives blink, the background bits give PC blue 1, which is
// ANSI 4, and the foreground 10 is green 2 plus 8. At eight colours the bright bit turns into bold
// instead, so 0x3F has foreground 7 and not 15.
TEST(CellStyleTest, AttributesToTerminalStyles) {
  // ANSI numbers: black 0, red 1, green 2, yellow 3, blue 4, magenta 5,
  // cyan 6, white 7; +8 bright.
  const StyleCase cases[] = {
      {0x07, ColourDepth::kSixteen, {7, 0, false, false, false, false}},
      {0x3F, ColourDepth::kSixteen, {15, 6, false, false, false, false}},
      {0x1F, ColourDepth::kSixteen, {15, 4, false, false, false, false}},
      {0x4E, ColourDepth::kSixteen, {11, 1, false, false, false, false}},
      {0x9A, ColourDepth::kSixteen, {10, 4, false, true, false, false}},
      {0x3F, ColourDepth::kEight, {7, 6, true, false, false, false}},
      {0x16, ColourDepth::kEight, {3, 4, false, false, false, false}},
      {0x70, ColourDepth::kEight, {0, 7, false, false, false, false}},
  };
  for (const StyleCase& c : cases) {
    EXPECT_EQ(StyleOf(c.attr, c.depth), c.style) << std::hex << c.attr;
  }
}

TEST(CellStyleTest, DepthFollowsTheTerminalsColoursAndTheChoice) {
  struct DepthCase {
    int terminal_colours;
    bool pc_colours;
    ColourDepth depth;
  };
  // The cases sit on both sides of the limits at 16 and 256. The choice of PC colours changes the
  // result only from 256 up.
  const DepthCase cases[] = {
      {8, true, ColourDepth::kEight},           {8, false, ColourDepth::kEight},
      {15, true, ColourDepth::kEight},          {16, true, ColourDepth::kSixteen},
      {88, true, ColourDepth::kSixteen},        {255, true, ColourDepth::kSixteen},
      {256, true, ColourDepth::kPcPalette},     {256, false, ColourDepth::kSixteen},
      {1 << 24, true, ColourDepth::kPcPalette}, {1 << 24, false, ColourDepth::kSixteen},
  };
  for (const DepthCase& c : cases) {
    EXPECT_EQ(DepthOfColours(c.terminal_colours, c.pc_colours), c.depth)
        << c.terminal_colours << " colours, pc " << c.pc_colours;
  }
}

// The PC's text-mode colours and the palette entries drawn for them: each
// channel within 10 of the PC's own value.
TEST(CellStyleTest, PcPaletteIsNearThePcsOwnColours) {
  constexpr std::uint32_t kPcRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                        0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                        0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  for (int pc = 0; pc < 16; ++pc) {
    int entry = PaletteEntryOfPc(pc);
    // RgbOfPaletteEntry gives 0 for entries below 16, so without this check such an entry could
    // pass as black.
    EXPECT_GE(entry, 16) << pc << ": the terminal's own palette";
    std::uint32_t rgb = RgbOfPaletteEntry(entry);
    for (int shift : {16, 8, 0}) {
      int want = static_cast<int>(kPcRgb[pc] >> shift & 0xFF);
      int got = static_cast<int>(rgb >> shift & 0xFF);
      // The limit is met exactly where 55 becomes 5F, as in brown: AA5500 is drawn with entry 130,
      // which is AF5F00.
      EXPECT_LE(std::abs(want - got), 10) << "PC colour " << pc << " entry " << entry;
    }
  }
  // 19 - 16 = 3 is cube position 0, 0, 3, whose blue level is AF. Entry 248 is on the grey ramp: 8
  // + 10 x 16 = 168, or A8.
  EXPECT_EQ(RgbOfPaletteEntry(19), 0x0000AFu);
  EXPECT_EQ(RgbOfPaletteEntry(248), 0xA8A8A8u);
  EXPECT_EQ(StyleOf(0x3F, ColourDepth::kPcPalette), (CellStyle{231, 37}));
  EXPECT_EQ(StyleOf(0x9E, ColourDepth::kPcPalette), (CellStyle{227, 19, false, true}));
}

TEST(CellStyleTest, WithoutColourReverseMarksWhatColourMarked) {
  // The colour numbers stay at -1 at this depth. Blank compares the foreground without its bright
  // bit, which is why 0x3B is unseen; 0x8F has a black background under white, so it stays visible
  // and only blinks.
  const std::pair<int, CellStyle> cases[] = {
      {0x3F, {-1, -1, false, false, false, false}},  // a window: plain
      {0x1F, {-1, -1, false, false, true, false}},   // highlight, edited field, help
      {0x07, {-1, -1, false, false, false, false}},  // the black screen
      {0x70, {-1, -1, false, false, true, false}},   // black on grey
      {0x4F, {-1, -1, false, false, false, false}},  // the stop box
      {0x33, {-1, -1, false, false, false, true}},   // cyan on cyan: unseen
      {0x3B, {-1, -1, false, false, false, true}},   // bright cyan too
      {0x00, {-1, -1, false, false, false, true}},  {0x8F, {-1, -1, false, true, false, false}},
  };
  for (auto [attr, style] : cases) {
    EXPECT_EQ(StyleOf(attr, ColourDepth::kNone), style) << std::hex << attr;
  }
}

}  // namespace
}  // namespace numbrook
