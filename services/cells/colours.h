// The PC text attributes the program's screens are drawn in, each named
// once.
//
// An attribute is one byte: the foreground colour in bits 0-3, the
// background in bits 4-6 and blink in bit 7, with the PC's 16 colours
// (0 black, 1 blue, 3 cyan, 4 red, 7 light grey, 15 white). Screen
// descriptions, the runtime's own windows and boxes, and the cells'
// default all take their colours from here. Header only.
#ifndef NUMBROOK_SERVICES_CELLS_COLOURS_H_
#define NUMBROOK_SERVICES_CELLS_COLOURS_H_

#include <cstdint>

namespace numbrook {

// The PC's colours by number, as a colour override takes them.
enum PcColour : int {
  kBlack = 0,
  kBlue = 1,
  kCyan = 3,
  kRed = 4,
  kLightGrey = 7,
  kWhite = 15,
};

// The bare screen, before any window opens.
inline constexpr std::uint8_t kGreyOnBlack = 0x07;
// The program's windows: main menu, request screen, work screen.
inline constexpr std::uint8_t kWhiteOnCyan = 0x3F;
// What is being edited or is highlighted; the help window.
inline constexpr std::uint8_t kWhiteOnBlue = 0x1F;
// Invisible on a cyan window: an active menu's value area, a hidden field.
inline constexpr std::uint8_t kCyanOnCyan = 0x33;
// The stop box and the choice box, so they cannot be missed.
inline constexpr std::uint8_t kWhiteOnRed = 0x4F;
// The choice taken in a choice box.
inline constexpr std::uint8_t kBlackOnGrey = 0x70;

// The attribute of a foreground (0-15) on a background (0-7).
inline constexpr std::uint8_t Attribute(int foreground, int background) {
  return static_cast<std::uint8_t>(((background & 0x07) << 4) | (foreground & 0x0F));
}

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_CELLS_COLOURS_H_
