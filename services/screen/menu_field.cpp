/*
 * Runs one menu field: draws it, waits for a key, and either moves the highlight or ends the
 * field. RunMenu loops and hands each key to MenuKey, which returns an outcome to finish or
 * nothing to go on, and leaves the remaining keys to MoveHighlight. They share state.highlight, a
 * 0-based index into field.items that the helpers use without checking, so RunMenu turns away a
 * menu without items first. The variable and menu_choice change only through Choose.
 */
#include "services/screen/menu_field.h"

#include <cstdlib>
#include <optional>

#include "services/cells/keys.h"
#include "services/screen/narration.h"
#include "services/screen/runtime.h"

namespace numbrook {
namespace {

char UpperAscii(int c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c);
}

void Choose(Window& window, const FieldDesc& field, FieldState& state) {
  if (field.variable) field.variable->StoreText(field.items[state.highlight].text);
  // The highlight counts from 0 and the choice from 1; the number is set even when the field has
  // no variable.
  window.menu_choice = state.highlight + 1;
  state.text = MenuValueText(field);
  DrawMenu(window, field, state, false);
}

// The nearest item in the nearest row above (direction -1) or below (+1).
int VerticalNeighbour(const FieldDesc& field, int from, int direction) {
  const MenuItemDesc& here = field.items[from];
  int best = -1;
  for (std::size_t i = 0; i < field.items.size(); ++i) {
    const MenuItemDesc& item = field.items[i];
    // The product is positive only for rows on the wanted side: from row 7 going up, row 5 gives
    // (5 - 7) * -1 = 2. The same row gives 0 and is skipped.
    if ((item.row - here.row) * direction <= 0) continue;
    if (best < 0) {
      best = static_cast<int>(i);
      continue;
    }
    const MenuItemDesc& current = field.items[best];
    int row_gap = std::abs(item.row - here.row);
    int best_row_gap = std::abs(current.row - here.row);
    // The row distance decides first and the column distance only breaks ties: from column 10, an
    // item at column 4 beats one at 18 in the same row, 6 against 8. On a full tie the earlier
    // item stays.
    if (row_gap < best_row_gap ||
        (row_gap == best_row_gap &&
         std::abs(item.column - here.column) < std::abs(current.column - here.column))) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

// The next item to the left (-1) or right (+1) in the same row, wrapping.
int RowNeighbour(const FieldDesc& field, int from, int direction) {
  const MenuItemDesc& here = field.items[from];
  int nearest = -1;
  int farthest = -1;  // the wrap target: the far end of the row
  for (std::size_t i = 0; i < field.items.size(); ++i) {
    const MenuItemDesc& item = field.items[i];
    if (item.row != here.row || static_cast<int>(i) == from) continue;
    // Positive means ahead in the direction of travel, negative behind, for left and right alike.
    int offset = (item.column - here.column) * direction;
    if (offset > 0 &&
        (nearest < 0 || offset < (field.items[nearest].column - here.column) * direction)) {
      nearest = static_cast<int>(i);
    }
    // The most negative offset is the far end: moving right from column 20 with items at 1 and 10,
    // the offsets are -19 and -10, so column 1 is the wrap target.
    if (offset < 0 &&
        (farthest < 0 || offset < (field.items[farthest].column - here.column) * direction)) {
      farthest = static_cast<int>(i);
    }
  }
  // Wrapping happens only with nothing ahead; an item alone in its row keeps the highlight.
  if (nearest >= 0) return nearest;
  return farthest >= 0 ? farthest : from;
}

// The next item after `from` (wrapping) whose text starts with the letter.
int ItemStartingWith(const FieldDesc& field, int from, int key) {
  const int count = static_cast<int>(field.items.size());
  // Starts one past the current item and tests that item last, so pressing a letter repeatedly
  // cycles through its matches. With three items and `from` at 2, the order is 0, 1, 2.
  for (int step = 1; step <= count; ++step) {
    int i = (from + step) % count;
    if (StartsWithKey(field.items[i].text, key)) return i;
  }
  return from;
}

}  // namespace

// Only spaces are skipped at the front; an empty or blank text matches no key.
bool StartsWithKey(std::string_view text, int key) {
  std::size_t first = text.find_first_not_of(' ');
  return first != std::string_view::npos &&
         UpperAscii(static_cast<unsigned char>(text[first])) == UpperAscii(key);
}

namespace {

// Moves the highlight for a key that stays in the menu: arrows along a row,
// Tab and Shift-Tab (wrapping in a required menu), a letter.
void MoveHighlight(const FieldDesc& field, FieldState& state, int key) {
  const int count = static_cast<int>(field.items.size());
  const bool required = field.options.required;
  switch (key) {
    case keys::kLeft:
      state.highlight = RowNeighbour(field, state.highlight, -1);
      break;
    case keys::kRight:
      state.highlight = RowNeighbour(field, state.highlight, +1);
      break;
    case keys::kTab:
      // Here the order is that of the item list, not the screen position; in a menu that is not
      // required, the highlight stops at either end.
      if (state.highlight + 1 < count) {
        ++state.highlight;
      } else if (required) {
        state.highlight = 0;
      }
      break;
    case keys::kShiftTab:
      if (state.highlight > 0) {
        --state.highlight;
      } else if (required) {
        state.highlight = count - 1;
      }
      break;
    case keys::kUntypeable:
      Refuse();
      break;
    default:
      if (keys::IsCharacter(key) && key != ' ') {
        state.highlight = ItemStartingWith(field, state.highlight, key);
      }
      break;
  }
}

// What a key does to the menu: the outcome when it ends the field, else
// nothing (the highlight moved, or not).
std::optional<Outcome> MenuKey(Window& window, const FieldDesc& field, FieldState& state, int key) {
  // Ends the field without touching the variable or menu_choice; the key is recorded so that the
  // caller can see what ended it.
  auto leave = [&](Outcome outcome) {
    window.last_key = key;
    DrawMenu(window, field, state, false);
    return outcome;
  };
  auto choose = [&] {
    window.last_key = key;
    Choose(window, field, state);
    return Outcome::kForward;
  };
  // Tested before the switch, so an alerted Enter, Esc or arrow ends the menu and loses its usual
  // meaning here.
  if (IsAlerted(window, key)) return leave(Outcome::kForward);
  switch (key) {
    case keys::kEnter:
      return choose();
    case keys::kEsc:
      return leave(Outcome::kBack);
    // Up from the top row leaves backwards whether or not the menu is required, whereas Down from
    // the bottom row chooses in a required menu and does nothing in another.
    case keys::kUp: {
      const int above = VerticalNeighbour(field, state.highlight, -1);
      if (above < 0) return leave(Outcome::kBack);
      state.highlight = above;
      return std::nullopt;
    }
    case keys::kDown: {
      const int below = VerticalNeighbour(field, state.highlight, +1);
      if (below >= 0) {
        state.highlight = below;
      } else if (field.options.required) {
        return choose();
      }
      return std::nullopt;
    }
    default:
      MoveHighlight(field, state, key);
      return std::nullopt;
  }
}

}  // namespace

Outcome RunMenu(Window& window, int number) {
  const FieldDesc& field = window.desc->fields[number - 1];
  FieldState& state = window.fields[number - 1];
  if (field.items.empty()) return Outcome::kForward;
  if (!state.shown) state.text = MenuValueText(field);
  state.shown = true;
  // Worked out from the field again at each entry, so a highlight moved and then abandoned with
  // Esc is not carried over.
  state.highlight = MatchingItem(field);
  // Chooses before any key is read, so last_key keeps its earlier value.
  if (window.select_all) {
    Choose(window, field, state);
    return Outcome::kForward;
  }
  R().cells.HideCursor();
  for (;;) {
    DrawMenu(window, field, state, true);
    narration::MenuFocused(*window.desc, field, state.highlight);
    const std::optional<Outcome> outcome =
        MenuKey(window, field, state, ReadUserKey(FieldHelp(field)));
    // No outcome means the menu goes on, and the next pass redraws it with the highlight where the
    // key left it.
    if (outcome) return *outcome;
  }
}

}  // namespace numbrook
