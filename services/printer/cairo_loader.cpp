/*
 * Finds cairo's functions at run time, keeps them in one table for the process, and writes cairo's
 * output to a file descriptor. LoadCairo returns the stored table when the same library is asked
 * for again. Otherwise it fills a fresh table through BindAll, tries the optional font functions,
 * and replaces the stored table only when that has worked.
 */
#include "services/printer/cairo_loader.h"

#include <unistd.h>

#include <cerrno>

#include "services/platform/shared_library.h"

namespace numbrook {

namespace {

struct Loader {
  std::string library;
  CairoApi api{};
  bool loaded = false;
};

Loader& TheLoader() {
  static Loader loader;
  return loader;
}

// The chain stops at the first name that is not found, so one missing function fails the whole
// table.
bool BindAll(void* library, CairoApi* api) {
  return Bind(library, "cairo_pdf_surface_create_for_stream",
              &api->pdf_surface_create_for_stream) &&
         Bind(library, "cairo_pdf_surface_set_metadata", &api->pdf_surface_set_metadata) &&
         Bind(library, "cairo_surface_finish", &api->surface_finish) &&
         Bind(library, "cairo_surface_status", &api->surface_status) &&
         Bind(library, "cairo_surface_destroy", &api->surface_destroy) &&
         Bind(library, "cairo_create", &api->create) &&
         Bind(library, "cairo_destroy", &api->destroy) &&
         Bind(library, "cairo_status", &api->status) &&
         Bind(library, "cairo_status_to_string", &api->status_to_string) &&
         Bind(library, "cairo_select_font_face", &api->select_font_face) &&
         Bind(library, "cairo_set_font_size", &api->set_font_size) &&
         Bind(library, "cairo_text_extents", &api->text_extents) &&
         Bind(library, "cairo_font_extents", &api->font_extents) &&
         Bind(library, "cairo_set_source_rgb", &api->set_source_rgb) &&
         Bind(library, "cairo_move_to", &api->move_to) &&
         Bind(library, "cairo_show_text", &api->show_text) &&
         Bind(library, "cairo_show_page", &api->show_page) &&
         Bind(library, "cairo_rectangle", &api->rectangle) &&
         Bind(library, "cairo_fill", &api->fill) && Bind(library, "cairo_line_to", &api->line_to) &&
         Bind(library, "cairo_stroke", &api->stroke) &&
         Bind(library, "cairo_set_line_width", &api->set_line_width);
}

}  // namespace

cairo_status_t WriteCairoToFd(void* sink, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<CairoFdSink*>(sink);
  while (length > 0) {
    // A write may take less than it was given: if 1000 of 4096 bytes go, the pointer moves on by
    // 1000 and 3096 remain for the next turn.
    const ssize_t n = ::write(out->fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The status returned to cairo carries no errno, so the cause is kept in the sink for the
      // caller.
      out->error = errno;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

const CairoApi* LoadCairo(std::string_view library_name, std::string* error) {
  Loader& loader = TheLoader();
  if (loader.loaded && loader.library == library_name) return &loader.api;
  // Cleared before the name changes, so that a failed load cannot leave the old table answering
  // for the new library.
  loader.loaded = false;
  loader.library = std::string(library_name);
  // The functions the PDF printer calls are all looked up now, so that a
  // broken install fails here, as a value. The library's own imports bind
  // as they are used: that touches fewer pages, and the printer draws in a
  // process of its own, which a library that breaks later only ends.
  constexpr const char* kNeeds = "PDF printing needs libcairo2: ";
  CairoApi api{};
  void* library = OpenAndBind(loader.library, /*lazy=*/true, kNeeds, BindAll, &api, error);
  if (library == nullptr) return nullptr;
  if (!Bind(library, "cairo_ft_font_face_create_for_ft_face",
            &api.ft_font_face_create_for_ft_face) ||
      !Bind(library, "cairo_set_font_face", &api.set_font_face) ||
      !Bind(library, "FT_Init_FreeType", &api.ft_init_freetype) ||
      !Bind(library, "FT_New_Face", &api.ft_new_face)) {
    // One missing name clears this pointer, which marks all four as not usable even if others were
    // set. The load itself still succeeds.
    api.ft_font_face_create_for_ft_face = nullptr;
  }
  // The table is replaced in place, so a pointer returned earlier now shows this library's
  // functions.
  loader.api = api;
  loader.loaded = true;
  return &loader.api;
}

}  // namespace numbrook
