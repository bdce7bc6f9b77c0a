// Code page 437, the character set of the program's screens, against Unicode.
//
// Every byte 0x00-0xFF is a glyph here, the control range included (0x01 is
// a smiling face, 0x7F a house); 0x00 shows blank and 0xFF is a no-break
// space. Each entry also carries the nearest ASCII character, for places
// that cannot show the glyph (a terminal in a non-UTF-8 locale, a plain
// text printer), and the directions in which a box-drawing character's
// lines leave the cell, so a line-drawing set with single lines only can
// stand in for the double ones.
//
// The table was generated once from Python's cp437 codec (0x80-0xFF) and
// the PC glyphs of the control range, and is kept here as source; nothing
// generates it at build or run time. Header only, so any room can use it
// without linking anything.
#ifndef NUMBROOK_SERVICES_CELLS_CP437_H_
#define NUMBROOK_SERVICES_CELLS_CP437_H_

#include <array>
#include <cstdint>
#include <string>

namespace numbrook::cp437 {

// Line directions of a box-drawing glyph, as a bit set (0 for any other).
inline constexpr std::uint8_t kLineUp = 1;
inline constexpr std::uint8_t kLineDown = 2;
inline constexpr std::uint8_t kLineLeft = 4;
inline constexpr std::uint8_t kLineRight = 8;

struct Cp437Glyph {
  char32_t unicode;
  char ascii;          // nearest printable ASCII character
  std::uint8_t lines;  // kLine* bits
};

// clang-format off
inline constexpr std::array<Cp437Glyph, 256> kCp437 = {{
    {0x0020, ' ', 0},  // 00 (blank)
    {0x263A, 'o', 0},  // 01 ☺
    {0x263B, 'o', 0},  // 02 ☻
    {0x2665, '*', 0},  // 03 ♥
    {0x2666, '*', 0},  // 04 ♦
    {0x2663, '*', 0},  // 05 ♣
    {0x2660, '*', 0},  // 06 ♠
    {0x2022, '*', 0},  // 07 •
    {0x25D8, '#', 0},  // 08 ◘
    {0x25CB, 'o', 0},  // 09 ○
    {0x25D9, '#', 0},  // 0A ◙
    {0x2642, '*', 0},  // 0B ♂
    {0x2640, '*', 0},  // 0C ♀
    {0x266A, '*', 0},  // 0D ♪
    {0x266B, '*', 0},  // 0E ♫
    {0x263C, '*', 0},  // 0F ☼
    {0x25BA, '>', 0},  // 10 ►
    {0x25C4, '<', 0},  // 11 ◄
    {0x2195, '|', 0},  // 12 ↕
    {0x203C, '!', 0},  // 13 ‼
    {0x00B6, 'P', 0},  // 14 ¶
    {0x00A7, 'S', 0},  // 15 §
    {0x25AC, '-', 0},  // 16 ▬
    {0x21A8, '|', 0},  // 17 ↨
    {0x2191, '^', 0},  // 18 ↑
    {0x2193, 'v', 0},  // 19 ↓
    {0x2192, '>', 0},  // 1A →
    {0x2190, '<', 0},  // 1B ←
    {0x221F, 'L', 0},  // 1C ∟
    {0x2194, '-', 0},  // 1D ↔
    {0x25B2, '^', 0},  // 1E ▲
    {0x25BC, 'v', 0},  // 1F ▼
    {0x0020, ' ', 0},  // 20  
    {0x0021, '!', 0},  // 21 !
    {0x0022, '"', 0},  // 22 "
    {0x0023, '#', 0},  // 23 #
    {0x0024, '$', 0},  // 24 $
    {0x0025, '%', 0},  // 25 %
    {0x0026, '&', 0},  // 26 &
    {0x0027, '\'', 0},  // 27 '
    {0x0028, '(', 0},  // 28 (
    {0x0029, ')', 0},  // 29 )
    {0x002A, '*', 0},  // 2A *
    {0x002B, '+', 0},  // 2B +
    {0x002C, ',', 0},  // 2C ,
    {0x002D, '-', 0},  // 2D -
    {0x002E, '.', 0},  // 2E .
    {0x002F, '/', 0},  // 2F /
    {0x0030, '0', 0},  // 30 0
    {0x0031, '1', 0},  // 31 1
    {0x0032, '2', 0},  // 32 2
    {0x0033, '3', 0},  // 33 3
    {0x0034, '4', 0},  // 34 4
    {0x0035, '5', 0},  // 35 5
    {0x0036, '6', 0},  // 36 6
    {0x0037, '7', 0},  // 37 7
    {0x0038, '8', 0},  // 38 8
    {0x0039, '9', 0},  // 39 9
    {0x003A, ':', 0},  // 3A :
    {0x003B, ';', 0},  // 3B ;
    {0x003C, '<', 0},  // 3C <
    {0x003D, '=', 0},  // 3D =
    {0x003E, '>', 0},  // 3E >
    {0x003F, '?', 0},  // 3F ?
    {0x0040, '@', 0},  // 40 @
    {0x0041, 'A', 0},  // 41 A
    {0x0042, 'B', 0},  // 42 B
    {0x0043, 'C', 0},  // 43 C
    {0x0044, 'D', 0},  // 44 D
    {0x0045, 'E', 0},  // 45 E
    {0x0046, 'F', 0},  // 46 F
    {0x0047, 'G', 0},  // 47 G
    {0x0048, 'H', 0},  // 48 H
    {0x0049, 'I', 0},  // 49 I
    {0x004A, 'J', 0},  // 4A J
    {0x004B, 'K', 0},  // 4B K
    {0x004C, 'L', 0},  // 4C L
    {0x004D, 'M', 0},  // 4D M
    {0x004E, 'N', 0},  // 4E N
    {0x004F, 'O', 0},  // 4F O
    {0x0050, 'P', 0},  // 50 P
    {0x0051, 'Q', 0},  // 51 Q
    {0x0052, 'R', 0},  // 52 R
    {0x0053, 'S', 0},  // 53 S
    {0x0054, 'T', 0},  // 54 T
    {0x0055, 'U', 0},  // 55 U
    {0x0056, 'V', 0},  // 56 V
    {0x0057, 'W', 0},  // 57 W
    {0x0058, 'X', 0},  // 58 X
    {0x0059, 'Y', 0},  // 59 Y
    {0x005A, 'Z', 0},  // 5A Z
    {0x005B, '[', 0},  // 5B [
    {0x005C, '\\', 0},  // 5C backslash
    {0x005D, ']', 0},  // 5D ]
    {0x005E, '^', 0},  // 5E ^
    {0x005F, '_', 0},  // 5F _
    {0x0060, '`', 0},  // 60 `
    {0x0061, 'a', 0},  // 61 a
    {0x0062, 'b', 0},  // 62 b
    {0x0063, 'c', 0},  // 63 c
    {0x0064, 'd', 0},  // 64 d
    {0x0065, 'e', 0},  // 65 e
    {0x0066, 'f', 0},  // 66 f
    {0x0067, 'g', 0},  // 67 g
    {0x0068, 'h', 0},  // 68 h
    {0x0069, 'i', 0},  // 69 i
    {0x006A, 'j', 0},  // 6A j
    {0x006B, 'k', 0},  // 6B k
    {0x006C, 'l', 0},  // 6C l
    {0x006D, 'm', 0},  // 6D m
    {0x006E, 'n', 0},  // 6E n
    {0x006F, 'o', 0},  // 6F o
    {0x0070, 'p', 0},  // 70 p
    {0x0071, 'q', 0},  // 71 q
    {0x0072, 'r', 0},  // 72 r
    {0x0073, 's', 0},  // 73 s
    {0x0074, 't', 0},  // 74 t
    {0x0075, 'u', 0},  // 75 u
    {0x0076, 'v', 0},  // 76 v
    {0x0077, 'w', 0},  // 77 w
    {0x0078, 'x', 0},  // 78 x
    {0x0079, 'y', 0},  // 79 y
    {0x007A, 'z', 0},  // 7A z
    {0x007B, '{', 0},  // 7B {
    {0x007C, '|', 0},  // 7C |
    {0x007D, '}', 0},  // 7D }
    {0x007E, '~', 0},  // 7E ~
    {0x2302, '^', 0},  // 7F ⌂
    {0x00C7, 'C', 0},  // 80 Ç
    {0x00FC, 'u', 0},  // 81 ü
    {0x00E9, 'e', 0},  // 82 é
    {0x00E2, 'a', 0},  // 83 â
    {0x00E4, 'a', 0},  // 84 ä
    {0x00E0, 'a', 0},  // 85 à
    {0x00E5, 'a', 0},  // 86 å
    {0x00E7, 'c', 0},  // 87 ç
    {0x00EA, 'e', 0},  // 88 ê
    {0x00EB, 'e', 0},  // 89 ë
    {0x00E8, 'e', 0},  // 8A è
    {0x00EF, 'i', 0},  // 8B ï
    {0x00EE, 'i', 0},  // 8C î
    {0x00EC, 'i', 0},  // 8D ì
    {0x00C4, 'A', 0},  // 8E Ä
    {0x00C5, 'A', 0},  // 8F Å
    {0x00C9, 'E', 0},  // 90 É
    {0x00E6, 'a', 0},  // 91 æ
    {0x00C6, 'A', 0},  // 92 Æ
    {0x00F4, 'o', 0},  // 93 ô
    {0x00F6, 'o', 0},  // 94 ö
    {0x00F2, 'o', 0},  // 95 ò
    {0x00FB, 'u', 0},  // 96 û
    {0x00F9, 'u', 0},  // 97 ù
    {0x00FF, 'y', 0},  // 98 ÿ
    {0x00D6, 'O', 0},  // 99 Ö
    {0x00DC, 'U', 0},  // 9A Ü
    {0x00A2, 'c', 0},  // 9B ¢
    {0x00A3, 'L', 0},  // 9C £
    {0x00A5, 'Y', 0},  // 9D ¥
    {0x20A7, 'P', 0},  // 9E ₧
    {0x0192, 'f', 0},  // 9F ƒ
    {0x00E1, 'a', 0},  // A0 á
    {0x00ED, 'i', 0},  // A1 í
    {0x00F3, 'o', 0},  // A2 ó
    {0x00FA, 'u', 0},  // A3 ú
    {0x00F1, 'n', 0},  // A4 ñ
    {0x00D1, 'N', 0},  // A5 Ñ
    {0x00AA, 'a', 0},  // A6 ª
    {0x00BA, 'o', 0},  // A7 º
    {0x00BF, '?', 0},  // A8 ¿
    {0x2310, '-', 0},  // A9 ⌐
    {0x00AC, '-', 0},  // AA ¬
    {0x00BD, '/', 0},  // AB ½
    {0x00BC, '/', 0},  // AC ¼
    {0x00A1, '!', 0},  // AD ¡
    {0x00AB, '<', 0},  // AE «
    {0x00BB, '>', 0},  // AF »
    {0x2591, '#', 0},  // B0 ░
    {0x2592, '#', 0},  // B1 ▒
    {0x2593, '#', 0},  // B2 ▓
    {0x2502, '|', 3},  // B3 │
    {0x2524, '+', 7},  // B4 ┤
    {0x2561, '+', 7},  // B5 ╡
    {0x2562, '+', 7},  // B6 ╢
    {0x2556, '+', 6},  // B7 ╖
    {0x2555, '+', 6},  // B8 ╕
    {0x2563, '+', 7},  // B9 ╣
    {0x2551, '|', 3},  // BA ║
    {0x2557, '+', 6},  // BB ╗
    {0x255D, '+', 5},  // BC ╝
    {0x255C, '+', 5},  // BD ╜
    {0x255B, '+', 5},  // BE ╛
    {0x2510, '+', 6},  // BF ┐
    {0x2514, '+', 9},  // C0 └
    {0x2534, '+', 13},  // C1 ┴
    {0x252C, '+', 14},  // C2 ┬
    {0x251C, '+', 11},  // C3 ├
    {0x2500, '-', 12},  // C4 ─
    {0x253C, '+', 15},  // C5 ┼
    {0x255E, '+', 11},  // C6 ╞
    {0x255F, '+', 11},  // C7 ╟
    {0x255A, '+', 9},  // C8 ╚
    {0x2554, '+', 10},  // C9 ╔
    {0x2569, '+', 13},  // CA ╩
    {0x2566, '+', 14},  // CB ╦
    {0x2560, '+', 11},  // CC ╠
    {0x2550, '-', 12},  // CD ═
    {0x256C, '+', 15},  // CE ╬
    {0x2567, '+', 13},  // CF ╧
    {0x2568, '+', 13},  // D0 ╨
    {0x2564, '+', 14},  // D1 ╤
    {0x2565, '+', 14},  // D2 ╥
    {0x2559, '+', 9},  // D3 ╙
    {0x2558, '+', 9},  // D4 ╘
    {0x2552, '+', 10},  // D5 ╒
    {0x2553, '+', 10},  // D6 ╓
    {0x256B, '+', 15},  // D7 ╫
    {0x256A, '+', 15},  // D8 ╪
    {0x2518, '+', 5},  // D9 ┘
    {0x250C, '+', 10},  // DA ┌
    {0x2588, '#', 0},  // DB █
    {0x2584, '_', 0},  // DC ▄
    {0x258C, '|', 0},  // DD ▌
    {0x2590, '|', 0},  // DE ▐
    {0x2580, '-', 0},  // DF ▀
    {0x03B1, 'a', 0},  // E0 α
    {0x00DF, 'B', 0},  // E1 ß
    {0x0393, 'G', 0},  // E2 Γ
    {0x03C0, 'p', 0},  // E3 π
    {0x03A3, 'S', 0},  // E4 Σ
    {0x03C3, 's', 0},  // E5 σ
    {0x00B5, 'u', 0},  // E6 µ
    {0x03C4, 't', 0},  // E7 τ
    {0x03A6, 'F', 0},  // E8 Φ
    {0x0398, 'O', 0},  // E9 Θ
    {0x03A9, 'O', 0},  // EA Ω
    {0x03B4, 'd', 0},  // EB δ
    {0x221E, '8', 0},  // EC ∞
    {0x03C6, 'f', 0},  // ED φ
    {0x03B5, 'e', 0},  // EE ε
    {0x2229, 'n', 0},  // EF ∩
    {0x2261, '=', 0},  // F0 ≡
    {0x00B1, '+', 0},  // F1 ±
    {0x2265, '>', 0},  // F2 ≥
    {0x2264, '<', 0},  // F3 ≤
    {0x2320, '|', 0},  // F4 ⌠
    {0x2321, '|', 0},  // F5 ⌡
    {0x00F7, '/', 0},  // F6 ÷
    {0x2248, '~', 0},  // F7 ≈
    {0x00B0, 'o', 0},  // F8 °
    {0x2219, '.', 0},  // F9 ∙
    {0x00B7, '.', 0},  // FA ·
    {0x221A, 'v', 0},  // FB √
    {0x207F, 'n', 0},  // FC ⁿ
    {0x00B2, '2', 0},  // FD ²
    {0x25A0, '#', 0},  // FE ■
    {0x00A0, ' ', 0},  // FF  
}};
// clang-format on

inline constexpr char32_t ToUnicode(std::uint8_t byte) { return kCp437[byte].unicode; }
inline constexpr char ToAscii(std::uint8_t byte) { return kCp437[byte].ascii; }

// The byte whose glyph is `ch`, or -1 when code page 437 has none. Byte
// 0x00 is never returned (its blank is 0x20's glyph); a no-break space
// gives 0xFF.
inline constexpr int FromUnicode(char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<int>(ch);
  for (int byte = 1; byte < 256; ++byte) {
    if (kCp437[byte].unicode == ch) return byte;
  }
  return -1;
}

// A byte's glyph as UTF-8.
inline std::string ToUtf8(std::uint8_t byte) {
  const char32_t c = ToUnicode(byte);
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace numbrook::cp437

#endif  // NUMBROOK_SERVICES_CELLS_CP437_H_
