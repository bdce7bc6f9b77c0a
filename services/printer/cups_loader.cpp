/*
 * Fills one process-wide table of libcups function pointers by symbol name and hands out its
 * address. A request for the library already loaded is answered from that table. Any other request
 * binds into a local table first, which is copied over the shared one only once every symbol has
 * been found. The address is the same for each load, so loading another library changes what
 * earlier callers see through it.
 */
#include "services/printer/cups_loader.h"

#include "services/platform/shared_library.h"

namespace numbrook {

namespace {

struct CupsLoader {
  std::string library;
  CupsApi api{};
  bool loaded = false;
};

CupsLoader& TheCupsLoader() {
  static CupsLoader loader;
  return loader;
}

// The chain stops at the first symbol that does not bind, and the pointers after it stay null. A
// member added to CupsApi needs its line here, or it is null in a table that counts as loaded.
bool BindCups(void* library, CupsApi* api) {
  return Bind(library, "cupsServer", &api->server) && Bind(library, "ippPort", &api->ipp_port) &&
         Bind(library, "cupsEncryption", &api->encryption) &&
         Bind(library, "httpConnect2", &api->http_connect2) &&
         Bind(library, "httpSetTimeout", &api->http_set_timeout) &&
         Bind(library, "httpClose", &api->http_close) &&
         Bind(library, "cupsSetPasswordCB2", &api->set_password_cb2) &&
         Bind(library, "cupsGetDefault2", &api->get_default2) &&
         Bind(library, "cupsCreateJob", &api->create_job) &&
         Bind(library, "cupsStartDocument", &api->start_document) &&
         Bind(library, "cupsWriteRequestData", &api->write_request_data) &&
         Bind(library, "cupsFinishDocument", &api->finish_document) &&
         Bind(library, "cupsCancelJob2", &api->cancel_job2) &&
         Bind(library, "cupsLastError", &api->last_error) &&
         Bind(library, "cupsLastErrorString", &api->last_error_string) &&
         Bind(library, "cupsDoRequest", &api->do_request) &&
         Bind(library, "ippNewRequest", &api->ipp_new_request) &&
         Bind(library, "ippAddString", &api->ipp_add_string) &&
         Bind(library, "ippAddStrings", &api->ipp_add_strings) &&
         Bind(library, "ippFindAttribute", &api->ipp_find_attribute) &&
         Bind(library, "ippGetCount", &api->ipp_get_count) &&
         Bind(library, "ippGetInteger", &api->ipp_get_integer) &&
         Bind(library, "ippGetString", &api->ipp_get_string) &&
         Bind(library, "ippDelete", &api->ipp_delete);
}

}  // namespace

const CupsApi* LoadCups(std::string_view library_name, std::string* error) {
  CupsLoader& loader = TheCupsLoader();
  if (loader.loaded && loader.library == library_name) return &loader.api;
  // Cleared before the attempt, so a failure makes the next call try again, even for the library
  // that was loaded before.
  loader.loaded = false;
  loader.library = std::string(library_name);
  constexpr const char* kNeeds = "printing through CUPS needs libcups2: ";
  CupsApi api{};
  if (OpenAndBind(loader.library, /*lazy=*/true, kNeeds, BindCups, &api, error) == nullptr)
    return nullptr;
  loader.api = api;
  loader.loaded = true;
  return &loader.api;
}

}  // namespace numbrook
