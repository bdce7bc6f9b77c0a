// libcups, loaded the first time a report goes to CUPS.
//
// Only the lp and lp:QUEUE printers talk to CUPS, and libcups brings TLS,
// Kerberos and DNS-SD libraries with it; linking it would make every start
// of the program map them. LoadCups opens libcups.so.2 with dlopen when a
// report is first sent to CUPS and looks up the functions the CUPS printer
// calls; the header still gives their types at compile time.
//
// LoadCups returns the whole table or fails with the reason, never half a
// table. A loaded table stays loaded for the rest of the process; a failure
// is not remembered, so installing libcups2 lets a later report print. Not
// thread-safe: the program prints from its one thread.
#ifndef NUMBROOK_SERVICES_PRINTER_CUPS_LOADER_H_
#define NUMBROOK_SERVICES_PRINTER_CUPS_LOADER_H_

#include <cups/cups.h>

#include <string>
#include <string_view>

namespace numbrook {

inline constexpr std::string_view kCupsLibrary = "libcups.so.2";

// The libcups functions the CUPS printer uses, named in lower case without
// their "cups" (the IPP ones keep their "ipp_").
struct CupsApi {
  decltype(&cupsServer) server;
  decltype(&ippPort) ipp_port;
  decltype(&cupsEncryption) encryption;
  decltype(&httpConnect2) http_connect2;
  decltype(&httpSetTimeout) http_set_timeout;
  decltype(&httpClose) http_close;
  decltype(&cupsSetPasswordCB2) set_password_cb2;
  decltype(&cupsGetDefault2) get_default2;
  decltype(&cupsCreateJob) create_job;
  decltype(&cupsStartDocument) start_document;
  decltype(&cupsWriteRequestData) write_request_data;
  decltype(&cupsFinishDocument) finish_document;
  decltype(&cupsCancelJob2) cancel_job2;
  decltype(&cupsLastError) last_error;
  decltype(&cupsLastErrorString) last_error_string;
  decltype(&cupsDoRequest) do_request;
  decltype(&ippNewRequest) ipp_new_request;
  decltype(&ippAddString) ipp_add_string;
  decltype(&ippAddStrings) ipp_add_strings;
  decltype(&ippFindAttribute) ipp_find_attribute;
  decltype(&ippGetCount) ipp_get_count;
  decltype(&ippGetInteger) ipp_get_integer;
  decltype(&ippGetString) ipp_get_string;
  decltype(&ippDelete) ipp_delete;
};

// The table of `library` (a soname such as kCupsLibrary, or a path),
// loading it on the first call; a call naming another library loads that
// one instead. nullptr when it cannot be loaded, with *error saying why:
// "printing through CUPS needs libcups2: " and the dynamic loader's own
// message.
const CupsApi* LoadCups(std::string_view library, std::string* error);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PRINTER_CUPS_LOADER_H_
