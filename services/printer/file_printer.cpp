// The default printer: NUMBROOK.PRN in the working folder, appended to,
// and written only as the user's own file (owned_file.h): never through a
// link, never another user's.
#include <fcntl.h>

#include <memory>
#include <string>
#include <utility>

#include "services/platform/owned_file.h"
#include "services/printer/sinks.h"

namespace numbrook::sinks {
namespace {

class DefaultFilePrinter final : public Printer {
 public:
  explicit DefaultFilePrinter(std::string path) : path_(std::move(path)) {}

  std::unique_ptr<PrinterJob> Open(PrintStatus* status) override {
    int fd = -1;
    const OwnedFileStatus owned = OpenOwnedFile(path_, OwnedWrite::kAppend, &fd);
    if (!owned.ok()) {
      *status = Failed(owned.code, owned.text);
      return nullptr;
    }
    *status = {};
    return std::make_unique<DescriptorJob>(fd, wait());
  }
  std::string Name() const override { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<Printer> MakeDefaultFilePrinter(std::string path) {
  return std::make_unique<DefaultFilePrinter>(std::move(path));
}

}  // namespace numbrook::sinks
