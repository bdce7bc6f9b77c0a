#include "testing/postgres_server.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

PostgresServer::PostgresServer(Settings settings) {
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
  std::string output;
  if (!Run({bin_ + "/initdb", "-D", data_, "-U", "postgres", "-A", "trust", "-E", "UTF8",
            "--locale=C.UTF-8", "--no-instructions", "--no-sync"},
           &output)) {
    error_ = "initdb failed: " + output;
    return;
  }
  if (!WriteSettings(settings)) return;
  Start();
}

PostgresServer::~PostgresServer() {
  if (running_) Stop();
}

bool PostgresServer::WriteSettings(const Settings& settings) {
  std::string conf = "listen_addresses = ''\nport = " + std::string(kPort) +
                     "\nunix_socket_directories = '" + socket_folder_ +
                     "'\nunix_socket_permissions = 0777\nmax_connections = 40\n"
                     "log_min_messages = warning\n";
  if (!settings.durable) conf += "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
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
  std::string output;
  if (!Run({bin_ + "/pg_ctl", "-D", data_, "-l", folder_ / "server.log", "-w", "-t", "60", "start"},
           &output)) {
    error_ = "pg_ctl start failed: " + output + ReadFile(folder_ / "server.log");
    return false;
  }
  running_ = true;
  error_.clear();
  return true;
}

bool PostgresServer::Stop() {
  std::string output;
  const bool stopped =
      Run({bin_ + "/pg_ctl", "-D", data_, "-w", "-t", "60", "-m", "fast", "stop"}, &output);
  if (!stopped) error_ = "pg_ctl stop failed: " + output;
  running_ = !stopped;
  return stopped;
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
