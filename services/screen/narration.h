// Telling a narrator what the screen runtime shows (narrator.h).
//
// The runtime calls these as it draws; each does nothing while no narrator
// is installed, so the full screen pays for none of it. What is told:
//   - a screen's title (its first text) when it opens;
//   - the field that has the focus, by its label (the text to its left on
//     its row), its value as typed (a time or date with places still
//     blank up to its last digit) and the hint drawn to its right
//     ("(20 thru 100)"), and a menu's highlighted item and place;
//   - an entry that did not take its value, in one line with what it
//     takes ("not taken: 20 thru 100");
//   - display elements that changed, by label and text, gathered into one
//     line that is told before the next key is read (elements with no
//     worded label to their left, such as a problem's numbers, are the
//     procedure's to tell, with Narrate);
//   - row messages, boxes with their choices, and help topics; closing
//     the help gives back what was asked before it opened.
// A value is told only when it changed since it was last told.
#ifndef NUMBROOK_SERVICES_SCREEN_NARRATION_H_
#define NUMBROOK_SERVICES_SCREEN_NARRATION_H_

#include <span>
#include <string_view>
#include <vector>

#include "services/cells/narrator.h"
#include "services/screen/help.h"
#include "services/screen/screen_desc.h"

namespace numbrook {

// The narrator the runtime tells (main installs the plain display's; the
// caller keeps it). nullptr: none.
// Returns the narrator it replaces.
Narrator* InstallNarrator(Narrator* narrator);
bool Narrating();

// A procedure's own line for the pupil (the full screen shows nothing of
// it): what a display element alone cannot say, such as a problem read as
// one line.
void Narrate(std::string_view line);

// The value of entry `field` (from 1) of the top window was refused by
// the procedure, which sounds the tone and selects the field again itself:
// a narrating display is told that it was not taken, and what it takes.
void NarrateRefusal(int field);

namespace narration {

void ScreenOpened(const ScreenDesc& screen);
void EntryFocused(const ScreenDesc& screen, const FieldDesc& field, std::string_view shown);
// The entry refused to complete with what it shows.
void EntryRefused(const ScreenDesc& screen, const FieldDesc& field);
void MenuFocused(const ScreenDesc& screen, const FieldDesc& field, int highlight);
void ElementShown(const ScreenDesc& screen, int element, std::string_view text);
void Shown(std::string_view text);
void StopBoxShown(std::string_view quoted, std::string_view prompt);
void ChoiceBoxShown(std::string_view message);
void ChoiceAwaited(std::span<const std::string_view> choices, int chosen);
void HelpShown(std::string_view name, const HelpTopic& topic);
// The help window closed: the keys answer again what they answered before
// it opened.
void HelpClosed();
// Before a key is read: what has gathered is told.
void KeyAwaited();

}  // namespace narration
}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_SCREEN_NARRATION_H_
