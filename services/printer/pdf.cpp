/*
 * Turns a printer byte stream into sheets of positioned text and draws them with cairo as a PDF.
 * Paper gathers characters into runs and runs into sheets, fed byte by byte by LayOutPrint.
 * WritePdf and DrawPdf both lay out first, stop when nothing prints, load cairo and pass the
 * sheets to Draw. WritePdf also finds a free name, creates the file and closes it, while DrawPdf
 * leaves the descriptor open for its caller.
 */
#include "services/printer/pdf.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "services/cells/cp437.h"
#include "services/platform/owned_file.h"
#include "services/printer/cairo_loader.h"

namespace numbrook {

namespace {

// The paper and the print head moving over it.
class Paper {
 public:
  void Byte(unsigned char byte) {
    switch (byte) {
      case '\r':
        EndRun();
        column_ = 0;
        return;
      case '\n':
        EndRun();
        if (++line_ == kPaperLines) Eject();
        return;
      case '\f':
        Eject();
        return;
      case ' ':
      case 0xFF:  // no-break space
        // Blanks only move the head. They reach the text when a later character joins the same
        // run, so trailing ones are dropped.
        ++column_;
        return;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F) return;
    // Off the edge the column still counts up, and LF keeps it there, so only a CR or a new sheet
    // brings printing back.
    if (column_ >= kPaperColumns) {
      EndRun();
      ++column_;
      return;
    }
    if (run_.text.empty()) {
      run_.line = line_;
      run_.column = column_;
    } else {
      // Fills in the blanks passed since the last character: with x at column 2 and y at column 5,
      // run_end_ is 3 and two spaces go in.
      run_.text.append(static_cast<std::size_t>(column_ - run_end_), ' ');
    }
    run_.text += cp437::ToUtf8(byte);
    run_end_ = ++column_;
  }

  std::vector<PrintedSheet> Finish() {
    EndRun();
    // Eject has already stored the blank sheets between pages; here an empty last sheet is
    // dropped.
    if (!sheet_.runs.empty()) sheets_.push_back(std::move(sheet_));
    return std::move(sheets_);
  }

 private:
  void EndRun() {
    if (!run_.text.empty()) sheet_.runs.push_back(std::move(run_));
    // A moved-from string has no promised content, and Byte takes empty text to mean that a new
    // run starts.
    run_ = PrintedRun{};
  }
  void Eject() {
    EndRun();
    sheets_.push_back(std::move(sheet_));
    sheet_ = PrintedSheet{};
    line_ = 0;
    column_ = 0;
  }

  std::vector<PrintedSheet> sheets_;
  PrintedSheet sheet_;
  PrintedRun run_;
  int run_end_ = 0;
  int line_ = 0;
  int column_ = 0;
};

// A4 in points, 6 lines to the inch.
constexpr double kPageWidth = 595.276;
constexpr double kPageHeight = 841.890;
// 72 points to the inch over 6 lines: 66 lines take 792 of the page's 841.89 points.
constexpr double kLinePitch = 12.0;
constexpr double kFontSize = 11.0;

// Where distributions put DejaVu Sans Mono.
constexpr const char* kMonospaceFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/dejavu-sans-mono-fonts/DejaVuSansMono.ttf",
    "/usr/share/fonts/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
};

// DejaVu Sans Mono read from its file, kept for the rest of the process;
// null when no file or no FreeType is there.
cairo_font_face_t* MonospaceFace(const CairoApi& cairo) {
  static cairo_font_face_t* face = nullptr;
  static FT_Library freetype = nullptr;
  if (face != nullptr || cairo.ft_font_face_create_for_ft_face == nullptr) return face;
  for (const char* file : kMonospaceFiles) {
    if (::access(file, R_OK) != 0) continue;
    // A FreeType that will not start ends the search, while a font file it cannot load only moves
    // on to the next one.
    if (freetype == nullptr && cairo.ft_init_freetype(&freetype) != 0) return nullptr;
    FT_Face ft_face = nullptr;
    if (cairo.ft_new_face(freetype, file, 0, &ft_face) != 0) continue;
    face = cairo.ft_font_face_create_for_ft_face(ft_face, 0);
    return face;
  }
  return nullptr;
}

// Draws the sheets into the open file; the status of the drawing.
PrintStatus Draw(const CairoApi& cairo, const std::vector<PrintedSheet>& sheets, int fd) {
  CairoFdSink out{fd};
  cairo_surface_t* surface =
      cairo.pdf_surface_create_for_stream(WriteCairoToFd, &out, kPageWidth, kPageHeight);
  cairo.pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Performance Report");
  cairo.pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "numbrook");
  cairo_t* cr = cairo.create(surface);
  if (cairo_font_face_t* face = MonospaceFace(cairo)) {
    cairo.set_font_face(cr, face);
  } else {
    cairo.select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
  }
  cairo.set_font_size(cr, kFontSize);
  cairo_text_extents_t cell;
  cairo.text_extents(cr, "0", &cell);
  cairo_font_extents_t font;
  cairo.font_extents(cr, &font);
  // Columns are spaced by the advance of one digit, which fits the other characters because the
  // font is monospaced.
  double left = (kPageWidth - cell.x_advance * kPaperColumns) / 2;
  double top = (kPageHeight - kLinePitch * kPaperLines) / 2;
  // Text is placed by its baseline, so this centres the font's ascent and descent within the
  // 12-point line.
  double baseline = (kLinePitch + font.ascent - font.descent) / 2;
  cairo.set_source_rgb(cr, 0, 0, 0);
  for (const PrintedSheet& sheet : sheets) {
    for (const PrintedRun& run : sheet.runs) {
      cairo.move_to(cr, left + run.column * cell.x_advance, top + run.line * kLinePitch + baseline);
      cairo.show_text(cr, run.text.c_str());
    }
    cairo.show_page(cr);
  }
  // The context's status has to be read before the context is destroyed, and the surface's only
  // after finishing, which writes out the rest of the PDF.
  cairo_status_t drawn = cairo.status(cr);
  cairo.destroy(cr);
  cairo.surface_finish(surface);
  cairo_status_t finished = cairo.surface_status(surface);
  cairo.surface_destroy(surface);
  // The sink's errno goes first because it names the cause more closely than cairo's own status
  // does.
  if (out.error != 0) return PrintFailure(out.error, std::strerror(out.error));
  if (drawn != CAIRO_STATUS_SUCCESS) return PrintFailure(EIO, cairo.status_to_string(drawn));
  if (finished != CAIRO_STATUS_SUCCESS) return PrintFailure(EIO, cairo.status_to_string(finished));
  return {};
}

}  // namespace

std::vector<PrintedSheet> LayOutPrint(std::string_view bytes) {
  Paper paper;
  for (char c : bytes) paper.Byte(static_cast<unsigned char>(c));
  return paper.Finish();
}

std::string NumberedPath(std::string_view path, int attempt) {
  std::string name(path);
  std::size_t marker = name.find("%d");
  if (marker != std::string::npos) {
    return name.replace(marker, 2, std::to_string(attempt + 1));
  }
  if (attempt == 0) return name;
  std::size_t slash = name.rfind('/');
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = name.rfind('.');
  // A dot in a folder name or at the start of the file name is no extension: in out/.hidden both
  // base and dot are 4, so the number goes at the end.
  if (dot == std::string::npos || dot <= base) dot = name.size();
  return name.insert(dot, "-" + std::to_string(attempt));
}

namespace {

bool PrintsInk(const std::vector<PrintedSheet>& sheets) {
  for (const PrintedSheet& sheet : sheets) {
    if (!sheet.runs.empty()) return true;
  }
  return false;
}

}  // namespace

bool PrintsInk(std::string_view bytes) { return PrintsInk(LayOutPrint(bytes)); }

PrintStatus DrawPdf(std::string_view bytes, int fd, std::string_view cairo_library) {
  std::vector<PrintedSheet> sheets = LayOutPrint(bytes);
  if (!PrintsInk(sheets)) return {};
  std::string missing;
  const CairoApi* cairo = LoadCairo(cairo_library, &missing);
  if (cairo == nullptr) return PrintFailure(ELIBACC, missing);
  return Draw(*cairo, sheets, fd);
}

PrintStatus WritePdf(std::string_view bytes, std::string_view path, std::string* written_path,
                     std::string_view cairo_library) {
  written_path->clear();
  std::vector<PrintedSheet> sheets = LayOutPrint(bytes);
  if (!PrintsInk(sheets)) return {};
  // Cairo is loaded before any file is created, so a missing library leaves no empty file behind.
  std::string missing;
  const CairoApi* cairo = LoadCairo(cairo_library, &missing);
  if (cairo == nullptr) return PrintFailure(ELIBACC, missing);
  constexpr int kMaxAttempts = 100000;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    std::string name = NumberedPath(path, attempt);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    NewFileMode(name));
    if (fd < 0) {
      // O_EXCL makes the check for a free name and the creation one step; a taken name just leads
      // to the next attempt.
      if (errno == EEXIST) continue;
      int error = errno;
      return PrintFailure(error, std::strerror(error) + (": " + name));
    }
    PrintStatus status = Draw(*cairo, sheets, fd);
    // An error from drawing is kept over one from close. Either one removes the file, which frees
    // its name again.
    if (::close(fd) != 0 && status.ok()) status = PrintFailure(errno, std::strerror(errno));
    if (!status.ok()) {
      ::unlink(name.c_str());
      status.text += ": " + name;
      return status;
    }
    *written_path = name;
    return {};
  }
  return PrintFailure(EEXIST, std::string(path) + ": no free file name");
}

}  // namespace numbrook
