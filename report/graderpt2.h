// GRADERPT2: the printed performance report of the run just finished.
//
// Prints nothing at all when no report was asked for. Otherwise one CR,
// then pages of a header (title, time, date, name line, grade, what was
// practised), one line per logged answer in attempt order with the correct
// answer beside each wrong one, and a footer (totals, seconds per right
// answer, page number). Ctrl-Esc during printing ends the report after the
// current line. The log's contents and current record are left as found.
//
// Returns true when the report went out, or the pupil gave up what did not
// (fail or ignore in the failing-printer box, Ctrl-Esc), or none was asked
// for; false when a printer failure found no one to ask. The answers of
// the run may be let go only after true.
#ifndef NUMBROOK_REPORT_GRADERPT2_H_
#define NUMBROOK_REPORT_GRADERPT2_H_

namespace numbrook {

bool GRADERPT2();

}  // namespace numbrook

#endif  // NUMBROOK_REPORT_GRADERPT2_H_
