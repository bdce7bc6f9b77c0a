// A PDF file per job, drawn by a child process (pdf.h lays the pages out).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "services/printer/pdf.h"
#include "services/printer/sinks.h"

namespace numbrook {
namespace {

using sinks::Child;
using sinks::Failed;
using sinks::FailedErrno;

// The job's bytes are kept until release, when a child process draws them
// into the PDF and exits, and tells how it went through a pipe: the code,
// a newline, the text.
class PdfJob final : public PrinterJob {
 public:
  PdfJob(std::string path, std::string library, const PrinterWait& wait)
      : path_(std::move(path)), library_(std::move(library)), wait_(wait) {}
  ~PdfJob() override {
    if (!done_ && !Release().ok()) Abandon();
  }
  PrintStatus Write(std::string_view bytes) override {
    if (done_) return FailedErrno(EBADF);
    bytes_.append(bytes);
    return {};
  }
  PrintStatus Release() override {
    if (done_) return {};
    if (!writer_.running()) {
      if (PrintStatus status = StartWriter(); !status.ok()) return status;
    }
    int wait_status = 0;
    if (!writer_.WaitForEnd(wait_, &wait_status)) {
      return Failed(ETIMEDOUT, "the PDF is not written yet", PrintFault::kStalled);
    }
    std::string said = ReadAll();
    ::close(std::exchange(answer_fd_, -1));
    if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0 || said.empty()) {
      return Failed(EIO, "the PDF writer failed: wait status " + std::to_string(wait_status));
    }
    std::size_t newline = said.find('\n');
    int code = std::atoi(said.substr(0, newline).c_str());
    std::string text = newline == std::string::npos ? "" : said.substr(newline + 1);
    if (!text.empty()) return Failed(code, text);
    done_ = true;
    bytes_.clear();
    return {};
  }
  void Abandon() override {
    if (done_) return;
    writer_.End();
    if (answer_fd_ >= 0) ::close(std::exchange(answer_fd_, -1));
    done_ = true;
  }

 private:
  PrintStatus StartWriter() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return FailedErrno(errno);
    pid_t pid = ::fork();
    if (pid < 0) {
      int error = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      return FailedErrno(error);
    }
    if (pid == 0) {
      // The writer: signal defaults, quiet, and gone as soon as it is done.
      for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
      }
      std::string written;
      PrintStatus status = WritePdf(bytes_, path_, &written, library_);
      std::string said = std::to_string(status.code) + "\n" + status.text;
      const char* at = said.data();
      std::size_t left = said.size();
      while (left > 0) {
        ssize_t n = ::write(fds[1], at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += n;
        left -= static_cast<std::size_t>(n);
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    answer_fd_ = fds[0];
    writer_.Adopt(pid, false);
    return {};
  }

  // What the writer said; it has ended, so the pipe holds all of it.
  std::string ReadAll() {
    std::string said;
    char buffer[512];
    for (;;) {
      ssize_t n = ::read(answer_fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      said.append(buffer, static_cast<std::size_t>(n));
    }
    return said;
  }

  std::string path_;
  std::string library_;
  const PrinterWait& wait_;
  std::string bytes_;
  Child writer_;
  int answer_fd_ = -1;
  bool done_ = false;
};

class PdfPrinter final : public Printer {
 public:
  PdfPrinter(std::string path, std::string library)
      : path_(std::move(path)), library_(std::move(library)) {}
  std::unique_ptr<PrinterJob> Open(PrintStatus* status) override {
    *status = {};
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
