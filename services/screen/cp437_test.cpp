/*
 * Checks the character table in both directions, first on chosen glyphs and then as a round trip
 * over the bytes.
 */
#include "services/screen/cp437.h"

#include <gtest/gtest.h>

namespace numbrook {
namespace {

TEST(Cp437Test, GlyphsBothWays) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {'A', U'A'},  {0x01, U'☺'}, {0x1F, U'▼'}, {0x7F, U'⌂'}, {0x82, U'é'},
      {0x9C, U'£'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xBC, U'╝'}, {0xDA, U'┌'},
      {0xD9, U'┘'}, {0xB3, U'│'}, {0xE1, U'ß'}, {0xFE, U'■'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph) << int(c.byte);
    EXPECT_EQ(UnicodeToCp437(c.glyph), c.byte) << int(c.byte);
  }
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);
  EXPECT_EQ(UnicodeToCp437(U'€'), std::nullopt);
  EXPECT_EQ(Cp437ToUtf8(0xC9), "╔");
  EXPECT_EQ(Cp437ToUtf8(0x00), " ");
}

TEST(Cp437Test, EveryByteHasItsOwnGlyph) {
  // Byte 0 is left out because it shows as a blank, and a blank maps back to 0x20, so its round
  // trip cannot return 0.
  for (int byte = 1; byte < 256; ++byte) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(byte)), byte) << byte;
  }
}

}  // namespace
}  // namespace numbrook
