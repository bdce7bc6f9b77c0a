// Boxes: the stop box, the choice box for a device error, and the fatal
// stop.
//
// Both boxes open in the middle of the screen in white on red, over
// whatever is there, and give it back exactly when they close; F1 shows the
// screen's help topic while they wait. They read keys themselves and never
// touch the entry state of the window beneath. A stop, from the stop box
// or FatalStop, runs the program's ending steps (services/platform/
// ending.h: the log closed, the run kept) while the screen still works,
// restores the terminal before anything is printed and then ends the
// program with the status it is given.
#ifndef NUMBROOK_SERVICES_SCREEN_BOXES_H_
#define NUMBROOK_SERVICES_SCREEN_BOXES_H_

#include <span>
#include <string_view>

#include "services/platform/device_question.h"

namespace numbrook {

// Shows the message (at most 46 characters of it, between apostrophes) and
// "Press Esc to quit program, Enter to continue"; Esc (or Ctrl-Esc) ends
// the program with the given exit status (the terminal restored first),
// Enter gives back the screen beneath and returns. Other keys are ignored.
void StopBox(std::string_view message, int exit_status);

// A device error put to the user: the message and a row of choices (such
// as "Retry", "Abort"); returns the index of the one taken. Left, Right,
// Tab and Shift-Tab move (wrapping), a letter moves to the choice starting
// with it, Enter takes; Esc (and Ctrl-Esc, which is all a terminal that
// hung up still gives) takes the last choice.
int ChoiceBox(std::string_view message, std::span<const std::string_view> choices);

// A failing device's question (device_question.h) in a choice box: the
// first `offered` of Retry, Abort, Fail and Ignore; what a DeviceHooks::ask
// of the program's does.
DeviceChoice AskAboutDevice(std::string_view message, int offered);

// Ends the program: the terminal is restored first, then the message goes
// to standard error and the program exits with `exit_status`.
[[noreturn]] void FatalStop(std::string_view message, int exit_status);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_SCREEN_BOXES_H_
