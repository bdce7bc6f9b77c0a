// A CUPS queue: each job drawn as a PDF by a child process (pdf.h), sent
// to CUPS through libcups as one job of one document, and followed until
// CUPS has printed it.
//
// Every call to CUPS goes over a connection of the job's own whose waits
// run the tick and give up when the server says nothing for the stall
// limit, so a server that never answers holds the program up no longer
// than any other printer. (libcups has two short waits of its own that
// run no tick: the connect, bounded by the stall limit, and up to a second
// for a server's first word on a request.) Queues are named to CUPS as
// they are (Create-Job on /printers/QUEUE), never looked up among the
// printers a network announces, so a missing queue is told at once.
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "services/printer/cups_loader.h"
#include "services/printer/pdf.h"
#include "services/printer/sinks.h"

namespace numbrook::sinks {
namespace {

// How often a job's state is asked while it is followed.
constexpr std::chrono::milliseconds kFollowStep{100};
// How long a job given up is waited for while it is cancelled.
constexpr std::chrono::milliseconds kCancelGrace{1000};
// How much of the PDF goes to CUPS in one write.
constexpr std::size_t kWriteChunk = 64 * 1024;
constexpr const char* kJobTitle = "Performance Report";

// SIGPIPE held back while it lives, so that writing to a server that went
// away fails with EPIPE instead of ending the program; one that arrived
// meanwhile is taken off unless it was already pending.
class QuietPipe {
 public:
  QuietPipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
    sigset_t pending;
    sigpending(&pending);
    pending_before_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~QuietPipe() {
    sigset_t pending;
    sigpending(&pending);
    if (!pending_before_ && sigismember(&pending, SIGPIPE) == 1) {
      timespec no_wait{0, 0};
      sigtimedwait(&pipe_, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  QuietPipe(const QuietPipe&) = delete;
  QuietPipe& operator=(const QuietPipe&) = delete;

 private:
  sigset_t pipe_;
  sigset_t saved_;
  bool pending_before_ = false;
};

// No password is ever asked for on the terminal: a server that wants one
// refuses the job, and the refusal is the box's message.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// What CUPS tells of a job or a queue: its state (ipp_jstate_t or
// ipp_pstate_t) and the words that go with it, maybe none.
struct Standing {
  int state = 0;
  std::string message;
};

// A connection to the CUPS server. Arm() before each call: the call's
// waits run the tick every kPrinterWaitTick and give up once the server
// has said nothing for the stall limit.
class Connection {
 public:
  Connection(const CupsApi& cups, const PrinterWait& wait) : cups_(cups), wait_(wait) {}
  ~Connection() {
    if (http_ != nullptr) cups_.http_close(http_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  PrintStatus Open() {
    cups_.set_password_cb2(NoPassword, nullptr);
    const char* server = cups_.server();
    int msec = static_cast<int>(wait_.stall_limit.count());
    http_ = cups_.http_connect2(server, cups_.ipp_port(), nullptr, AF_UNSPEC, cups_.encryption(), 1,
                                msec, nullptr);
    if (http_ == nullptr) {
      // libcups leaves no reliable errno behind a failed connect.
      return Failed(ECONNREFUSED, "no CUPS server answers at " + std::string(server),
                    PrintFault::kLost);
    }
    cups_.http_set_timeout(http_, std::chrono::duration<double>(kPrinterWaitTick).count(),
                           OnTimeout, this);
    return {};
  }

  http_t* Arm() {
    deadline_ = DeadlineOf(wait_);
    timed_out_ = false;
    return http_;
  }

  // Asks for `state` ("job-state", "printer-state") and its message of the
  // object at `uri`; false when CUPS did not answer it.
  bool Ask(ipp_op_t operation, const char* uri_name, const std::string& uri,
           const std::string& state, Standing* standing) {
    ipp_t* request = cups_.ipp_new_request(operation);
    cups_.ipp_add_string(request, IPP_TAG_OPERATION, IPP_TAG_URI, uri_name, nullptr, uri.c_str());
    const std::string message = state + "-message";
    const char* const wanted[] = {state.c_str(), message.c_str()};
    cups_.ipp_add_strings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2,
                          nullptr, wanted);
    ipp_t* response = cups_.do_request(Arm(), request, "/");
    if (response == nullptr || cups_.last_error() > IPP_STATUS_OK_CONFLICTING) {
      if (response != nullptr) cups_.ipp_delete(response);
      return false;
    }
    if (ipp_attribute_t* found = cups_.ipp_find_attribute(response, state.c_str(), IPP_TAG_ENUM)) {
      standing->state = cups_.ipp_get_integer(found, 0);
    }
    if (ipp_attribute_t* found =
            cups_.ipp_find_attribute(response, message.c_str(), IPP_TAG_TEXT)) {
      if (const char* text = cups_.ipp_get_string(found, 0, nullptr)) standing->message = text;
    }
    cups_.ipp_delete(response);
    return true;
  }

  // The failure of the call just made: that CUPS does not answer, or
  // `what` and CUPS's own words.
  PrintStatus Failure(const std::string& what, PrintFault fault) const {
    if (timed_out_) return Failed(ETIMEDOUT, "CUPS does not answer", fault);
    return Failed(EIO, what + ": " + cups_.last_error_string(), fault);
  }

 private:
  static int OnTimeout(http_t*, void* data) {
    auto* self = static_cast<Connection*>(data);
    if (SteadyClock::now() >= self->deadline_) {
      self->timed_out_ = true;
      return 0;
    }
    if (self->wait_.tick) self->wait_.tick();
    return 1;
  }

  const CupsApi& cups_;
  const PrinterWait& wait_;
  http_t* http_ = nullptr;
  SteadyClock::time_point deadline_;
  bool timed_out_ = false;
};

class CupsJob final : public PrinterJob {
 public:
  CupsJob(std::string queue, std::string library, const PrinterWait& wait)
      : queue_(std::move(queue)), library_(std::move(library)), wait_(wait) {}
  ~CupsJob() override {
    if (!done_ && !Release().ok()) Abandon();
    CloseDrawing();
  }

  PrintStatus Write(std::string_view bytes) override {
    if (done_) return FailedErrno(EBADF);
    bytes_.append(bytes);
    return {};
  }

  // Draws the PDF (once), sends it as a new job unless one is being
  // followed, and follows that job. A stream that prints nothing (the
  // lone CR before a report) sends no job and needs no libcups.
  PrintStatus Release() override {
    if (done_) return {};
    if (!drawn_ && !PrintsInk(bytes_)) {  // the stream prints nothing: no job at all
      done_ = true;
      return {};
    }
    std::string missing;
    const CupsApi* cups = LoadCups(library_, &missing);
    if (cups == nullptr) return Failed(ELIBACC, missing, PrintFault::kLost);
    if (!drawn_) {
      if (PrintStatus status = Draw(); !status.ok()) return status;
    }
    QuietPipe quiet;
    if (job_id_ == 0) {
      if (PrintStatus status = Send(*cups); !status.ok()) return status;
    }
    PrintStatus status = Follow(*cups);
    if (!status.ok()) return status;
    done_ = true;
    bytes_.clear();
    pdf_.clear();
    return {};
  }

  void Abandon() override {
    if (done_) return;
    writer_.End();
    CloseDrawing();
    if (job_id_ != 0) {
      std::string missing;
      if (const CupsApi* cups = LoadCups(library_, &missing)) {
        QuietPipe quiet;
        Cancel(*cups);
      }
    }
    done_ = true;
  }

 private:
  // The PDF, drawn by a child into a memory file the program then reads.
  PrintStatus Draw() {
    if (!writer_.running()) {
      CloseDrawing();
      drawing_fd_ = ::memfd_create("numbrook-report", MFD_CLOEXEC);
      if (drawing_fd_ < 0) return FailedErrno(errno);
      PrintStatus started = writer_.Start([this] { return DrawPdf(bytes_, drawing_fd_); });
      if (!started.ok()) return started;
    }
    PrintStatus status = writer_.Wait(wait_, "the PDF is not drawn yet");
    if (!status.ok()) {
      if (status.fault != PrintFault::kStalled) CloseDrawing();
      return status;
    }
    struct stat info {};
    if (::fstat(drawing_fd_, &info) != 0) return FailedErrno(errno);
    pdf_.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < pdf_.size()) {
      ssize_t n =
          ::pread(drawing_fd_, pdf_.data() + got, pdf_.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int error = n < 0 ? errno : EIO;
        CloseDrawing();
        return FailedErrno(error);
      }
      got += static_cast<std::size_t>(n);
    }
    CloseDrawing();
    drawn_ = true;
    return {};
  }

  void CloseDrawing() {
    if (drawing_fd_ >= 0) ::close(std::exchange(drawing_fd_, -1));
  }

  // A new job holding the PDF. job_id_ names it from its creation on, so a
  // document CUPS did not take cancels it.
  PrintStatus Send(const CupsApi& cups) {
    Connection connection(cups, wait_);
    if (PrintStatus status = connection.Open(); !status.ok()) return status;
    std::string queue = queue_;
    if (queue.empty()) {
      const char* name = cups.get_default2(connection.Arm());
      if (name == nullptr) {
        return connection.Failure("CUPS has no default printer", PrintFault::kLost);
      }
      queue = name;
    }
    queue_name_ = queue;
    Standing standing;
    if (PrintStatus status = AskQueue(cups, connection, &standing); !status.ok()) {
      status.fault = PrintFault::kLost;
      return status;
    }
    int id = cups.create_job(connection.Arm(), queue.c_str(), kJobTitle, 0, nullptr);
    if (id == 0) return connection.Failure("CUPS refused the job for " + queue, PrintFault::kLost);
    job_id_ = id;
    bool sent = cups.start_document(connection.Arm(), queue.c_str(), id, kJobTitle, CUPS_FORMAT_PDF,
                                    1) == HTTP_STATUS_CONTINUE;
    for (std::size_t at = 0; sent && at < pdf_.size(); at += kWriteChunk) {
      std::size_t length = std::min(kWriteChunk, pdf_.size() - at);
      sent = cups.write_request_data(connection.Arm(), pdf_.data() + at, length) ==
             HTTP_STATUS_CONTINUE;
    }
    if (sent) {
      sent = cups.finish_document(connection.Arm(), queue.c_str()) <= IPP_STATUS_OK_CONFLICTING;
    }
    if (!sent) {
      PrintStatus failure = connection.Failure("CUPS did not take the report", PrintFault::kLost);
      Cancel(cups);
      return failure;
    }
    return {};
  }

  // Follows the job until CUPS has printed it, or for the stall limit: a
  // job still queued, held or printing then is left to CUPS. One that CUPS
  // stopped, cancelled or could not print, or that waits on a stopped
  // queue, is lost (cancelled first where it still stands): a retry sends
  // a new one. A server that stops answering is a stall, and a retry
  // follows the same job again.
  PrintStatus Follow(const CupsApi& cups) {
    Connection connection(cups, wait_);
    if (PrintStatus status = connection.Open(); !status.ok()) {
      status.fault = PrintFault::kStalled;
      return status;
    }
    SteadyClock::time_point until = DeadlineOf(wait_);
    for (;;) {
      bool printed = false;
      if (PrintStatus status = Look(cups, connection, &printed); !status.ok() || printed) {
        return status;
      }
      if (SteadyClock::now() >= until) {
        job_id_ = 0;
        return {};
      }
      SteadyClock::time_point next = std::min(until, SteadyClock::now() + kFollowStep);
      while (SteadyClock::now() < next) PollOnce(-1, 0, next, wait_);
    }
  }

  // One look at the job followed: *printed once CUPS has printed it, a
  // failure when it is lost (as Follow tells).
  PrintStatus Look(const CupsApi& cups, Connection& connection, bool* printed) {
    Standing job;
    if (PrintStatus status = AskJob(cups, connection, &job); !status.ok()) return status;
    std::string why = job.message.empty() ? "" : ": " + job.message;
    switch (job.state) {
      case IPP_JSTATE_COMPLETED:
        job_id_ = 0;
        *printed = true;
        return {};
      case IPP_JSTATE_CANCELED:
        job_id_ = 0;
        return Failed(ECANCELED, "the job was cancelled in CUPS" + why, PrintFault::kLost);
      case IPP_JSTATE_ABORTED:
        job_id_ = 0;
        return Failed(EIO, "CUPS could not print the job" + why, PrintFault::kLost);
      case IPP_JSTATE_STOPPED:
        Cancel(cups);
        return Failed(EIO, "CUPS stopped the job" + why, PrintFault::kLost);
      case IPP_JSTATE_PENDING: {
        // A stopped queue keeps its jobs pending without a word.
        Standing queue;
        if (PrintStatus status = AskQueue(cups, connection, &queue); !status.ok()) return status;
        if (queue.state != IPP_PSTATE_STOPPED) return {};
        Cancel(cups);
        std::string said = queue.message.empty() ? "" : ": " + queue.message;
        return Failed(EIO, "the CUPS queue " + queue_name_ + " is stopped" + said,
                      PrintFault::kLost);
      }
      default:
        return {};
    }
  }

  // The job's state, from Get-Job-Attributes. A job CUPS no longer knows
  // has ended: a server that keeps no job history forgets a job as soon
  // as it is printed, and sending it again would print it twice.
  PrintStatus AskJob(const CupsApi& cups, Connection& connection, Standing* job) {
    std::string uri = "ipp://localhost/jobs/" + std::to_string(job_id_);
    if (!connection.Ask(IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", uri, "job-state", job)) {
      if (cups.last_error() == IPP_STATUS_ERROR_NOT_FOUND) {
        job->state = IPP_JSTATE_COMPLETED;
        return {};
      }
      return connection.Failure("CUPS does not tell how the job goes", PrintFault::kStalled);
    }
    return {};
  }

  // The queue's state, from Get-Printer-Attributes.
  PrintStatus AskQueue(const CupsApi& cups, Connection& connection, Standing* queue) {
    std::string uri = "ipp://localhost/printers/" + queue_name_;
    if (!connection.Ask(IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", uri, "printer-state",
                        queue)) {
      if (cups.last_error() == IPP_STATUS_ERROR_NOT_FOUND) {
        return Failed(ENOENT, "CUPS has no queue " + queue_name_, PrintFault::kLost);
      }
      return connection.Failure("CUPS does not tell how the queue " + queue_name_ + " is",
                                PrintFault::kStalled);
    }
    return {};
  }

  // Cancels the job given up, waiting no longer than a moment, so that it
  // does not print after all beside the one a retry sends.
  void Cancel(const CupsApi& cups) {
    int id = std::exchange(job_id_, 0);
    if (id == 0) return;
    PrinterWait grace;
    grace.stall_limit = kCancelGrace;
    Connection connection(cups, grace);
    if (!connection.Open().ok()) return;
    cups.cancel_job2(connection.Arm(), queue_name_.c_str(), id, 0);
  }

  std::string queue_;       // as the user named it: empty for CUPS's default
  std::string queue_name_;  // the queue the job went to
  std::string library_;
  const PrinterWait& wait_;
  std::string bytes_;
  DrawingChild writer_;
  int drawing_fd_ = -1;
  std::string pdf_;
  bool drawn_ = false;
  int job_id_ = 0;  // the job sent and followed; 0 when none stands
  bool done_ = false;
};

class CupsPrinter final : public Printer {
 public:
  CupsPrinter(std::string queue, std::string library)
      : queue_(std::move(queue)), library_(std::move(library)) {}
  std::unique_ptr<PrinterJob> Open(PrintStatus* status) override {
    *status = {};
    return std::make_unique<CupsJob>(queue_, library_, wait());
  }
  std::string Name() const override { return queue_.empty() ? "lp" : "lp:" + queue_; }

 private:
  std::string queue_;
  std::string library_;
};

}  // namespace

std::unique_ptr<Printer> MakeCupsPrinter(std::string queue, std::string_view cups_library) {
  return std::make_unique<CupsPrinter>(std::move(queue), std::string(cups_library));
}

}  // namespace numbrook::sinks
