// Menu fields: one menu of the top window as Accept runs it.
//
// The highlight starts on the item equal to the variable, else the first,
// and moves by the rules in screen.h: arrows by position, Tab and
// Shift-Tab in item order, a character to the next item starting with it.
// Enter (or, in a required menu, Down with no item below) chooses: the
// variable gets the item's text, MenuChoice its number. Esc, or Up with no
// item above, moves back; an alerted key ends the menu choosing nothing.
// Under select all the highlighted item is chosen without a key. Part of
// the runtime, not seen by the procedures.
#ifndef NUMBROOK_SERVICES_SCREEN_MENU_FIELD_H_
#define NUMBROOK_SERVICES_SCREEN_MENU_FIELD_H_

#include <string_view>

#include "services/screen/window.h"

namespace numbrook {

// Field `number` (from 1) of the window, which must be a menu. One without
// items completes at once.
Outcome RunMenu(Window& window, int number);

// True when the text's first non-blank character is the typed one, in
// either case (letters of ASCII).
bool StartsWithKey(std::string_view text, int key);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_SCREEN_MENU_FIELD_H_
