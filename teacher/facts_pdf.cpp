// The facts pages drawn with cairo: A4, one page each, the four grids two
// by two, every fact a coloured square with its letter on it (a page
// printed in black and white still reads).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/platform/owned_file.h"
#include "services/printer/cairo_loader.h"
#include "services/printer/pdf.h"
#include "teacher/facts_page.h"

namespace numbrook {
namespace {

constexpr double kPageWidth = 595.276;  // A4 in points
constexpr double kPageHeight = 841.89;
constexpr double kCell = 17;
constexpr double kMargin = 48;

struct Rgb {
  double r, g, b;
};

Rgb RgbOf(Fluency state) {
  switch (state) {
    case Fluency::kFluent:
      return {0.30, 0.69, 0.31};
    case Fluency::kSlow:
      return {1.00, 0.76, 0.03};
    case Fluency::kWrong:
      return {0.90, 0.22, 0.21};
    case Fluency::kUnseen:
      break;
  }
  return {0.88, 0.88, 0.88};
}

void Text(const CairoApi& c, cairo_t* cr, double x, double y, const std::string& text) {
  c.move_to(cr, x, y);
  c.show_text(cr, text.c_str());
}

// Centred on (x, y) as the middle of the text's box.
void CentredText(const CairoApi& c, cairo_t* cr, double x, double y, const std::string& text) {
  cairo_text_extents_t e;
  c.text_extents(cr, text.c_str(), &e);
  Text(c, cr, x - e.width / 2 - e.x_bearing, y - e.height / 2 - e.y_bearing, text);
}

void DrawGrid(const CairoApi& c, cairo_t* cr, const StateGrid& grid, int operation, double left,
              double top) {
  c.set_source_rgb(cr, 0, 0, 0);
  c.set_font_size(cr, 11);
  Text(c, cr, left, top,
       std::string(OperationName(operation)) + " (" + kOperations[operation] + ")");
  const double x0 = left + kCell;
  const double y0 = top + 8 + kCell;
  c.set_font_size(cr, 7);
  for (int i = 0; i < kFactSide; ++i) {
    CentredText(c, cr, x0 + i * kCell + kCell / 2, y0 - kCell / 2, std::to_string(i));
    CentredText(c, cr, x0 - kCell / 2, y0 + i * kCell + kCell / 2, std::to_string(i));
  }
  c.set_font_size(cr, 8);
  for (int a = 0; a < kFactSide; ++a) {
    for (int b = 0; b < kFactSide; ++b) {
      const Rgb rgb = RgbOf(grid[a][b]);
      c.set_source_rgb(cr, rgb.r, rgb.g, rgb.b);
      c.rectangle(cr, x0 + b * kCell + 0.75, y0 + a * kCell + 0.75, kCell - 1.5, kCell - 1.5);
      c.fill(cr);
      c.set_source_rgb(cr, 0, 0, 0);
      CentredText(c, cr, x0 + b * kCell + kCell / 2, y0 + a * kCell + kCell / 2,
                  std::string(1, FluencyLetter(grid[a][b])));
    }
  }
  c.set_font_size(cr, 7.5);
  Text(c, cr, left, y0 + kFactSide * kCell + 12, CountsLine(grid));
}

PrintStatus Draw(const CairoApi& c, const std::vector<FactsPage>& pages, int fd) {
  CairoFdSink out{fd};
  cairo_surface_t* surface =
      c.pdf_surface_create_for_stream(WriteCairoToFd, &out, kPageWidth, kPageHeight);
  c.pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Facts");
  c.pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "numbrook");
  cairo_t* cr = c.create(surface);
  c.select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  const double column = (kPageWidth - 2 * kMargin) / 2;
  const double block = kCell * (kFactSide + 1) + 60;
  for (const FactsPage& page : pages) {
    c.set_source_rgb(cr, 0, 0, 0);
    c.set_font_size(cr, 16);
    Text(c, cr, kMargin, kMargin + 10, "Facts of " + page.title);
    c.set_font_size(cr, 8);
    Text(c, cr, kMargin, kMargin + 26,
         "F fluent: right at the first try within 3 s, in 2 of the last 3 showings;");
    Text(c, cr, kMargin, kMargin + 37,
         "S slow: right, but slower; W wrong at the latest showing; . not yet seen.");
    Text(c, cr, kMargin, kMargin + 48, "Rows: the first number; columns: the second.");
    for (int operation = 0; operation < 4; ++operation) {
      DrawGrid(c, cr, page.grids[operation], operation, kMargin + (operation % 2) * column,
               // Two grids to a row: a whole row index by design.
               kMargin + 78 + (operation / 2) * block);  // NOLINT(bugprone-integer-division)
    }
    c.show_page(cr);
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

PrintStatus WriteFactsPdf(const std::vector<FactsPage>& pages, std::string_view path,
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
    PrintStatus status = Draw(*cairo, pages, fd);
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
