// A program run to its end as a child of the bench, its standard output
// into a file: how long it took, wall clock, and its peak memory (the
// child's maximum resident size from wait4). The benches time and weigh
// the teacher's command and the plain SQL beside it so.
#ifndef NUMBROOK_BENCH_CHILD_RUN_H_
#define NUMBROOK_BENCH_CHILD_RUN_H_

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace numbrook::bench {

struct ChildRun {
  bool ok = false;  // it ran and exited with status 0
  double seconds = 0;
  double peak_mib = 0;
};

// Runs argv (argv[0] a path, not looked up) with its standard output into
// `out`, made or emptied.
inline ChildRun RunChild(const std::vector<std::string>& args, const std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  ChildRun run;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024;
  return run;
}

}  // namespace numbrook::bench

#endif  // NUMBROOK_BENCH_CHILD_RUN_H_
