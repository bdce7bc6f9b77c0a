// A printer the user names: a device such as /dev/usb/lp0, a FIFO, or any
// file, appended to. Opened without blocking: a FIFO nobody reads is waited
// for here, a device that takes nothing in the job's writes.
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>

#include "services/platform/owned_file.h"
#include "services/printer/sinks.h"

namespace numbrook::sinks {
namespace {

bool IsFifo(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

class DevicePrinter final : public Printer {
 public:
  explicit DevicePrinter(std::string path) : path_(std::move(path)) {}

  std::unique_ptr<PrinterJob> Open(PrintStatus* status) override {
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    SteadyClock::time_point deadline = DeadlineOf(wait());
    for (;;) {
      const int fd = ::open(path_.c_str(), flags, NewFileMode(path_));
      if (fd >= 0) {
        *status = {};
        return std::make_unique<DescriptorJob>(fd, wait());
      }
      const int error = errno;
      if (error == EINTR) continue;
      if (error != ENXIO || !IsFifo(path_)) {
        *status = FailedErrno(error);
        return nullptr;
      }
      if (SteadyClock::now() >= deadline) {
        *status = Failed(ENXIO, "nothing reads from it", PrintFault::kStalled);
        return nullptr;
      }
      PollOnce(-1, 0, deadline, wait());
    }
  }
  std::string Name() const override { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<Printer> MakeDevicePrinter(std::string path) {
  return std::make_unique<DevicePrinter>(std::move(path));
}

}  // namespace numbrook::sinks
