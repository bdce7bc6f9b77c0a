// CHOOSER: the request screen, where a run is chosen and started.
//
// The pupil types a name and chooses the type of problems, the series,
// whether a report is printed and how many problems, and confirms the time
// and date (which become the program's time and date). Completing the last
// field runs the drill, prints the report and empties the answer log. The
// choices stay in the global variables for the next visit.
#ifndef NUMBROOK_REQUEST_CHOOSER_H_
#define NUMBROOK_REQUEST_CHOOSER_H_

namespace numbrook {

void CHOOSER();

}  // namespace numbrook

#endif  // NUMBROOK_REQUEST_CHOOSER_H_
