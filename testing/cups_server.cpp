/*
 * Runs a private cupsd for tests, with its configuration, spool, logs and socket in a scratch
 * folder, and queues that print into PDF files there. The constructor lays out the folder, writes
 * the configuration, points this process's CUPS clients at the socket and starts the server; a
 * failure on the way is left as text in error_, to be checked before use. Queues are then managed
 * through the CUPS command line tools, while jobs are listed and cancelled through libcups over
 * short connections. The destructor stops the server.
 */
#include "testing/cups_server.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace numbrook::kit {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kCupsd = "/usr/sbin/cupsd";
// The PDF printer of cups-filters: its filters hand the PDF on as PDF.
constexpr const char* kPdfDriver = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
constexpr std::chrono::seconds kStartLimit{30};
// How long Stop waits after SIGTERM before it turns to SIGKILL.
constexpr std::chrono::seconds kStopLimit{10};
constexpr std::chrono::milliseconds kPollStep{10};

// True when something accepts connections on the Unix socket.
bool Answers(const std::string& path) {
  // Connecting proves that the server listens, which the mere presence of the socket file would
  // not.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and its last byte is never written, so the path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Starts `words` (found on PATH) with its output into the file `out`; the
// process, or -1 with *error set.
pid_t Spawn(const std::vector<std::string>& words, const std::string& out, int* error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Comes after the open, since it copies whatever standard output is at that point; both streams
  // then share one file.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // argv needs writable pointers, and they point into these strings, so the copy must stay alive
  // and unchanged until the spawn call returns.
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  argv.reserve(copy.size() + 1);
  for (std::string& word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  *error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number instead of setting errno, which is why it is passed on
  // through *error.
  return *error == 0 ? pid : -1;
}

// A connection to the server, closed when it goes.
class Http {
 public:
  // A socket path in place of a host name makes libcups connect over the Unix socket, and the port
  // is then of no account. The attempt gives up after 10000 ms and leaves null, which callers must
  // check.
  explicit Http(const std::string& socket)
      : http_(httpConnect2(socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000,
                           nullptr)) {}
  ~Http() {
    if (http_ != nullptr) httpClose(http_);
  }
  // A copy would close the same connection a second time.
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;
  http_t* get() const { return http_; }

 private:
  http_t* http_;
};

}  // namespace

CupsServer::CupsServer(std::string_view configuration) {
  if (::geteuid() != 0) {
    // Kept apart from the error text, so that a caller can tell this case from a real failure.
    needs_root_ = true;
    error_ = "cupsd runs its filters as the user lp: needs root";
    return;
  }
  if (!scratch_.ok()) {
    error_ = "no temporary folder";
    return;
  }
  const fs::path& dir = scratch_.path();
  // The filters, running as lp, read the spooled files under it.
  ::chmod(dir.c_str(), 0755);
  // cupsd and the command runner open files in these folders, so they must exist before Start.
  for (const char* folder : {"out", "log", "spool", "cache", "state"}) {
    fs::create_directories(dir / folder);
  }
  socket_ = (dir / "cups.sock").string();
  WriteConfiguration(configuration);
  PointClientsAt(socket_);
  Start();
}

void CupsServer::WriteConfiguration(std::string_view configuration) const {
  const fs::path& dir = scratch_.path();
  // The rules let requests through without a password, so the command line tools never stop to ask
  // for one. The caller's lines come last, after the fixed ones.
  WriteFile(dir / "cupsd.conf",
            "Listen " + socket_ +
                "\n"
                "LogLevel debug\n"
                "Browsing No\n"
                "WebInterface No\n"
                "DefaultAuthType None\n"
                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n" +
                std::string(configuration) + "\n");
  const std::string d = dir.string();
  // These paths keep the server away from the system's own CUPS files. FileDevice allows the file:
  // queues that AddQueue makes.
  WriteFile(dir / "cups-files.conf",
            "ServerRoot " + d + "\nRequestRoot " + d + "/spool\nCacheDir " + d +
                "/cache\nStateDir " + d + "/state\nTempDir " + d + "/spool\nAccessLog " + d +
                "/log/access_log\nErrorLog " + d + "/log/error_log\nPageLog " + d +
                "/log/page_log\nPrintcap " + d + "/printcap\nFileDevice Yes\nUser lp\nGroup lp\n");
}

void CupsServer::Start() {
  const std::string d = scratch_.path().string();
  const std::string out = d + "/log/cupsd.out";
  // -f keeps cupsd in the foreground, so the process forked below stays the server itself and can
  // be waited for and signalled.
  std::vector<std::string> words = {
      kCupsd, "-f", "-c", d + "/cupsd.conf", "-s", d + "/cups-files.conf"};
  // Built before the fork: the child of a process with several threads should not allocate memory
  // before its exec.
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // A test that dies without its destructors (a crash, a sanitizer's
    // abort) takes the server with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before the prctl took effect, no signal would ever come; a changed parent
    // id reveals that.
    if (::getppid() != parent) ::_exit(1);
    // This descriptor closes at the exec, while its copies on standard output and error stay open.
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    ::execv(kCupsd, argv.data());
    ::_exit(127);
  }
  if (pid_ < 0) {
    error_ = std::string("cannot start ") + kCupsd + ": " + std::strerror(errno);
    return;
  }
  Clock::time_point deadline = Clock::now() + kStartLimit;
  while (!Answers(socket_)) {
    int status;
    // Looks for an early end on each round, so a bad configuration is reported at once and not
    // after 30 seconds.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The process has been reaped and its number may be reused, so Stop must not signal it.
      pid_ = -1;
      // The raw wait status is shown: a failed exec, exit code 127, reads as 127 * 256 = 32512.
      error_ = "cupsd ended at its start, wait status " + std::to_string(status) + ": " +
               ReadFile(out) + Log();
      return;
    }
    if (Clock::now() >= deadline) {
      // The process still runs and pid_ is kept, so the destructor will end it.
      error_ = "cupsd does not answer on " + socket_;
      return;
    }
    std::this_thread::sleep_for(kPollStep);
  }
}

CupsServer::~CupsServer() { Stop(); }

// Reaches libcups in this process and also the tools started by Run, which inherit the
// environment.
void CupsServer::PointClientsAt(const std::string& server) {
  ::setenv("CUPS_SERVER", server.c_str(), 1);
  // libcups keeps the server it read; this makes it read CUPS_SERVER again.
  cupsSetServer(nullptr);
}

void CupsServer::Stop() {
  // Makes a second call harmless, and keeps 0 and -1 from kill, where they would mean a whole
  // group or every process.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  Clock::time_point deadline = Clock::now() + kStopLimit;
  int status;
  // waitpid gives 0 while the server still runs; anything else ends the wait.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(kPollStep);
  }
  pid_ = -1;
}

// The command's output replaces that of the one before, so error_ quotes the command that failed
// and no earlier one.
bool CupsServer::Run(const std::vector<std::string>& words) {
  const std::string out = (folder() / "log" / "command.out").string();
  int error = 0;
  pid_t pid = Spawn(words, out, &error);
  if (pid < 0) {
    error_ = words[0] + ": " + std::strerror(error);
    return false;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal counts as failure, just as a nonzero exit code does.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  error_ = words[0] + " failed: " + ReadFile(out);
  return false;
}

// -E has to follow -p: there it enables the queue and lets it accept jobs, while placed first it
// would ask for encryption. The queue's device is the file that Output names.
bool CupsServer::AddQueue(std::string_view name, bool make_default) {
  const std::string queue(name);
  if (!Run({"lpadmin", "-p", queue, "-E", "-v", "file://" + Output(name).string(), "-P",
            kPdfDriver})) {
    return false;
  }
  // The queue must exist before it can become the default.
  return !make_default || Run({"lpadmin", "-d", queue});
}

fs::path CupsServer::Output(std::string_view queue) const {
  return folder() / "out" / (std::string(queue) + ".pdf");
}

bool CupsServer::Disable(std::string_view queue) {
  return Run({"cupsdisable", std::string(queue)});
}

bool CupsServer::Enable(std::string_view queue) { return Run({"cupsenable", std::string(queue)}); }

// With "indefinite", jobs sent from then on arrive held; those already in the queue keep their
// state.
bool CupsServer::HoldNewJobs(std::string_view queue, bool hold) {
  return Run({"lpadmin", "-p", std::string(queue), "-o",
              std::string("job-hold-until-default=") + (hold ? "indefinite" : "no-hold")});
}

std::vector<CupsServer::Job> CupsServer::Jobs(std::string_view queue) const {
  std::vector<Job> jobs;
  Http http(socket_);
  if (http.get() == nullptr) return jobs;
  cups_job_t* list = nullptr;
  const std::string name(queue);
  // The 0 asks for the jobs of all users, and finished ones are listed too. An error gives -1,
  // which leaves the list empty.
  int count = cupsGetJobs2(http.get(), &list, name.c_str(), 0, CUPS_WHICHJOBS_ALL);
  for (int i = 0; i < count; ++i) jobs.push_back({list[i].id, static_cast<int>(list[i].state)});
  cupsFreeJobs(count, list);
  // Job ids grow as jobs are created, so this is the order of sending.
  std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
  return jobs;
}

bool CupsServer::Cancel(std::string_view queue, int job_id) {
  Http http(socket_);
  const std::string name(queue);
  // The last argument 0 cancels without purging, so the job can still be listed by Jobs as
  // cancelled.
  return http.get() != nullptr &&
         cupsCancelJob2(http.get(), name.c_str(), job_id, 0) <= IPP_STATUS_OK_CONFLICTING;
}

// Pending and processing jobs count as busy; held, stopped, cancelled and finished ones are
// settled. The queue is looked at before the clock, so even a limit of 0 gets one look.
bool CupsServer::WaitUntilSettled(std::string_view queue, std::chrono::milliseconds limit) const {
  Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    bool busy = false;
    for (const Job& job : Jobs(queue)) {
      busy = busy || job.state == IPP_JSTATE_PENDING || job.state == IPP_JSTATE_PROCESSING;
    }
    if (!busy) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

std::string CupsServer::Log() const { return ReadFile(folder() / "log" / "error_log"); }

}  // namespace numbrook::kit
