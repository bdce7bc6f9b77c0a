#include "testing/postgres_server.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace numbrook::kit {
namespace {

namespace fs = std::filesystem;

// The newest of Debian's server versions installed, or "".
std::string ServerBinaries() {
  std::error_code error;
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
    if (fs::exists(entry.path() / "bin" / "initdb", error)) found.push_back(entry.path() / "bin");
  }
  if (found.empty()) return "";
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    return std::stoi(a.parent_path().filename().string()) <
           std::stoi(b.parent_path().filename().string());
  });
  return found.back().string();
}

constexpr const char* kPort = "5432";  // the socket's folder is the server's own

}  // namespace

PostgresServer::PostgresServer(const Settings& settings) {
  bin_ = ServerBinaries();
  if (bin_.empty()) {
    missing_ = true;
    error_ = "no PostgreSQL server installed (/usr/lib/postgresql/*/bin/initdb)";
    return;
  }
  if (!folder_.ok()) {
    error_ = "no scratch folder";
    return;
  }
  socket_folder_ = folder_.path().string();
  data_ = folder_ / "data";
  uid_ = ::geteuid();
  gid_ = ::getegid();
  if (uid_ == 0) {
    const passwd* postgres = ::getpwnam("postgres");
    if (postgres == nullptr) {
      error_ = "running as root, and no user postgres to run the server as";
      return;
    }
    uid_ = postgres->pw_uid;
    gid_ = postgres->pw_gid;
    as_other_user_ = true;
    if (::chown(socket_folder_.c_str(), uid_, gid_) != 0) {
      error_ = "cannot give the scratch folder to postgres";
      return;
    }
  }
  ::chmod(socket_folder_.c_str(), settings.peer ? 0755 : 0700);
  if (!MakeCluster()) return;
  if (!WriteSettings(settings)) return;
  Start();
}

PostgresServer::~PostgresServer() { Stop(); }

bool PostgresServer::Initdb(const std::string& folder) {
  std::string output;
  if (!Run({bin_ + "/initdb", "-D", folder, "-U", "postgres", "-A", "trust", "-E", "UTF8",
            "--locale=C.UTF-8", "--no-instructions", "--no-sync"},
           &output)) {
    error_ = "initdb failed: " + output;
    return false;
  }
  return true;
}

// initdb takes 0.8 s of processor time, a copy of its cluster a tenth of
// that: the cluster initdb made once for this server version and user is
// kept in the build tree (40 MB), and each server starts on a copy. It is
// made by the first test that finds none, in a folder of that test's own
// renamed into place, so a test beside it never sees one half made (the
// first rename wins). Where none can be kept, initdb makes the server's
// own.
bool PostgresServer::MakeCluster() {
  std::error_code error;
  const fs::path kept = fs::path(NUMBROOK_TEST_TREE) /
                        ("postgres-cluster-" + fs::path(bin_).parent_path().filename().string() +
                         "-" + std::to_string(uid_));
  if (!fs::exists(kept / "PG_VERSION", error)) {
    fs::path part = kept;
    part += ".part-" + std::to_string(::getpid());
    fs::remove_all(part, error);
    if (error || !fs::create_directory(part, error) ||
        (as_other_user_ && ::chown(part.c_str(), uid_, gid_) != 0)) {
      return Initdb(data_);
    }
    if (!Initdb(part)) {
      fs::remove_all(part, error);
      return false;
    }
    fs::rename(part, kept, error);
    if (error) fs::remove_all(part, error);
  }
  // Copied as the server's user, whose files they stay.
  std::string output;
  if (!Run({"/bin/cp", "-a", kept.string(), data_}, &output)) {
    error_ = "cannot copy the kept cluster: " + output;
    return false;
  }
  return true;
}

bool PostgresServer::WriteSettings(const Settings& settings) {
  std::string conf = "listen_addresses = ''\nport = " + std::string(kPort) +
                     "\nunix_socket_directories = '" + socket_folder_ +
                     "'\nunix_socket_permissions = 0777\nmax_connections = 40\n"
                     "log_min_messages = warning\n";
  if (!settings.durable) conf += "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
  conf += settings.more;
  std::string hba = "local all all trust\n";
  if (settings.peer) {
    hba = "local all all peer map=numbrook\n";
    if (!WriteFile(data_ + "/pg_ident.conf",
                   "numbrook root postgres\nnumbrook postgres postgres\nnumbrook /^(.*)$ \\1\n")) {
      error_ = "cannot write pg_ident.conf";
      return false;
    }
  }
  if (!WriteFile(data_ + "/postgresql.auto.conf", conf) ||
      !WriteFile(data_ + "/pg_hba.conf", hba)) {
    error_ = "cannot write the server's settings";
    return false;
  }
  // Written by root: the server's user must own them to read them.
  for (const char* file : {"/postgresql.auto.conf", "/pg_hba.conf", "/pg_ident.conf"}) {
    if (as_other_user_ && ::chown((data_ + file).c_str(), uid_, gid_) != 0) {
      error_ = "cannot give the settings to the server's user";
      return false;
    }
  }
  return true;
}

bool PostgresServer::Start() {
  // The server itself in the foreground, a child of the test: one that dies
  // without its destructors (a crash, a sanitizer's abort, a kill) takes
  // the server with it by the parent-death signal, set once the server's
  // user is taken (a change of user clears it). SIGQUIT: an immediate stop.
  const std::string log = folder_ / "server.log";
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) {
    error_ = "cannot fork the server";
    return false;
  }
  if (pid_ == 0) {
    if (as_other_user_ &&
        (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0)) {
      ::_exit(99);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
    if (::getppid() != parent) ::_exit(1);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    const std::string server = bin_ + "/postgres";
    const char* argv[] = {server.c_str(), "-D", data_.c_str(), nullptr};
    ::execv(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  // Ready when the server says so in its pid file (as pg_ctl -w reads it),
  // or given up when it ends first.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "the server ended as it started: " + ReadFile(log);
      return false;
    }
    if (ReadFile(data_ + "/postmaster.pid").find("\nready") != std::string::npos) {
      error_.clear();
      return true;
    }
    ::poll(nullptr, 0, 10);
  }
  error_ = "the server was not ready within 60 s: " + ReadFile(log);
  Stop();
  return false;
}

bool PostgresServer::Stop() {
  if (pid_ <= 0) return true;
  ::kill(pid_, SIGINT);  // a fast stop: sessions ended, the data made whole
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return true;
}

std::string PostgresServer::Name(const std::string& database, const std::string& user) const {
  std::string name = "host=" + socket_folder_ + " port=" + kPort + " dbname=" + database;
  if (!user.empty()) name += " user=" + user;
  return name;
}

std::optional<std::string> PostgresServer::Psql(const std::string& database,
                                                const std::string& sql) {
  std::string output;
  if (!Run({bin_ + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", socket_folder_,
            "-p", kPort, "-U", "postgres", "-d", database, "-c", sql},
           &output)) {
    error_ = "psql failed: " + output;
    return std::nullopt;
  }
  return output;
}

// Runs a program of the server as the server's user, its output (both
// streams) into a file and then into *output; true when it ended with 0.
bool PostgresServer::Run(const std::vector<std::string>& argv, std::string* output) {
  const std::string log = folder_ / "command.out";
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // psql as the test's own user (root is mapped to the superuser); the
    // server's programs as the server's user.
    const bool server_program = argv[0].find("/psql") == std::string::npos;
    if (as_other_user_ && server_program &&
        (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0)) {
      ::_exit(99);
    }
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 && server_program) ::_exit(98);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    ::chdir("/");
    std::vector<char*> raw;
    raw.reserve(argv.size() + 1);
    for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  *output = ReadFile(log);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace numbrook::kit
