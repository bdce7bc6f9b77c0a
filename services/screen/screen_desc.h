// Screen descriptions: constant data that says what a screen is.
//
// A screen is a window (size, top-left screen cell, colour, help topic) with
// texts, boxes, display elements and fields in tab order. Every position
// inside a description counts from 1 at the window's top-left cell. Texts
// are code page 437 bytes. The descriptions live beside the procedure that
// opens them and point at the global variables their fields edit; their
// colours are the named attributes of colours.h.
#ifndef NUMBROOK_SERVICES_SCREEN_SCREEN_DESC_H_
#define NUMBROOK_SERVICES_SCREEN_SCREEN_DESC_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "services/cells/colours.h"
#include "values/values.h"

namespace numbrook {

struct TextDesc {
  int row;
  int column;
  std::string_view text;  // code page 437 bytes, drawn in the window colour
};

// A frame: only its edges are drawn; the cells inside are not touched.
struct BoxDesc {
  int row;
  int column;
  int rows;
  int columns;
  bool double_line;  // ╔═╗║╚╝ when true, ┌─┐│└┘ when false
};

enum class PictureKind : std::uint8_t {
  kNone,     // placeholders
  kText,     // text of `width`
  kNumeric,  // whole number right-aligned in `width`, leading zeros blank
  kTime,     // hh:mm (width 5) or hh:mm:ss (width 8), 24-hour, on a clock reading
  kDate,     // mm/dd/yy (width 8) on a day number
};

struct Picture {
  PictureKind kind = PictureKind::kNone;
  int width = 0;
  bool blank_when_zero = false;  // numeric: zero shows as blanks
};

enum class FieldKind : std::uint8_t { kPlaceholder, kEntry, kMenu };

struct MenuItemDesc {
  int row;
  int column;
  std::string_view text;
};

struct FieldOptions {
  bool required = false;      // a blank text or a number 0 is refused (silently)
  bool left_justify = false;  // leading blanks are dropped when the entry is stored
  // The keypad types digits: in a terminal the keypad's digits already
  // arrive as digits, so this asks nothing more of the runtime.
  bool num_lock = false;
  // The entry starts in insert mode (Insert toggles it). Time and date
  // entries always type over their digit places.
  bool insert_mode = false;
};

struct FieldDesc {
  FieldKind kind;
  int row;
  int column;
  Picture picture;
  Variable* variable;  // nullptr for placeholders
  FieldOptions options;
  // Entry: its colour, and its colour while being edited. Menu: the value
  // area's colour, and its colour while the menu is active. 0 means the
  // window colour.
  std::uint8_t colour = 0;
  std::uint8_t active_colour = 0;
  // Menus only: items in item order, and their colours (0: window colour).
  std::span<const MenuItemDesc> items = {};
  std::uint8_t item_colour = 0;
  std::uint8_t highlight_colour = 0;
  // Help topic of the field; empty: the screen's.
  std::string_view help = {};
  // Entries: what the field takes, in words ("00:00 thru 23:59"), for a
  // display that says what is refused; nothing of it is drawn. Empty: the
  // hint drawn beside the field, else what its picture takes.
  std::string_view takes = {};
};

// Shown when the procedure writes it (DisplayElement), in the window colour.
struct ElementDesc {
  int row;
  int column;
  Picture picture;           // how the variable is shown
  const Variable* variable;  // nullptr: the procedure hands the text
};

struct ScreenDesc {
  int rows;
  int columns;
  int top;   // screen row of the window's top-left cell, from 1
  int left;  // screen column of the window's top-left cell, from 1
  std::uint8_t colour;
  std::string_view help;
  std::span<const BoxDesc> boxes;
  std::span<const TextDesc> texts;
  std::span<const ElementDesc> elements;  // numbered from 1 in this order
  std::span<const FieldDesc> fields;      // numbered from 1 in tab order
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_SCREEN_SCREEN_DESC_H_
