// NUMBROOK and NBKMENU: the top of the program.
//
// NUMBROOK prepares the screen, names the help file, opens the answer log
// and hands over to the main menu; when the menu returns the program ends.
// NBKMENU shows the main menu: "Request and Do Math Problems" opens the
// request screen, "Quit" (or Esc, or Ctrl-Esc) returns.
#ifndef NUMBROOK_MENU_NUMBROOK_H_
#define NUMBROOK_MENU_NUMBROOK_H_

#include <string>

namespace numbrook {

void NUMBROOK();
void NBKMENU();

// The help file NUMBROOK names; main sets it from --help-file, NUMBROOK_HLP
// or the place the program was installed.
extern std::string HELP_FILE_PATH;

}  // namespace numbrook

#endif  // NUMBROOK_MENU_NUMBROOK_H_
