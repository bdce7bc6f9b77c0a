// A line printer on paper, emulated into PDF.
//
// LayOutPrint reads a printer byte stream the way a line printer moves its
// paper: CR returns to column 1, LF goes down a line, FF ejects the page;
// every other byte below 0x20 (and 0x7F) moves nothing and prints nothing;
// the rest are code page 437 characters printed at the head's position,
// which then moves one column right. Characters printed over each other
// after a CR without LF overprint, as on paper. The paper is 66 lines of 80
// columns: characters past column 80 fall off the edge, and a LF past the
// last line runs onto the next sheet as continuous forms do. A sheet
// ejected with nothing on it is a blank page, except after the last form
// feed: a trailing FF (and any CR or LF after it) leaves no empty page.
//
// WritePdf draws the sheets onto A4 pages, 6 lines to the inch and 80
// columns of DejaVu Sans Mono, the box characters as their Unicode glyphs.
//
// File naming, so that no report overwrites another: a PATH holding "%d"
// has its first "%d" replaced by the lowest number from 1 up that names no
// existing file (report-%d.pdf gives report-1.pdf, report-2.pdf, ...); a
// PATH without it is used as it stands when free, and otherwise gets
// "-1", "-2", ... before its extension (report.pdf, report-1.pdf,
// report-2.pdf; notes gives notes, notes-1). The file is created
// exclusively, so two programs printing at once still get a file each. A
// stream that prints no visible character (the lone CR that returns the
// carriage before a report) makes no file at all.
#ifndef NUMBROOK_SERVICES_PRINTER_PDF_H_
#define NUMBROOK_SERVICES_PRINTER_PDF_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/printer/printer.h"

namespace numbrook {

// The cairo the PDF printer draws with.
inline constexpr std::string_view kCairoLibrary = "libcairo.so.2";

inline constexpr int kPaperLines = 66;
inline constexpr int kPaperColumns = 80;

// Characters printed side by side on one line, blanks at either end left
// out: `column` and `line` count from 0 (line 0 is the line the paper
// stands at after a form feed), `text` is UTF-8.
struct PrintedRun {
  int line;
  int column;
  std::string text;
  friend bool operator==(const PrintedRun&, const PrintedRun&) = default;
};

struct PrintedSheet {
  std::vector<PrintedRun> runs;
};

std::vector<PrintedSheet> LayOutPrint(std::string_view bytes);

// The name tried at `attempt` (from 0) for `path`, by the rule above:
// report-%d.pdf gives report-1.pdf at 0; report.pdf gives report.pdf at 0
// and report-1.pdf at 1.
std::string NumberedPath(std::string_view path, int attempt);

// Renders `bytes` into the first free file named after `path`, drawing with
// `cairo_library` (cairo_loader.h). On success *written_path is the file's
// name, or empty when the stream printed nothing and no file was made. A
// failure's text is the cause, then the file's name.
PrintStatus WritePdf(std::string_view bytes, std::string_view path, std::string* written_path,
                     std::string_view cairo_library = kCairoLibrary);

// Whether `bytes` print any visible character.
bool PrintsInk(std::string_view bytes);

// Renders `bytes` into the open descriptor `fd` the same way, written from
// where it stands; nothing is written when the stream prints nothing. A
// failure's text is the cause.
PrintStatus DrawPdf(std::string_view bytes, int fd, std::string_view cairo_library = kCairoLibrary);

// The pdf:PATH printer (printer.h) drawing with `cairo_library`; MakePrinter
// gives it kCairoLibrary.
std::unique_ptr<Printer> MakePdfPrinter(std::string_view path, std::string_view cairo_library);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PRINTER_PDF_H_
