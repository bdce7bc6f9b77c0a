// A pupil's page drawn with cairo: one A4 page, large type at the top for
// a parent, the weeks as bars, the four grids two by two, what to practise
// next and what the letters mean.
#include <algorithm>

#include "teacher/pdf_drawing.h"
#include "teacher/pupil_page.h"
#include "values/printable.h"

namespace numbrook {
namespace {

// Sets both the size of the grids and the distance between their rows in DrawPage.
constexpr double kPupilCell = 12.5;
constexpr double kBarsHeight = 56;
constexpr double kBarWidth = 34;
// Leaves 20 between bars; the 8 weeks a page can hold span 7 * 54 + 34 = 412.
constexpr double kBarStep = 54;

void DrawWeeks(const CairoApi& c, cairo_t* cr, const PupilPage& page, double top) {
  c.set_source_rgb(cr, 0, 0, 0);
  c.set_font_size(cr, 11);
  PdfText(c, cr, kPdfMargin, top, "Facts known by heart at the end of each week");
  // Starts at 1 so that the division below holds when no week has a fluent fact.
  int most = 1;
  for (const PupilPage::Week& week : page.weeks) most = std::max(most, week.fluent);
  // The foot of the bars. y grows downwards in cairo, so a bar starts at base - height and its
  // date goes below at base + 9.
  const double base = top + 18 + kBarsHeight;
  for (std::size_t i = 0; i < page.weeks.size(); ++i) {
    const PupilPage::Week& week = page.weeks[i];
    const double x = kPdfMargin + static_cast<double>(i) * kBarStep;
    // Scaled to the best week shown, which fills the whole height: with 120 as the most, 30 facts
    // give 56 * 30 / 120 = 14.
    const double height = kBarsHeight * week.fluent / most;
    const Rgb green = RgbOf(Fluency::kFluent);
    c.set_source_rgb(cr, green.r, green.g, green.b);
    // A week with 0 still gets a thin line, so its place in the row can be seen.
    c.rectangle(cr, x, base - height, kBarWidth, std::max(height, 0.75));
    c.fill(cr);
    // The colour stays set in `cr`, so without this the number and the date would be green too.
    c.set_source_rgb(cr, 0, 0, 0);
    c.set_font_size(cr, 9);
    PdfCentredText(c, cr, x + kBarWidth / 2, base - height - 7, std::to_string(week.fluent));
    c.set_font_size(cr, 8);
    PdfCentredText(c, cr, x + kBarWidth / 2, base + 9, week.monday);
  }
  c.set_font_size(cr, 7.5);
  PdfText(c, cr, kPdfMargin, base + 24,
          "Each bar: the week from that Monday, of all four operations.");
}

// `text` in lines of at most `width` characters, broken at blanks.
std::vector<std::string> WrappedWords(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The 1 is the blank before the word: 77 + 1 + 2 fills a width of 80 exactly and stays on the
    // line. A word longer than the width gets a line of its own, uncut. Lengths are in bytes, and
    // a fact such as "7 x 8" may be split at its blanks.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void DrawPage(const CairoApi& c, cairo_t* cr, const PupilPage& page) {
  c.set_source_rgb(cr, 0, 0, 0);
  c.set_font_size(cr, 22);
  PdfText(c, cr, kPdfMargin, kPdfMargin + 14, Printable(page.name));
  c.set_font_size(cr, 11);
  PdfText(c, cr, kPdfMargin, kPdfMargin + 34, "From " + page.from + " to " + page.to);
  PdfText(c, cr, kPdfMargin, kPdfMargin + 50,
          std::to_string(page.runs) + (page.runs == 1 ? " run, " : " runs, ") +
              PractisedText(page.hundredths) + " of practice");
  DrawWeeks(c, cr, page, kPdfMargin + 76);

  // Fixed, and so tied to DrawWeeks: its last line lies at 76 + 18 + 56 + 24 = 174 below the
  // margin. Taller bars need a larger number here.
  double y = kPdfMargin + 200;
  c.set_font_size(cr, 12);
  for (const std::string& line : WrappedWords(PractiseNextLine(page), 80)) {
    PdfText(c, cr, kPdfMargin, y, line);
    y += 15;
  }
  const double column = (kPdfPageWidth - 2 * kPdfMargin) / 2;
  const double block = kPupilCell * (kFactSide + 1) + 40;
  // Follows the wrapped text, so each further line of it moves the grids and the legend down by
  // 15.
  const double top = y + 16;
  // Operations 0 and 1 share the upper row, 2 and 3 the lower; operation 3 gets column 1, row 1.
  for (int operation = 0; operation < 4; ++operation) {
    // Two grids to a row: a whole row index by design.
    const double row = operation / 2;  // NOLINT(bugprone-integer-division)
    DrawFactsGrid(c, cr, page.facts, operation,
                  {kPdfMargin + (operation % 2) * column, top + row * block, kPupilCell});
  }
  y = top + 2 * block + 4;
  c.set_font_size(cr, 8);
  for (const std::string& line : LegendLines(page.facts)) {
    PdfText(c, cr, kPdfMargin, y, line);
    y += 10.5;
  }
  // Ends the page, so whatever belongs on it must be drawn before this.
  c.show_page(cr);
}

}  // namespace

PrintStatus WritePupilPdf(const PupilPage& page, std::string_view path, std::string* written_path) {
  // The drawing function holds `page` by reference and may run only while the caller's page
  // exists.
  return WritePdf(
      path, "Practice", [&](const CairoApi& c, cairo_t* cr) { DrawPage(c, cr, page); },
      written_path);
}

}  // namespace numbrook
