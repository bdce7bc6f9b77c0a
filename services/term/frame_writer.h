// The terminal's output for ncurses, gathered so that each frame goes to
// the terminal in one write.
//
// ncurses writes a frame in many small writes (it flushes at every cursor
// movement), and a terminal may show one half drawn. So it is given a
// descriptor of its own for the terminal (Output), which Begin points at a
// pipe while a frame is drawn and End points back, sending what the pipe
// gathered in one write (a pipe, not a file, which ulimit -f would reach).
// A frame the pipe might not hold would block ncurses for good: a huge
// window's goes straight out in ncurses' own writes, as do all frames when
// the pipe cannot be made. Bytes set by Prefix go first, either way. The
// terminal itself (modes, size) is still standard output; nothing here
// knows ncurses.
#ifndef NUMBROOK_SERVICES_TERM_FRAME_WRITER_H_
#define NUMBROOK_SERVICES_TERM_FRAME_WRITER_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace numbrook {

class FrameWriter {
 public:
  FrameWriter() = default;
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;
  ~FrameWriter() { Close(); }

  // Makes ncurses' descriptor and the pipe; false (errno set) when the
  // descriptor cannot be made. Without the pipe, frames go straight out.
  bool Open();
  // Closes both (the stream too).
  void Close();
  // The stream for ncurses to write to; null until Open.
  FILE* Output() const { return output_; }

  // Sent before the next frame's own bytes.
  void Prefix(std::string_view bytes) { prefix_.assign(bytes); }

  // Before a frame of a window of cells cells is drawn: true when its
  // bytes are gathered (End sends them), false when they go straight out
  // (the prefix has gone already).
  bool Begin(long cells);
  // After a gathered frame is drawn: sends it unless send is false (a stop
  // came while it was made and the terminal is the shell's).
  void End(bool send);

 private:
  FILE* output_ = nullptr;  // ncurses' output: a descriptor of its own
  int fd_ = -1;             // the terminal, or the pipe while a frame is made
  int pipe_[2] = {-1, -1};  // gathers a frame
  long capacity_ = 0;       // bytes the pipe holds
  std::string frame_;
  std::string prefix_;
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_TERM_FRAME_WRITER_H_
