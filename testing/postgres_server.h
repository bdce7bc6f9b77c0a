// Test-only: a PostgreSQL server of the test's own, made fresh in a scratch
// folder and stopped (and removed) when the object goes, also when the test
// failed, and ended with the test's process however that ends. Debian's server binaries
// (/usr/lib/postgresql/N/bin) are used as they are; nothing of the machine's own clusters is
// touched.
//
// The server listens on no network address, only on a socket in its folder,
// so any number of them run at once. initdb refuses to run as root: a test
// run as root starts it as Debian's `postgres` user, any other as the user
// it runs as. Its superuser role is always `postgres`.
//
// Authentication on the socket is `trust` (a test connects as any role by
// naming it: "user=pupil1"), or, with `peer`, the operating system's user of
// the connecting process, root mapped to the superuser; then the socket's
// folder is open to every user so that real users can connect.
#ifndef NUMBROOK_TESTING_POSTGRES_SERVER_H_
#define NUMBROOK_TESTING_POSTGRES_SERVER_H_

#include <optional>
#include <string>
#include <vector>

#include "testing/kit.h"

namespace numbrook::kit {

class PostgresServer {
 public:
  struct Settings {
    bool peer = false;
    bool durable = false;  // fsync as a real server does (benchmarks); tests go without
    std::string more;      // lines added to postgresql.conf
  };
  PostgresServer() : PostgresServer(Settings{}) {}
  explicit PostgresServer(const Settings& settings);
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Empty when the server runs; else why it does not (the test should stop
  // or skip there).
  const std::string& error() const { return error_; }
  // True when the machine has no PostgreSQL server binaries at all.
  bool missing() const { return missing_; }

  // The folder of the socket, and the libpq connection string that reaches
  // `database` as `user` (empty user: as the connecting process's user).
  const std::string& socket_folder() const { return socket_folder_; }
  std::string Name(const std::string& database, const std::string& user = "") const;

  // Runs `sql` (one or more statements) with psql as the superuser in
  // `database`; its output (unaligned, tuples only), or nullopt on failure
  // (error() then says why).
  std::optional<std::string> Psql(const std::string& database, const std::string& sql);

  // Stops the server (a fast stop: the sessions ended) and starts it again
  // on the same socket and data.
  bool Stop();
  bool Start();

 private:
  bool Run(const std::vector<std::string>& argv, std::string* output);
  // Makes the cluster in data_ (a copy of one kept), or says why not.
  bool MakeCluster();
  bool Initdb(const std::string& folder);
  bool WriteSettings(const Settings& settings);

  std::string bin_;
  ScratchFolder folder_{"numbrook-postgres"};
  std::string socket_folder_;
  std::string data_;
  unsigned uid_ = 0;
  unsigned gid_ = 0;
  bool as_other_user_ = false;
  int pid_ = -1;  // the server's process, a child of the test's
  bool missing_ = false;
  std::string error_;
};

}  // namespace numbrook::kit

#endif  // NUMBROOK_TESTING_POSTGRES_SERVER_H_
