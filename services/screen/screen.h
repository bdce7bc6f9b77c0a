// The screen and keyboard services the procedures call.
//
// This header is the runtime's contract with the procedures; boxes.h adds
// the stop box, the choice box and the fatal stop. Inside, the runtime is
// the cell grid (cell_grid.h), the window stack (window.h), the entry and
// menu rules (entry_field.h, menu_field.h), the help window
// (help_window.h) and the state and key read they share (runtime.h).
//
// One runtime per program (set up by main with a backend, torn down before
// the program ends). Screens are constant descriptions (screen_desc.h);
// OpenScreen saves the area beneath the window, clears it to the window
// colour and draws the description; the returned scope gives the area back
// when the procedure that opened it returns. Accept runs the field rules
// from the selected field until a field is completed forwards; the
// procedure then asks CompletedField, LastKey and MenuChoice.
//
// Each open screen keeps its own entry state (current and completed field,
// last key, menu choice, select all, alerted keys): when a nested screen
// closes, the one beneath carries on exactly where it was.
//
// Field rules, as Accept runs them:
//   - A placeholder completes at once and leaves the last key as it was.
//   - An entry starts from its variable. Enter, Down or Tab store the text
//     and complete it; Esc restores the text the field had when entry
//     reached it, or, when nothing changed, moves back a field; Up (and
//     Shift-Tab) restore and move back. A required entry refuses a blank
//     text or a number 0 without a sound; a time or date its picture
//     refuses sounds the default tone; either way the pupil stays. The first
//     typed character replaces the old text; Left, Right, Home, End,
//     Backspace, Delete and Insert edit it in place.
//   - A refused key (a character the picture does not take, one too many
//     for the field) sounds the default tone once no more keys are
//     waiting: keys refused together, such as a paste into a full field,
//     sound one tone, and the keys behind them are taken as usual.
//   - A menu highlights the item equal to its variable, else the first;
//     arrows move by position (Left/Right wrap in a row), Tab/Shift-Tab in
//     item order (wrapping when required), a character to the next item
//     starting with it (either case), Enter chooses (the variable gets the
//     item's text). Esc, or Up with no item above, move back; Down with no
//     item below chooses in a required menu.
//   - Moving back goes on in the field before without returning to the
//     procedure (from field 1 it stays in field 1).
//   - An alerted key ends any entry or menu like Enter, stores nothing,
//     chooses nothing and becomes the last key; the entry keeps the typed
//     text on the screen for UpdateVariables.
//   - After a field completes, the next Accept starts at the field after
//     it; after the last field, at field 1.
//
// Positions in this API count from 1. Show and BlankArea are screen
// positions; DisplayElement positions come from the description and are
// window positions. Show and BlankArea draw in the override colour when it
// is on, else in the top window's colour (light grey on black with none).
//
// The runtime hands the grid to the backend only when the program is about
// to wait, and only when something changed since the last time: before a
// key is read, and, while the runtime runs, before a tone, a printer or a
// write of the answer log (services/platform/before_wait.h). F1 (and
// the key decoder's fallbacks for it) shows the help topic of the field,
// else of the screen, wherever the runtime reads a key; procedures never
// see it.
#ifndef NUMBROOK_SERVICES_SCREEN_SCREEN_H_
#define NUMBROOK_SERVICES_SCREEN_SCREEN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "services/cells/backend.h"
#include "services/screen/screen_desc.h"

namespace numbrook {

// ---- runtime lifetime (main and tests only) --------------------------------

// Starts the runtime on a backend (the caller keeps it). The screen starts
// blank, light grey on black.
void StartScreen(Backend* backend);
// Ends it: the backend's Shutdown is called.
void StopScreen();

// ---- screens ---------------------------------------------------------------

class [[nodiscard]] ScreenScope {
 public:
  ScreenScope(ScreenScope&&) noexcept;
  ScreenScope& operator=(ScreenScope&&) = delete;
  ~ScreenScope();  // closes the screen, gives back the area beneath
                   // (the runtime fills in what it needs)
 private:
  friend ScreenScope OpenScreen(const ScreenDesc&);
  explicit ScreenScope(int depth);
  int depth_;
};

// Field 1 becomes current, last key 0, select all off, alerts cleared.
// Entry and menu areas are drawn empty until DisplayFields or Accept fills
// them; menu items are drawn unhighlighted.
ScreenScope OpenScreen(const ScreenDesc& screen);

// ---- entry -----------------------------------------------------------------

void Accept();
int CompletedField();
int LastKey();
int MenuChoice();  // the chosen item of the completed menu, 0 none
// The next Accept starts at `field`; selecting the completed field itself
// ends select all.
void SelectField(int field);
void SelectCompletedField(int k);  // completed field plus (or minus) k
// The next Accepts complete each field without waiting for a key (an entry
// stores what it shows, a menu takes its highlighted item) until entry
// passes the last field, a required entry is blank or 0 (editing goes on
// there as usual), or SelectField selects the completed field. Also sets
// the last key to 0.
void SelectAll();
void AlertKeys();        // clears all alerted keys
void AlertKey(int key);  // adds one (up to 16; more are ignored)
void DisplayFields();    // variables to fields
// Fields back to variables: an entry's shown text by its picture (a text
// the picture refuses leaves the variable alone), a menu's highlighted
// item. Fields that have never shown their variable are left out.
void UpdateVariables();
void DisplayElement(int element);                         // from its variable
void DisplayElement(int element, std::string_view text);  // a computed text

// ---- drawing ---------------------------------------------------------------

// The cursor shows only in an entry being edited; this hides it otherwise.
void SetCursorHidden();
void ColourOverride(int foreground, int background);
void ColourOverrideOff();
void BlankArea(int row = 1, int column = 1, int rows = kScreenRows, int columns = kScreenColumns);
// Show writes at once: the text is on the terminal before the caller goes
// on (a progress message stays visible while the work it names runs).
void Show(int row, int column, std::string_view text);
// The one way a message goes on the bottom row: centred in its 80 columns,
// cut to them, in the current colours (the answer log's progress, a
// history or a voice that failed).
void ShowBottomLine(std::string_view text);

// ---- keyboard --------------------------------------------------------------

int KeyWaiting();  // the waiting key's code (consumed), else 0; never blocks

// ---- help ----------------------------------------------------------------

// Names the help file (format in help.h); a missing file or topic shows a
// one-line message in the help window. The window scrolls with Up, Down,
// PgUp, PgDn, Home and End; Esc or F1 close it, and Ctrl-Esc closes it and
// still reaches the procedure.
void HelpFile(std::string path);

// ---- values ----------------------------------------------------------------

inline bool InRange(double x, double lo, double hi) { return lo <= x && x <= hi; }

// ---- for tests -------------------------------------------------------------

const Grid& TEST_Grid();
Cursor TEST_Cursor();

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_SCREEN_SCREEN_H_
