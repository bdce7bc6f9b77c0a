// Opening a shared library at run time and binding its functions.
//
// The libraries only some runs need (ALSA for a tone, cairo for a PDF,
// SQLite for the history, espeak-ng for speech) are opened with dlopen on
// first use rather than linked, so that a start maps and binds none of
// them. Their headers still give the functions' types at compile time; each
// user keeps a table of the functions it calls and binds all of them at
// once, so that a broken install fails there, as a value, and never in the
// middle of use.
#ifndef NUMBROOK_SERVICES_PLATFORM_SHARED_LIBRARY_H_
#define NUMBROOK_SERVICES_PLATFORM_SHARED_LIBRARY_H_

#include <dlfcn.h>

#include <string>

namespace numbrook {

// The dynamic loader's own text for its last failure.
inline std::string LoaderError() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "unknown dynamic loader error";
}

// dlopen with RTLD_LOCAL; `lazy` binds the library's own imports as they
// are used instead of at once. nullptr and *error set to `needs` followed
// by the loader's reason ("sound needs libasound2: ...") on failure.
inline void* OpenLibrary(const std::string& name, bool lazy, const std::string& needs,
                         std::string* error) {
  void* library = ::dlopen(name.c_str(), (lazy ? RTLD_LAZY : RTLD_NOW) | RTLD_LOCAL);
  if (library == nullptr) *error = needs + LoaderError();
  return library;
}

// Looks `name` up into *slot; false when the library lacks it.
template <typename Function>
bool Bind(void* library, const char* name, Function* slot) {
  ::dlerror();
  *slot = reinterpret_cast<Function>(::dlsym(library, name));
  return *slot != nullptr;
}

// OpenLibrary, then `bind_all(library, api)` binding the user's table of
// functions. The library, or nullptr with *error set as OpenLibrary sets it
// (for a function missing too) and the library closed again.
template <typename Api, typename BindAll>
void* OpenAndBind(const std::string& name, bool lazy, const std::string& needs, BindAll bind_all,
                  Api* api, std::string* error) {
  void* library = OpenLibrary(name, lazy, needs, error);
  if (library == nullptr) return nullptr;
  if (!bind_all(library, api)) {
    *error = needs + LoaderError();
    ::dlclose(library);
    return nullptr;
  }
  return library;
}

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PLATFORM_SHARED_LIBRARY_H_
