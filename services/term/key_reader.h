// The keyboard of the terminal: raw bytes from standard input, decoded by
// KeyDecoder.
//
// Read waits for the terminal's bytes or for the wake-up pipe of
// terminal_signals.h, whichever comes first; what the signal handlers
// noted is acted on by the caller's take_notes, before the wait and after
// a wake. A terminal that has hung up (a read that fails or finds the end,
// a poll that reports it gone) is noted once and for all: Gone. The escape
// delay is ESCDELAY's, in milliseconds, when it gives one from 0 to 10000,
// else 25 ms. Nothing here knows ncurses.
#ifndef NUMBROOK_SERVICES_TERM_KEY_READER_H_
#define NUMBROOK_SERVICES_TERM_KEY_READER_H_

#include <cstdint>
#include <functional>

#include "services/term/key_decoder.h"

namespace numbrook {

// The escape delay an ESCDELAY of text gives (text may be null).
int EscapeDelayOf(const char* text);

// A steady clock in milliseconds, as the decoder counts.
std::int64_t NowMs();

class KeyReader {
 public:
  // The escape delay from ESCDELAY.
  KeyReader();

  // Reads what the terminal has sent, waiting at most wait_ms (-1: until
  // something comes). True when bytes came or take_notes found a note
  // (which it acts on, and answers true for): the caller looks again.
  bool Read(int wait_ms, const std::function<bool()>& take_notes);
  // The next whole key, or keys::kNone.
  int Next() { return decoder_.Next(NowMs()); }
  // How long to wait before Next may find a key; -1 without one pending.
  int WaitMs() const { return decoder_.WaitMs(NowMs()); }
  bool Gone() const { return gone_; }

 private:
  KeyDecoder decoder_;
  bool gone_ = false;  // the terminal hung up
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_TERM_KEY_READER_H_
