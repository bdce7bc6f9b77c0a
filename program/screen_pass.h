// The pass every screen procedure makes through its screen.
//
// Ctrl-Esc and Ctrl-Enter are alerted, then Accept runs. Ctrl-Esc means the
// procedure leaves at once. Ctrl-Enter takes the whole screen: the values
// shown go back into their variables, the field just ended is selected again
// and select all completes it and the fields after it on the next passes.
// Otherwise the procedure acts on the completed field.
#ifndef NUMBROOK_PROGRAM_SCREEN_PASS_H_
#define NUMBROOK_PROGRAM_SCREEN_PASS_H_

#include "services/cells/keys.h"
#include "services/screen/screen.h"

namespace numbrook {

enum class Pass { kLeave, kAgain, kCompleted };

inline Pass AcceptPass() {
  AlertKeys();
  AlertKey(keys::kCtrlEsc);
  AlertKey(keys::kCtrlEnter);
  Accept();
  if (LastKey() == keys::kCtrlEsc) return Pass::kLeave;
  if (LastKey() == keys::kCtrlEnter) {
    UpdateVariables();
    SelectCompletedField(0);
    SelectAll();
    return Pass::kAgain;
  }
  return Pass::kCompleted;
}

}  // namespace numbrook

#endif  // NUMBROOK_PROGRAM_SCREEN_PASS_H_
