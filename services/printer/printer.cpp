#include "services/printer/printer.h"

#include <string>

#include "services/printer/pdf.h"
#include "services/printer/sinks.h"

namespace numbrook {

std::unique_ptr<Printer> MakePrinter(std::string_view destination) {
  if (destination.empty()) {
    return sinks::MakeDefaultFilePrinter(std::string(kDefaultPrinterFile));
  }
  if (destination.front() == '|') {
    return sinks::MakeCommandPrinter(std::string(destination.substr(1)));
  }
  if (destination.starts_with("pdf:")) return MakePdfPrinter(destination.substr(4), kCairoLibrary);
  return sinks::MakeDevicePrinter(std::string(destination));
}

}  // namespace numbrook
