// A PDF file per job, drawn by a child process (pdf.h lays the pages out).
#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include "services/printer/pdf.h"
#include "services/printer/sinks.h"

namespace numbrook {
namespace {

using sinks::FailedErrno;

// The job's bytes are kept until release, when a child process draws them
// into the PDF and exits.
class PdfJob final : public PrinterJob {
 public:
  PdfJob(std::string path, std::string library, const PrinterWait& wait)
      : path_(std::move(path)), library_(std::move(library)), wait_(wait) {}
  ~PdfJob() override {
    // A job dropped without a release still tries to write its PDF here; if that fails, the child
    // is ended.
    if (!done_ && !Release().ok()) Abandon();
  }
  PrintStatus Write(std::string_view bytes) override {
    if (done_) return FailedErrno(EBADF);
    bytes_.append(bytes);
    return {};
  }
  PrintStatus Release() override {
    if (done_) return {};
    // Release may be called again after it ran out of time: a child still running is waited for,
    // not started twice. Once no child runs, a new one starts from the same bytes, which are kept
    // until a release succeeds.
    if (!writer_.running()) {
      PrintStatus started = writer_.Start([this] {
        std::string written;
        // The name WritePdf chose is not passed on; the job learns only the status.
        return WritePdf(bytes_, path_, &written, library_);
      });
      if (!started.ok()) return started;
    }
    PrintStatus status = writer_.Wait(wait_, "the PDF is not written yet");
    if (!status.ok()) return status;
    done_ = true;
    bytes_.clear();
    return {};
  }
  void Abandon() override {
    if (done_) return;
    writer_.End();
    done_ = true;
  }

 private:
  std::string path_;
  std::string library_;
  // Refers to the printer's own settings, so a tick set later reaches an open job, and the printer
  // must outlive the job.
  const PrinterWait& wait_;
  std::string bytes_;
  sinks::DrawingChild writer_;
  bool done_ = false;
};

class PdfPrinter final : public Printer {
 public:
  PdfPrinter(std::string path, std::string library)
      : path_(std::move(path)), library_(std::move(library)) {}
  std::unique_ptr<PrinterJob> Open(PrintStatus* status) override {
    *status = {};
    // The path is not touched yet: one that cannot be created shows up as a failed Release, not
    // here.
    return std::make_unique<PdfJob>(path_, library_, wait());
  }
  std::string Name() const override { return "pdf:" + path_; }

 private:
  std::string path_;
  std::string library_;
};

}  // namespace

std::unique_ptr<Printer> MakePdfPrinter(std::string_view path, std::string_view cairo_library) {
  return std::make_unique<PdfPrinter>(std::string(path), std::string(cairo_library));
}

}  // namespace numbrook
