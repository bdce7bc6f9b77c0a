// The progress drawn with cairo: A4, one pupil a chart, three charts a
// page; each operation a line of its fluent facts (0 to 169) at the end of
// each week, marked with its sign at every point so that a page printed in
// black and white still reads.
#include <string>

#include "history/fluency.h"
#include "services/printer/cairo_loader.h"
#include "teacher/facts_page.h"
#include "teacher/pdf_drawing.h"
#include "teacher/summary.h"

namespace numbrook {
namespace {

constexpr double kChartHeight = 190;
constexpr double kChartGap = 60;
constexpr int kChartsPerPage = 3;

struct Colour {
  double r, g, b;
};
constexpr Colour kLines[4] = {
    {0.12, 0.47, 0.71}, {0.85, 0.37, 0.01}, {0.17, 0.63, 0.17}, {0.58, 0.40, 0.74}};

// One pupil's chart with its top left corner at (left, top).
void DrawChart(const CairoApi& c, cairo_t* cr, const Progress& progress, const PupilProgress& p,
               double left, double top) {
  const double width = kPdfPageWidth - 2 * kPdfMargin - 30;
  const double x0 = left + 30;
  const double y0 = top + 22;  // the line of 169
  const double plot = kChartHeight - 40;
  c.set_source_rgb(cr, 0, 0, 0);
  c.set_font_size(cr, 12);
  PdfText(c, cr, left, top + 8, p.login + (p.last == 0 ? ": never practised" : ""));
  c.set_font_size(cr, 7);
  c.set_line_width(cr, 0.5);
  for (int n = 0; n <= kFactSide * kFactSide; n += n == 120 ? 49 : 40) {
    const double y = y0 + plot - plot * n / (kFactSide * kFactSide);
    c.set_source_rgb(cr, 0.8, 0.8, 0.8);
    c.move_to(cr, x0, y);
    c.line_to(cr, x0 + width, y);
    c.stroke(cr);
    c.set_source_rgb(cr, 0, 0, 0);
    PdfCentredText(c, cr, x0 - 12, y, std::to_string(n));
  }
  const int weeks = progress.weeks;
  auto x_of = [&](int k) { return x0 + (weeks == 1 ? width / 2 : width * (k - 1) / (weeks - 1)); };
  auto y_of = [&](int n) { return y0 + plot - plot * n / (kFactSide * kFactSide); };
  for (int k = 1; k <= weeks; ++k) {
    const std::string day =
        LocalDate(progress.now - static_cast<std::int64_t>(weeks - k) * kWeekSeconds - 1);
    PdfCentredText(c, cr, x_of(k), y0 + plot + 10, day.substr(5));
  }
  for (int op = 0; op < 4; ++op) {
    const Colour& colour = kLines[op];
    c.set_source_rgb(cr, colour.r, colour.g, colour.b);
    c.set_line_width(cr, 1.5);
    for (int k = 1; k <= weeks; ++k) {
      const int n = p.fluent[static_cast<std::size_t>(k)][static_cast<std::size_t>(op)];
      if (k == 1) {
        c.move_to(cr, x_of(k), y_of(n));
      } else {
        c.line_to(cr, x_of(k), y_of(n));
      }
    }
    c.stroke(cr);
    c.set_font_size(cr, 8);
    for (int k = 1; k <= weeks; ++k) {
      const int n = p.fluent[static_cast<std::size_t>(k)][static_cast<std::size_t>(op)];
      // Side by side where the lines meet.
      PdfCentredText(c, cr, x_of(k) + (op - 1.5) * 7, y_of(n) - 6, std::string(1, kOperations[op]));
    }
    const std::size_t now = static_cast<std::size_t>(weeks);
    PdfText(c, cr, x0 + op * width / 4, y0 + plot + 26,
            std::string(OperationName(op)) + " (" + kOperations[op] +
                "): " + std::to_string(p.fluent[now][static_cast<std::size_t>(op)]) + " of 169");
  }
}

// Three charts a page, each page headed with what they show.
void DrawPages(const CairoApi& c, cairo_t* cr, const Progress& progress) {
  const std::size_t count = progress.pupils.size();
  for (std::size_t i = 0; i < count || i == 0; ++i) {
    const int slot = static_cast<int>(i % kChartsPerPage);
    if (slot == 0) {
      c.set_source_rgb(cr, 0, 0, 0);
      c.set_font_size(cr, 16);
      PdfText(c, cr, kPdfMargin, kPdfMargin + 10, "Progress of " + progress.scope);
      c.set_font_size(cr, 8);
      PdfText(c, cr, kPdfMargin, kPdfMargin + 26,
              "Fluent facts of each operation (of 169) at the end of each week to " +
                  LocalDate(progress.now - 1) + ";");
      PdfText(c, cr, kPdfMargin, kPdfMargin + 37,
              "fluent: right at the first try within 3 s, in 2 of the last 3 showings.");
    }
    if (i < count) {
      DrawChart(c, cr, progress, progress.pupils[i], kPdfMargin,
                kPdfMargin + 60 + slot * (kChartHeight + kChartGap));
    }
    if (slot == kChartsPerPage - 1 || i + 1 >= count) c.show_page(cr);
  }
}

}  // namespace

PrintStatus WriteWeeksPdf(const Progress& progress, std::string_view path,
                          std::string* written_path) {
  return WritePdf(
      path, "Progress", [&progress](const CairoApi& c, cairo_t* cr) { DrawPages(c, cr, progress); },
      written_path);
}

}  // namespace numbrook
