/*
 * Checks the code page 437 table against hand-picked glyphs, from byte to Unicode and ASCII and
 * back, and checks which ways the strokes of the box characters run.
 */
#include "services/cells/cp437.h"

#include <gtest/gtest.h>

#include <utility>

namespace numbrook {
namespace {

TEST(Cp437Test, GlyphsBothWays) {
  struct GlyphCase {
    int byte;
    char32_t unicode;
    char ascii;
  };
  const GlyphCase cases[] = {
      {0x00, U' ', ' '},      {0x01, U'\u263A', 'o'}, {0x41, U'A', 'A'},
      {0x7F, U'\u2302', '^'}, {0x82, U'\u00E9', 'e'}, {0x9C, U'\u00A3', 'L'},
      {0xB0, U'\u2591', '#'}, {0xC9, U'\u2554', '+'}, {0xCD, U'\u2550', '-'},
      {0xBA, U'\u2551', '|'}, {0xE1, U'\u00DF', 'B'}, {0xFF, U'\u00A0', ' '},
  };
  for (const GlyphCase& c : cases) {
    EXPECT_EQ(cp437::ToUnicode(c.byte), c.unicode) << std::hex << c.byte;
    EXPECT_EQ(cp437::ToAscii(c.byte), c.ascii) << std::hex << c.byte;
  }
  // Starts at 1 because byte 0x00 shows as a space, and the way back from a space gives 0x20.
  for (int byte = 1; byte < 256; ++byte) {
    EXPECT_EQ(cp437::FromUnicode(cp437::ToUnicode(byte)), byte) << std::hex << byte;
  }
  // The euro sign has no code page 437 byte, so the answer is -1.
  EXPECT_EQ(cp437::FromUnicode(U'\u20AC'), -1);
}

TEST(Cp437Test, LineDirectionsOfTheScreenBoxes) {
  using namespace cp437;
  // The mask holds directions only, not single or double strokes: 0xC9 and 0xDA expect the same
  // value. A solid block and a letter have no lines, hence 0.
  const std::pair<int, int> cases[] = {
      {0xC9, kLineDown | kLineRight},
      {0xBB, kLineDown | kLineLeft},
      {0xC8, kLineUp | kLineRight},
      {0xBC, kLineUp | kLineLeft},
      {0xCD, kLineLeft | kLineRight},
      {0xBA, kLineUp | kLineDown},
      {0xDA, kLineDown | kLineRight},
      {0xD9, kLineUp | kLineLeft},
      {0xC5, kLineUp | kLineDown | kLineLeft | kLineRight},
      {0xB5, kLineUp | kLineDown | kLineLeft},
      {0xDB, 0},
      {0x41, 0},
  };
  for (auto [byte, lines] : cases) {
    EXPECT_EQ(kCp437[byte].lines, lines) << std::hex << byte;
  }
}

}  // namespace
}  // namespace numbrook
