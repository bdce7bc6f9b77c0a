// Pictures: how a field or display element shows its variable, and how the
// text typed into a field is read back.
//
//   numeric n    the number right-aligned in n cells, no leading zeros,
//                zero as "0" (or all blanks when blank_when_zero); a number
//                too wide for its cells shows as n asterisks. Typed text is
//                read by the value rules (digits, a sign, a point).
//   text n       the variable's text, left-aligned, padded or cut to n.
//   hh:mm        a clock reading r shows as the time of r - 1; typed
//   hh:mm:ss     hours 00-99 and minutes (seconds) 00-59 store
//                h*360000 + m*6000 (+ s*100) + 1. Hours from 24 are stored
//                as typed so that the procedure's range check can refuse
//                them; minutes or seconds past 59 are refused here.
//   mm/dd/yy     a day number shows its month, day and the last two digits
//                of its year; a typed year 80-99 means 19yy, 00-79 20yy.
//                A date that is not on the calendar is refused.
//
// A time or date of 0 (and a reading below 1) shows as its separators
// alone; such an all-blank text stores 0. A text with some places blank is
// refused. Nothing here touches the screen.
#ifndef NUMBROOK_SERVICES_SCREEN_PICTURE_H_
#define NUMBROOK_SERVICES_SCREEN_PICTURE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "services/screen/screen_desc.h"

namespace numbrook {

// Cells the picture takes: 5 for hh:mm, 8 for hh:mm:ss and mm/dd/yy,
// else its width.
int PictureWidth(const Picture& picture);

// The picture's fixed layout for times and dates ("99:99", "99/99/99"), with
// '9' at every digit place; empty for the other kinds.
std::string_view PictureTemplate(const Picture& picture);

// True when cell `index` of the picture takes a typed digit (always true for
// numeric and text pictures).
bool IsPlace(const Picture& picture, int index);

// ---- showing -----------------------------------------------------------------

// The variable as the picture shows it, exactly PictureWidth cells.
std::string PictureText(const Picture& picture, const Variable& variable);

// ---- reading -----------------------------------------------------------------

// Stores a field's text into its variable by the picture (left_justify
// drops the text's leading blanks first). False, and the variable untouched,
// when the picture refuses the text.
bool StorePicture(const Picture& picture, std::string_view text, bool left_justify,
                  Variable& variable);

// True when the text is blank, or a number (time, date) picture reads it
// as 0: what a required field refuses.
bool IsBlankOrZero(const Picture& picture, std::string_view text);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_SCREEN_PICTURE_H_
