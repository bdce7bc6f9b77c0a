// The screen and keyboard services the procedures call.
//
// One runtime per program (set up by main with a backend, torn down before
// the program ends). Screens are constant descriptions (screen_desc.h);
// OpenScreen saves the area beneath the window, clears it to the window
// colour and draws the description; the returned scope gives the area back
// when the procedure that opened it returns. Accept runs the field rules
// from the selected field until a field is completed forwards; the
// procedure then asks CompletedField, LastKey and MenuChoice.
//
// Positions in this API count from 1. Show and BlankArea are screen
// positions; DisplayElement positions come from the description and are
// window positions.
//
// F1 (and the key decoder's fallbacks for it) shows the help topic of the
// field, else of the screen, wherever the runtime reads a key; procedures
// never see it.
#ifndef NUMBROOK_SERVICES_SCREEN_SCREEN_H_
#define NUMBROOK_SERVICES_SCREEN_SCREEN_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "services/screen/backend.h"
#include "services/screen/screen_desc.h"

namespace numbrook {

// ---- runtime lifetime (main and tests only) --------------------------------

// Starts the runtime on a backend (the caller keeps it). The screen starts
// blank, light grey on black.
void StartScreen(Backend* backend);
// Ends it: the backend's Shutdown is called.
void StopScreen();
// The backend in use (for a fatal stop that must restore the terminal).
Backend* ScreenBackend();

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
ScreenScope OpenScreen(const ScreenDesc& screen);

// ---- entry -----------------------------------------------------------------

void Accept();
int CompletedField();
int LastKey();
int MenuChoice();                    // the chosen item of the completed menu, 0 none
void SelectField(int field);         // the next Accept starts here
void SelectCompletedField(int k);    // completed field plus (or minus) k
void SelectAll();                    // also sets the last key to 0
void AlertKeys();                    // clears all alerted keys
void AlertKey(int key);              // adds one (up to 16)
void DisplayFields();                // variables to fields
void UpdateVariables();              // fields back to variables
void DisplayElement(int element);                     // from its variable
void DisplayElement(int element, std::string_view text);  // a computed text

// ---- drawing ---------------------------------------------------------------

void SetCursorHidden();
void ColourOverride(int foreground, int background);
void ColourOverrideOff();
void BlankArea(int row = 1, int column = 1, int rows = kScreenRows, int columns = kScreenColumns);
void Show(int row, int column, std::string_view text);

// ---- keyboard --------------------------------------------------------------

int KeyWaiting();  // the waiting key's code (consumed), else 0
int WaitKey();     // waits, sets the last key, returns it

// ---- boxes and help --------------------------------------------------------

// Shows the message (at most 46 characters of it, between apostrophes) and
// "Press Esc to quit program, Enter to continue"; Esc ends the program with
// the given exit status (the terminal restored first), Enter returns.
void StopBox(std::string_view message, int exit_status);

// A device error put to the user: the message and a row of choices (such
// as "Retry", "Abort"); returns the index of the one taken. Esc takes the
// last choice.
int ChoiceBox(std::string_view message, std::span<const std::string_view> choices);

// Ends the program: the terminal is restored first, then the message goes
// to standard error and the program exits with `exit_status`.
[[noreturn]] void FatalStop(std::string_view message, int exit_status);

// Names the help file; a missing file or topic shows a one-line message in
// the help window.
void HelpFile(std::string path);

// ---- values ----------------------------------------------------------------

inline bool InRange(double x, double lo, double hi) { return lo <= x && x <= hi; }

// ---- for tests -------------------------------------------------------------

const Grid& TEST_Grid();
Cursor TEST_Cursor();

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_SCREEN_SCREEN_H_
