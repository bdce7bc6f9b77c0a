/*
 * Maps a destination string to the sink that prints to it, trying the special forms before falling
 * back to a path or device.
 */
#include "services/printer/printer.h"

#include <string>
#include <utility>

#include "services/printer/cups_loader.h"
#include "services/printer/pdf.h"
#include "services/printer/sinks.h"

namespace numbrook {

std::unique_ptr<Printer> MakePrinter(std::string_view destination) {
  // Must come first: front() on an empty view is undefined.
  if (destination.empty()) {
    return sinks::MakeDefaultFilePrinter(std::string(kDefaultPrinterFile));
  }
  if (destination.front() == '|') {
    return sinks::MakeCommandPrinter(std::string(destination.substr(1)));
  }
  if (destination.starts_with("pdf:")) return MakePdfPrinter(destination.substr(4), kCairoLibrary);
  if (destination == "lp" || destination.starts_with("lp:")) {
    // "lp:office" gives the queue "office"; "lp" and "lp:" both give an empty queue.
    std::string queue(destination == "lp" ? "" : destination.substr(3));
    return sinks::MakeCupsPrinter(std::move(queue), kCupsLibrary);
  }
  return sinks::MakeDevicePrinter(std::string(destination));
}

}  // namespace numbrook
