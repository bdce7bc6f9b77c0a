/*
 * Holds each job's bytes in the printer's own `jobs` list and fails by the printer's counters.
 * Open adds a string to that list and hands back a MemoryJob, which appends to the string and,
 * once released or abandoned, takes itself out of open_jobs and into the matching count. Jobs keep
 * a reference to the printer, so the printer must outlive them.
 */
#include "services/printer/memory_printer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace numbrook {

namespace {

PrintStatus Failure(const MemoryPrinter& printer, std::size_t written = 0) {
  PrintStatus status;
  status.code = printer.fail_code;
  status.text = std::strerror(printer.fail_code);
  status.fault = printer.fail_fault;
  status.written = written;
  return status;
}

}  // namespace

class MemoryJob final : public PrinterJob {
 public:
  MemoryJob(MemoryPrinter& printer, std::size_t job) : printer_(printer), job_(job) {}
  ~MemoryJob() override { Release(); }
  PrintStatus Write(std::string_view bytes) override {
    MemoryPrinter& p = printer_;
    ++p.writes;
    if (done_) {
      PrintStatus status;
      status.code = EBADF;
      status.text = std::strerror(EBADF);
      return status;
    }
    // The failing window counts writes over all jobs: with fail_write_at 3 and fail_writes 2,
    // calls 3 and 4 fail and call 5 goes through. A fail_write_at of 0 turns it off.
    bool fails = p.fail_write_at > 0 && p.writes >= p.fail_write_at &&
                 p.writes < p.fail_write_at + p.fail_writes;
    if (!fails) {
      p.jobs[job_].append(bytes);
      return {};
    }
    std::size_t sent = std::min(p.fail_after_bytes, bytes.size());
    p.jobs[job_].append(bytes.substr(0, sent));
    return Failure(p, sent);
  }
  PrintStatus Release() override {
    if (done_) return {};
    if (printer_.fail_releases > 0) {
      --printer_.fail_releases;
      return Failure(printer_);
    }
    done_ = true;
    --printer_.open_jobs;
    ++printer_.released_jobs;
    return {};
  }
  void Abandon() override {
    if (done_) return;
    done_ = true;
    --printer_.open_jobs;
    ++printer_.abandoned_jobs;
  }

 private:
  MemoryPrinter& printer_;
  // An index, not a reference to the string: a later Open may reallocate `jobs`.
  std::size_t job_;
  bool done_ = false;
};

std::unique_ptr<PrinterJob> MemoryPrinter::Open(PrintStatus* status) {
  if (fail_opens > 0) {
    --fail_opens;
    *status = Failure(*this);
    return nullptr;
  }
  *status = {};
  jobs.emplace_back();
  ++open_jobs;
  return std::make_unique<MemoryJob>(*this, jobs.size() - 1);
}

std::string MemoryPrinter::AllBytes() const {
  std::string all;
  for (const std::string& job : jobs) all += job;
  return all;
}

}  // namespace numbrook
