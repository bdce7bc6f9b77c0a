// The progress drawn with cairo: A4, one pupil a chart, three charts a
// page; each operation a line of its fluent facts (0 to 169) at the end of
// each week, marked with its sign at every point so that a page printed in
// black and white still reads.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "history/fluency.h"
#include "services/platform/owned_file.h"
#include "services/printer/cairo_loader.h"
#include "teacher/facts_page.h"
#include "teacher/summary.h"

namespace numbrook {
namespace {

constexpr double kChartPageWidth = 595.276;  // A4 in points
constexpr double kChartPageHeight = 841.89;
constexpr double kChartMargin = 48;
constexpr double kChartHeight = 190;
constexpr double kChartGap = 60;
constexpr int kChartsPerPage = 3;

struct Colour {
  double r, g, b;
};
constexpr Colour kLines[4] = {
    {0.12, 0.47, 0.71}, {0.85, 0.37, 0.01}, {0.17, 0.63, 0.17}, {0.58, 0.40, 0.74}};

void Say(const CairoApi& c, cairo_t* cr, double x, double y, const std::string& text) {
  c.move_to(cr, x, y);
  c.show_text(cr, text.c_str());
}

void Centred(const CairoApi& c, cairo_t* cr, double x, double y, const std::string& text) {
  cairo_text_extents_t e;
  c.text_extents(cr, text.c_str(), &e);
  Say(c, cr, x - e.width / 2 - e.x_bearing, y - e.height / 2 - e.y_bearing, text);
}

// One pupil's chart with its top left corner at (left, top).
void DrawChart(const CairoApi& c, cairo_t* cr, const Progress& progress, const PupilProgress& p,
               double left, double top) {
  const double width = kChartPageWidth - 2 * kChartMargin - 30;
  const double x0 = left + 30;
  const double y0 = top + 22;  // the line of 169
  const double plot = kChartHeight - 40;
  c.set_source_rgb(cr, 0, 0, 0);
  c.set_font_size(cr, 12);
  Say(c, cr, left, top + 8, p.login + (p.last == 0 ? ": never practised" : ""));
  c.set_font_size(cr, 7);
  c.set_line_width(cr, 0.5);
  for (int n = 0; n <= kFactSide * kFactSide; n += n == 120 ? 49 : 40) {
    const double y = y0 + plot - plot * n / (kFactSide * kFactSide);
    c.set_source_rgb(cr, 0.8, 0.8, 0.8);
    c.move_to(cr, x0, y);
    c.line_to(cr, x0 + width, y);
    c.stroke(cr);
    c.set_source_rgb(cr, 0, 0, 0);
    Centred(c, cr, x0 - 12, y, std::to_string(n));
  }
  const int weeks = progress.weeks;
  auto x_of = [&](int k) { return x0 + (weeks == 1 ? width / 2 : width * (k - 1) / (weeks - 1)); };
  auto y_of = [&](int n) { return y0 + plot - plot * n / (kFactSide * kFactSide); };
  for (int k = 1; k <= weeks; ++k) {
    const std::string day =
        LocalDate(progress.now - static_cast<std::int64_t>(weeks - k) * kWeekSeconds - 1);
    Centred(c, cr, x_of(k), y0 + plot + 10, day.substr(5));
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
      Centred(c, cr, x_of(k) + (op - 1.5) * 7, y_of(n) - 6, std::string(1, kOperations[op]));
    }
    const std::size_t now = static_cast<std::size_t>(weeks);
    Say(c, cr, x0 + op * width / 4, y0 + plot + 26,
        std::string(OperationName(op)) + " (" + kOperations[op] +
            "): " + std::to_string(p.fluent[now][static_cast<std::size_t>(op)]) + " of 169");
  }
}

PrintStatus DrawCharts(const CairoApi& c, const Progress& progress, int fd) {
  CairoFdSink out{fd};
  cairo_surface_t* surface =
      c.pdf_surface_create_for_stream(WriteCairoToFd, &out, kChartPageWidth, kChartPageHeight);
  c.pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Progress");
  c.pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "numbrook");
  cairo_t* cr = c.create(surface);
  c.select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  const std::size_t count = progress.pupils.size();
  for (std::size_t i = 0; i < count || i == 0; ++i) {
    const int slot = static_cast<int>(i % kChartsPerPage);
    if (slot == 0) {
      c.set_source_rgb(cr, 0, 0, 0);
      c.set_font_size(cr, 16);
      Say(c, cr, kChartMargin, kChartMargin + 10, "Progress of " + progress.scope);
      c.set_font_size(cr, 8);
      Say(c, cr, kChartMargin, kChartMargin + 26,
          "Fluent facts of each operation (of 169) at the end of each week to " +
              LocalDate(progress.now - 1) + ";");
      Say(c, cr, kChartMargin, kChartMargin + 37,
          "fluent: right at the first try within 3 s, in 2 of the last 3 showings.");
    }
    if (i < count) {
      DrawChart(c, cr, progress, progress.pupils[i], kChartMargin,
                kChartMargin + 60 + slot * (kChartHeight + kChartGap));
    }
    if (slot == kChartsPerPage - 1 || i + 1 >= count) c.show_page(cr);
  }
  cairo_status_t drawn = c.status(cr);
  c.destroy(cr);
  c.surface_finish(surface);
  cairo_status_t finished = c.surface_status(surface);
  c.surface_destroy(surface);
  if (out.error != 0) return PrintFailure(out.error, std::strerror(out.error));
  if (drawn != CAIRO_STATUS_SUCCESS) return PrintFailure(EIO, c.status_to_string(drawn));
  if (finished != CAIRO_STATUS_SUCCESS) return PrintFailure(EIO, c.status_to_string(finished));
  return {};
}

}  // namespace

PrintStatus WriteWeeksPdf(const Progress& progress, std::string_view path,
                          std::string* written_path) {
  written_path->clear();
  std::string missing;
  const CairoApi* cairo = LoadCairo(kCairoLibrary, &missing);
  if (cairo == nullptr) return PrintFailure(ELIBACC, missing);
  constexpr int kMaxAttempts = 100000;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const std::string name = NumberedPath(path, attempt);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          NewFileMode(name));
    if (fd < 0) {
      if (errno == EEXIST) continue;
      const int error = errno;
      return PrintFailure(error, name + ": " + std::strerror(error));
    }
    PrintStatus status = DrawCharts(*cairo, progress, fd);
    if (::close(fd) != 0 && status.ok()) status = PrintFailure(errno, std::strerror(errno));
    if (!status.ok()) {
      ::unlink(name.c_str());
      status.text = name + ": " + status.text;
      return status;
    }
    *written_path = name;
    return {};
  }
  return PrintFailure(EEXIST, std::string(path) + ": no free file name");
}

}  // namespace numbrook
