// cairo, loaded the first time a PDF is drawn.
//
// Only the pdf: printer draws with cairo, and cairo brings some twenty
// shared libraries with it (pixman, fontconfig, freetype, X11's client
// libraries...). Linking them would make every start of the program map
// and bind them; instead LoadCairo opens libcairo.so.2 with dlopen when a
// PDF is first written and looks up the functions the PDF printer calls.
// cairo's header still gives their types at compile time, so a library
// built for another interface fails to load rather than to draw.
//
// LoadCairo either returns the whole table or fails with the reason: a
// library that cannot be opened, or one that lacks any of the functions
// (a cairo older than 1.16 has no PDF metadata), is reported, never half
// used. A loaded table stays loaded for the rest of the process (the PDF
// printer loads it in a writer process of its own, which then exits); a
// failure is not remembered, so installing the library lets a later report
// print. Not thread-safe: the program prints from its one thread.
#ifndef NUMBROOK_SERVICES_PRINTER_CAIRO_LOADER_H_
#define NUMBROOK_SERVICES_PRINTER_CAIRO_LOADER_H_

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <string>
#include <string_view>

namespace numbrook {

// The cairo functions the PDF printer uses, named without their "cairo_".
struct CairoApi {
  decltype(&cairo_pdf_surface_create_for_stream) pdf_surface_create_for_stream;
  decltype(&cairo_pdf_surface_set_metadata) pdf_surface_set_metadata;
  decltype(&cairo_surface_finish) surface_finish;
  decltype(&cairo_surface_status) surface_status;
  decltype(&cairo_surface_destroy) surface_destroy;
  decltype(&cairo_create) create;
  decltype(&cairo_destroy) destroy;
  decltype(&cairo_status) status;
  decltype(&cairo_status_to_string) status_to_string;
  decltype(&cairo_select_font_face) select_font_face;
  decltype(&cairo_set_font_size) set_font_size;
  decltype(&cairo_text_extents) text_extents;
  decltype(&cairo_font_extents) font_extents;
  decltype(&cairo_set_source_rgb) set_source_rgb;
  decltype(&cairo_move_to) move_to;
  decltype(&cairo_show_text) show_text;
  decltype(&cairo_show_page) show_page;
  // The font straight from its file through FreeType (cairo's own
  // dependency), which spares fontconfig's start-up; null when either
  // library lacks them, and then the font is looked up by name.
  decltype(&cairo_ft_font_face_create_for_ft_face) ft_font_face_create_for_ft_face;
  decltype(&cairo_set_font_face) set_font_face;
  decltype(&FT_Init_FreeType) ft_init_freetype;
  decltype(&FT_New_Face) ft_new_face;
  // Filled shapes, for the facts pages of `numbrook history`.
  decltype(&cairo_rectangle) rectangle;
  decltype(&cairo_fill) fill;
  // Lines, for the charts of progress.
  decltype(&cairo_line_to) line_to;
  decltype(&cairo_stroke) stroke;
  decltype(&cairo_set_line_width) set_line_width;
};

// The table of `library` (a soname such as kCairoLibrary, or a path),
// loading it on the first call; a call naming another library loads that
// one instead. nullptr when it cannot be loaded, with *error saying why:
// "PDF printing needs libcairo2: " and the dynamic loader's own message.
// A PDF surface's stream into a file descriptor: every byte is written (a
// short write is carried on); the first failure's errno stays in `error`
// and ends the drawing.
struct CairoFdSink {
  int fd;
  int error = 0;
};
cairo_status_t WriteCairoToFd(void* sink, const unsigned char* data, unsigned int length);

const CairoApi* LoadCairo(std::string_view library, std::string* error);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PRINTER_CAIRO_LOADER_H_
