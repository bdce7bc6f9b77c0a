// Text from outside (an option's value, a pupil's name from a history file,
// a file's name) made safe to show on a terminal or in an error line.
#ifndef NUMBROOK_VALUES_PRINTABLE_H_
#define NUMBROOK_VALUES_PRINTABLE_H_

#include <string>
#include <string_view>

namespace numbrook {

// `text` safe to echo on a terminal: control bytes (C0, DEL, C1 in UTF-8)
// and bytes that are not UTF-8 become \xHH, so a value typed with an Esc in
// it cannot drive the terminal through an error line or a table.
std::string Printable(std::string_view text);

}  // namespace numbrook

#endif  // NUMBROOK_VALUES_PRINTABLE_H_
