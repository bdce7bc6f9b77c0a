// Key codes as the procedures see them.
//
// 1-255 are typed characters as code page 437 bytes (0x20 and up; control
// bytes never arrive as characters). The named codes below 2049 and F1 are
// fixed by the program's procedures; the editing keys are numbered in the
// gaps. A terminal's byte sequences are turned into these codes by the key
// decoder of services/term.
#ifndef NUMBROOK_SERVICES_CELLS_KEYS_H_
#define NUMBROOK_SERVICES_CELLS_KEYS_H_

namespace numbrook::keys {

inline constexpr int kNone = 0;
inline constexpr int kEsc = 256;
inline constexpr int kEnter = 257;
inline constexpr int kTab = 258;
inline constexpr int kShiftTab = 259;
inline constexpr int kLeft = 260;
inline constexpr int kRight = 261;
inline constexpr int kUp = 262;
inline constexpr int kHome = 263;
inline constexpr int kEnd = 264;
inline constexpr int kInsert = 265;
inline constexpr int kDelete = 266;
inline constexpr int kBackspace = 267;
inline constexpr int kDown = 269;
// Paging keys: the help window scrolls by a page with them.
inline constexpr int kPageUp = 270;
inline constexpr int kPageDown = 271;
inline constexpr int kCtrlEsc = 279;
inline constexpr int kCtrlEnter = 280;
inline constexpr int kF1 = 2049;
// The plain display's, before the characters of a line the pupil typed into
// an entry (no terminal key makes it): they replace the entry's text, as
// the first key does when entry reaches a field, and the Enter that ends
// the line is refused when the entry refused one of them, since the pupil
// answered with the whole line.
inline constexpr int kTypedLine = 4093;
// A typed character that has no code page 437 glyph: refused with the tone.
inline constexpr int kUntypeable = 4094;
// The window changed size (backends only; never reaches a procedure).
inline constexpr int kResize = 4095;

inline constexpr bool IsCharacter(int code) { return code >= 0x20 && code <= 0xFF; }

}  // namespace numbrook::keys

#endif  // NUMBROOK_SERVICES_CELLS_KEYS_H_
