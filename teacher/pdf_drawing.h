// What the teacher's PDF pages share: the A4 page, its text and the fact
// grids drawn with cairo (opened at the first PDF, cairo_loader.h), and
// the file they are written to by the pdf: printer's naming rule.
#ifndef NUMBROOK_TEACHER_PDF_DRAWING_H_
#define NUMBROOK_TEACHER_PDF_DRAWING_H_

#include <cairo.h>

#include <functional>
#include <string>
#include <string_view>

#include "services/printer/cairo_loader.h"
#include "services/printer/printer.h"
#include "teacher/facts_page.h"

namespace numbrook {

inline constexpr double kPdfPageWidth = 595.276;  // A4 in points
inline constexpr double kPdfPageHeight = 841.89;
inline constexpr double kPdfMargin = 48;

struct Rgb {
  double r, g, b;
};
Rgb RgbOf(Fluency state);

// Text from (x, y) on its baseline.
void PdfText(const CairoApi& c, cairo_t* cr, double x, double y, const std::string& text);
// Centred on (x, y) as the middle of the text's box.
void PdfCentredText(const CairoApi& c, cairo_t* cr, double x, double y, const std::string& text);

// Where a grid goes: its top left, and the side of its squares in points.
struct GridPlace {
  double left, top, cell;
};

// One operation's grid of the page: its name, the numbers, the coloured
// squares with their letters (a pupil's) or tallies (a class's), and its
// counts line below. Its height is cell * 14 + 20.
void DrawFactsGrid(const CairoApi& c, cairo_t* cr, const FactsPage& page, int operation,
                   const GridPlace& place);

// Draws `draw` into the first free PDF named after `path`, A4 in DejaVu
// Sans; `draw` ends each of its pages with show_page. *written_path is the
// file made; a file that failed is removed.
PrintStatus WritePdf(std::string_view path, const char* title,
                     const std::function<void(const CairoApi&, cairo_t*)>& draw,
                     std::string* written_path);

}  // namespace numbrook

#endif  // NUMBROOK_TEACHER_PDF_DRAWING_H_
