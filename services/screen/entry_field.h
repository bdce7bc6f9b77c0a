// Entry fields: one entry of the top window edited as Accept runs it.
//
// The entry starts from its variable's text by the field's picture, shows
// the cursor while it is edited, and ends forwards (Enter, Down, Tab, an
// alerted key, or at once under select all) or backwards (Esc on an
// unchanged text, Up, Shift-Tab), by the rules in screen.h. Completing
// stores the text into the variable and redraws it as the picture shows
// it; an alerted key stores nothing and leaves the typed text in the field
// for UpdateVariables. Refused keys sound through the runtime's coalesced
// tone (runtime.h); a refused completion is told to a narrating display
// with what the field takes. A line the plain display types in
// (keys::kTypedLine) replaces the text and is taken whole or not at all.
// Part of the runtime, not seen by the procedures.
#ifndef NUMBROOK_SERVICES_SCREEN_ENTRY_FIELD_H_
#define NUMBROOK_SERVICES_SCREEN_ENTRY_FIELD_H_

#include "services/screen/window.h"

namespace numbrook {

// Field `number` (from 1) of the window, which must be an entry. One
// without a width completes at once.
Outcome RunEntry(Window& window, int number);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_SCREEN_ENTRY_FIELD_H_
