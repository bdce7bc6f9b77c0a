// Code page 437: the character set of every cell on the screen.
//
// Each of the 256 bytes is a glyph, the control range included (0x01 is ☺,
// 0x7F is ⌂); 0x00 shows as a blank and 0xFF as a no-break space. The table
// goes both ways: backends draw a cell's byte as its Unicode glyph, and a
// typed Unicode character becomes the byte that shows it (or none, and the
// key is refused).
#ifndef NUMBROOK_SERVICES_SCREEN_CP437_H_
#define NUMBROOK_SERVICES_SCREEN_CP437_H_

#include <cstdint>
#include <optional>
#include <string>

namespace numbrook {

// The Unicode code point of a byte's glyph.
char32_t Cp437ToUnicode(std::uint8_t byte);

// The byte whose glyph is `code_point`, if there is one. The printable ASCII
// range maps to itself; the glyphs of the control range are found too.
std::optional<std::uint8_t> UnicodeToCp437(char32_t code_point);

// A byte's glyph as UTF-8.
std::string Cp437ToUtf8(std::uint8_t byte);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_SCREEN_CP437_H_
