// The facts pages drawn with cairo: A4, one page each, the four grids two
// by two, every fact a coloured square with its letter (a pupil's) or its
// tally (the class's) on it, so a page printed in black and white still
// reads; the class's page ends with its weakest facts.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/platform/owned_file.h"
#include "services/printer/pdf.h"
#include "teacher/facts_page.h"
#include "teacher/pdf_drawing.h"

namespace numbrook {
namespace {

constexpr double kCell = 16;

}  // namespace

// Unseen facts get a light grey here, where the terminal leaves them uncoloured, so every fact has
// a visible square.
Rgb RgbOf(Fluency state) {
  switch (state) {
    case Fluency::kFluent:
      return {0.30, 0.69, 0.31};
    case Fluency::kNew:
      return {0.55, 0.80, 0.95};
    case Fluency::kSlow:
      return {1.00, 0.76, 0.03};
    case Fluency::kWrong:
      return {0.90, 0.22, 0.21};
    case Fluency::kUnseen:
      break;
  }
  return {0.88, 0.88, 0.88};
}

void PdfText(const CairoApi& c, cairo_t* cr, double x, double y, const std::string& text) {
  c.move_to(cr, x, y);
  c.show_text(cr, text.c_str());
}

// Extents are measured from the text's origin, so the bearings are taken off too: a box 6 wide
// with a bearing of 1 starts at x - 4, and its ink runs from x - 3 to x + 3. The font size must be
// set beforehand, as the measure depends on it.
void PdfCentredText(const CairoApi& c, cairo_t* cr, double x, double y, const std::string& text) {
  cairo_text_extents_t e;
  c.text_extents(cr, text.c_str(), &e);
  PdfText(c, cr, x - e.width / 2 - e.x_bearing, y - e.height / 2 - e.y_bearing, text);
}

namespace {

// The squares, `squares` the top left of the first.
void DrawCells(const CairoApi& c, cairo_t* cr, const FactsPage& page, int operation,
               const GridPlace& squares) {
  const double x0 = squares.left;
  const double y0 = squares.top;
  const double cell = squares.cell;
  const StateGrid& grid = page.grids[operation];
  const bool paired = PairedGrid(page, operation);
  for (int a = 0; a < kFactSide; ++a) {
    for (int b = paired ? a : 0; b < kFactSide; ++b) {
      const Rgb rgb = RgbOf(grid[a][b]);
      c.set_source_rgb(cr, rgb.r, rgb.g, rgb.b);
      // Inset by 0.75 on each side, which leaves 1.5 points between neighbours: a cell of 16 has a
      // square of 14.5.
      c.rectangle(cr, x0 + b * cell + 0.75, y0 + a * cell + 0.75, cell - 1.5, cell - 1.5);
      c.fill(cr);
      // The source colour stays set, so without this the text would vanish into its square.
      c.set_source_rgb(cr, 0, 0, 0);
      const std::string text = page.tallies.empty() ? std::string(1, FluencyLetter(grid[a][b]))
                                                    : TallyCell(page.tallies[operation][a][b]);
      PdfCentredText(c, cr, x0 + b * cell + cell / 2, y0 + a * cell + cell / 2, text);
    }
  }
}

}  // namespace

// `place.top` is the baseline of the name, so its letters rise above it. The squares start one
// cell to the right, for the row numbers, and 8 points and one cell down, for the column numbers.
void DrawFactsGrid(const CairoApi& c, cairo_t* cr, const FactsPage& page, int operation,
                   const GridPlace& place) {
  const double cell = place.cell;
  c.set_source_rgb(cr, 0, 0, 0);
  c.set_font_size(cr, 11);
  PdfText(c, cr, place.left, place.top,
          std::string(OperationName(operation)) + " (" + kOperations[operation] + ")");
  const double x0 = place.left + cell;
  const double y0 = place.top + 8 + cell;
  c.set_font_size(cr, cell * 7 / 17);
  for (int i = 0; i < kFactSide; ++i) {
    PdfCentredText(c, cr, x0 + i * cell + cell / 2, y0 - cell / 2, std::to_string(i));
    PdfCentredText(c, cr, x0 - cell / 2, y0 + i * cell + cell / 2, std::to_string(i));
  }
  // A class's cells carry two or three characters, a pupil's one.
  c.set_font_size(cr, page.tallies.empty() ? cell * 8 / 17 : cell * 6.5 / 17);
  DrawCells(c, cr, page, operation, {x0, y0, cell});
  c.set_font_size(cr, 7.5);
  PdfText(c, cr, place.left, y0 + kFactSide * cell + 12,
          CountsLine(page.grids[operation], PairedGrid(page, operation)));
}

namespace {

void DrawPages(const CairoApi& c, cairo_t* cr, const std::vector<FactsPage>& pages) {
  const double column = (kPdfPageWidth - 2 * kPdfMargin) / 2;
  // A grid from its name to its counts takes 14 * 16 + 20 = 244 points, so a block of 284 leaves
  // 40 before the next row.
  const double block = kCell * (kFactSide + 1) + 60;
  for (const FactsPage& page : pages) {
    c.set_source_rgb(cr, 0, 0, 0);
    c.set_font_size(cr, 16);
    PdfText(c, cr, kPdfMargin, kPdfMargin + 10, "Facts of " + page.title);
    c.set_font_size(cr, 8);
    double y = kPdfMargin + 26;
    for (const std::string& line : LegendLines(page)) {
      PdfText(c, cr, kPdfMargin, y, line);
      y += 11;
    }
    const double top = y + 19;
    for (int operation = 0; operation < 4; ++operation) {
      // Two grids to a row: a whole row index by design.
      const double row = operation / 2;  // NOLINT(bugprone-integer-division)
      DrawFactsGrid(c, cr, page, operation,
                    {kPdfMargin + (operation % 2) * column, top + row * block, kCell});
    }
    if (!page.tallies.empty()) {
      // The lower counts lines are at top + 284 + 244 = top + 528; this heading comes 18 points
      // below them.
      y = top + 2 * block - 22;
      c.set_font_size(cr, 9);
      PdfText(c, cr, kPdfMargin, y, "The weakest facts (most pupils wrong, then most slow):");
      c.set_font_size(cr, 8);
      // Ten is what the two columns hold: an eleventh would be drawn over the sixth.
      const std::vector<std::string> weakest = WeakestFacts(page, 10);
      if (weakest.empty()) {
        PdfText(c, cr, kPdfMargin, y + 12, "none: no pupil is wrong or slow at any fact");
      }
      for (std::size_t i = 0; i < weakest.size(); ++i) {
        // Two columns of five.
        const double x = i < 5 ? kPdfMargin : kPdfMargin + column;
        PdfText(c, cr, x, y + 12 + static_cast<double>(i % 5) * 10.5, weakest[i]);
      }
    }
    // Cairo keeps the font face from page to page, so Draw selects it once.
    c.show_page(cr);
  }
}

// Streams the PDF into `fd` and leaves it open for the caller to close. Cairo hands back an object
// in an error state rather than null, so the statuses can wait until the drawing is over.
PrintStatus Draw(const CairoApi& c, const char* title,
                 const std::function<void(const CairoApi&, cairo_t*)>& draw, int fd) {
  CairoFdSink out{fd};
  cairo_surface_t* surface =
      c.pdf_surface_create_for_stream(WriteCairoToFd, &out, kPdfPageWidth, kPdfPageHeight);
  c.pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title);
  c.pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "numbrook");
  cairo_t* cr = c.create(surface);
  c.select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  draw(c, cr);
  // A context holds on to its first error, so one look after all pages is enough, but it has to
  // come before destroy.
  cairo_status_t drawn = c.status(cr);
  c.destroy(cr);
  // Finishing writes out the rest of the file, so `out` must still exist here and the surface's
  // status is read only afterwards.
  c.surface_finish(surface);
  cairo_status_t finished = c.surface_status(surface);
  c.surface_destroy(surface);
  // The sink's errno comes first because it names the cause, where cairo would report only a write
  // error.
  if (out.error != 0) return PrintFailure(out.error, std::strerror(out.error));
  if (drawn != CAIRO_STATUS_SUCCESS) return PrintFailure(EIO, c.status_to_string(drawn));
  if (finished != CAIRO_STATUS_SUCCESS) return PrintFailure(EIO, c.status_to_string(finished));
  return {};
}

}  // namespace

PrintStatus WritePdf(std::string_view path, const char* title,
                     const std::function<void(const CairoApi&, cairo_t*)>& draw,
                     std::string* written_path) {
  written_path->clear();
  std::string missing;
  // Loaded before a file is created, so a machine without cairo is not left with an empty PDF.
  const CairoApi* cairo = LoadCairo(kCairoLibrary, &missing);
  if (cairo == nullptr) return PrintFailure(ELIBACC, missing);
  constexpr int kMaxAttempts = 100000;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const std::string name = NumberedPath(path, attempt);
    // O_EXCL tests for the name and takes it in one step, so an existing file is never overwritten
    // and two programs writing at once get different names.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          NewFileMode(name));
    if (fd < 0) {
      if (errno == EEXIST) continue;
      // Saved at once, since building the message may change errno.
      const int error = errno;
      return PrintFailure(error, name + ": " + std::strerror(error));
    }
    PrintStatus status = Draw(*cairo, title, draw, fd);
    // The close stands first so that it happens after a failed drawing too. It can report a write
    // error of its own, but an earlier failure is kept.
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

PrintStatus WriteFactsPdf(const std::vector<FactsPage>& pages, std::string_view path,
                          std::string* written_path) {
  // The pages are captured by reference, which holds because WritePdf calls the drawing before it
  // returns.
  return WritePdf(
      path, "Facts", [&](const CairoApi& c, cairo_t* cr) { DrawPages(c, cr, pages); },
      written_path);
}

}  // namespace numbrook
