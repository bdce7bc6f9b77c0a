/*
 * Checks that a gathered frame reaches the terminal whole, after its prefix, or not at all. The
 * fixture puts a nonblocking pipe in place of standard output, Draw writes as ncurses would, and
 * Sent empties the pipe to show what has arrived so far. SetUp must come before Open, which copies
 * whatever standard output is at that moment.
 */
#include "services/term/frame_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace numbrook {
namespace {

// Standard output pointed at a pipe for the test's length.
class FrameWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    // Nonblocking, so that Sent stops at an empty pipe instead of waiting.
    ASSERT_EQ(pipe2(terminal_, O_NONBLOCK), 0);
    saved_stdout_ = dup(STDOUT_FILENO);
    dup2(terminal_[1], STDOUT_FILENO);
  }
  void TearDown() override {
    dup2(saved_stdout_, STDOUT_FILENO);
    close(saved_stdout_);
    close(terminal_[0]);
    close(terminal_[1]);
  }
  std::string Sent() {
    std::string sent;
    char buffer[4096];
    ssize_t got;
    while ((got = read(terminal_[0], buffer, sizeof buffer)) > 0) sent.append(buffer, got);
    return sent;
  }
  // What ncurses would do: write and flush, piece by piece.
  static void Draw(FrameWriter& writer, const char* text) {
    std::fputs(text, writer.Output());
    std::fflush(writer.Output());
  }

  int terminal_[2] = {-1, -1};
  int saved_stdout_ = -1;
};

TEST_F(FrameWriterTest, FrameIsHeldUntilItsEndThenSentWithThePrefixFirst) {
  FrameWriter writer;
  ASSERT_TRUE(writer.Open());
  writer.Prefix("<home>");
  // 2000 cells need 68096 bytes, above Linux's usual 65536 for a pipe, so Open must have enlarged
  // it.
  ASSERT_TRUE(writer.Begin(80 * 25));
  Draw(writer, "abc");
  Draw(writer, "def");
  EXPECT_EQ(Sent(), "");
  writer.End(true);
  EXPECT_EQ(Sent(), "<home>abcdef");
  // Once the frame is sent, ncurses writes to the terminal again.
  Draw(writer, "after");
  EXPECT_EQ(Sent(), "after");
}

TEST_F(FrameWriterTest, FrameMadeDuringAStopIsDropped) {
  FrameWriter writer;
  ASSERT_TRUE(writer.Open());
  ASSERT_TRUE(writer.Begin(80 * 25));
  Draw(writer, "lost");
  writer.End(false);
  EXPECT_EQ(Sent(), "");
  ASSERT_TRUE(writer.Begin(80 * 25));
  Draw(writer, "next");
  writer.End(true);
  EXPECT_EQ(Sent(), "next");
}

TEST_F(FrameWriterTest, WindowTooLargeForThePipeGoesStraightOut) {
  FrameWriter writer;
  ASSERT_TRUE(writer.Open());
  writer.Prefix("<home>");
  // Begin itself sends the prefix here, so it arrives before anything is drawn.
  EXPECT_FALSE(writer.Begin(1L << 30));
  EXPECT_EQ(Sent(), "<home>");
  Draw(writer, "direct");
  EXPECT_EQ(Sent(), "direct");
}

}  // namespace
}  // namespace numbrook
