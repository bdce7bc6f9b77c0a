// A frame in one write (see frame_writer.h).
#include "services/term/frame_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include "services/term/terminal_signals.h"

namespace numbrook {

bool FrameWriter::Open() {
  // The copy gets a number of 3 or more, clear of the standard streams.
  fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  output_ = fd_ >= 0 ? fdopen(fd_, "w") : nullptr;
  if (output_ == nullptr) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return false;
  }
  if (pipe2(pipe_, O_CLOEXEC) == 0) {
    // End reads until the pipe is empty; pipe_[1] stays open, so a blocking read would wait there
    // for good.
    fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
    fcntl(pipe_[1], F_SETPIPE_SZ, 1 << 20);
    capacity_ = fcntl(pipe_[1], F_GETPIPE_SZ);
  } else {
    pipe_[0] = pipe_[1] = -1;
  }
  return true;
}

void FrameWriter::Close() {
  // Closing the stream closes fd_ with it, so fd_ is only forgotten below.
  if (output_ != nullptr) fclose(output_);
  output_ = nullptr;
  fd_ = -1;
  for (int& end : pipe_) {
    if (end >= 0) close(end);
    end = -1;
  }
}

bool FrameWriter::Begin(long cells) {
  // Some 30 bytes a cell at worst.
  long worst = cells * 32 + 4096;
  // With 1048576 bytes granted, 32640 cells are the most that is gathered; 80 by 25 needs 68096
  // bytes.
  if (pipe_[1] < 0 || worst > capacity_ || dup2(pipe_[1], fd_) < 0) {
    WriteToTerminal(prefix_);
    prefix_.clear();
    return false;
  }
  return true;
}

void FrameWriter::End(bool send) {
  dup2(STDOUT_FILENO, fd_);
  frame_.assign(prefix_);
  prefix_.clear();
  char buffer[16384];
  ssize_t got;
  while ((got = read(pipe_[0], buffer, sizeof buffer)) > 0) {
    frame_.append(buffer, static_cast<std::size_t>(got));
  }
  if (send) WriteToTerminal(frame_);
}

}  // namespace numbrook
