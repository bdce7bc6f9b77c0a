// Fuzzes the key decoder with any bytes, cut into any reads, at any times.
//
// Input: the first byte picks the escape delay (1-64 ms); then each read is
// one control byte, low nibble the read's length (0-15 bytes taken from the
// input that follows), high nibble the pause before it (a table from 0 ms to
// a second, several entries on either side of the default delay).
//
// The reads are replayed as the terminal backend drives the decoder: before
// a read the caller sleeps for WaitMs and asks for keys when that time comes
// first; after a read it takes every key ready. Checked:
//   - every key is a character (keys::IsCharacter) or one of the named codes
//     of keys.h that a decoder may give (never kNone from a ready queue,
//     never the backends' kResize);
//   - WaitMs is -1 only with nothing held and never longer than the delay;
//     when it says 0, Next gives a key or settles what was held, so it does
//     not say 0 again (the caller would spin);
//   - once the delay has passed after the last byte, nothing stays held;
//   - the keys do not depend on how the bytes were cut into reads: the same
//     bursts (reads closer together than the delay), each fed whole, or fed
//     one byte at a time, give the same keys in the same order.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "services/cells/keys.h"
#include "services/term/key_decoder.h"

namespace {

namespace keys = numbrook::keys;

constexpr int kPausesMs[16] = {0, 0, 0, 1, 2, 5, 10, 20, 24, 25, 26, 30, 50, 64, 100, 1000};

struct Read {
  std::string bytes;
  std::int64_t at_ms = 0;
};

bool KnownKey(int key) {
  if (keys::IsCharacter(key)) return true;
  switch (key) {
    case keys::kEsc:
    case keys::kEnter:
    case keys::kTab:
    case keys::kShiftTab:
    case keys::kLeft:
    case keys::kRight:
    case keys::kUp:
    case keys::kDown:
    case keys::kHome:
    case keys::kEnd:
    case keys::kInsert:
    case keys::kDelete:
    case keys::kBackspace:
    case keys::kPageUp:
    case keys::kPageDown:
    case keys::kCtrlEsc:
    case keys::kCtrlEnter:
    case keys::kF1:
    case keys::kUntypeable:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void Fail(const char* what, int value) {
  std::fprintf(stderr, "key decoder: %s (%d)\n", what, value);
  std::abort();
}

// Takes every ready key at `now`, checking WaitMs against what Next gives.
void Drain(numbrook::KeyDecoder& d, std::int64_t now, int delay, std::vector<int>* out) {
  for (;;) {
    const int wait = d.WaitMs(now);
    if (wait < -1 || wait > delay) Fail("WaitMs out of range", wait);
    const int key = d.Next(now);
    if (key == keys::kNone) {
      // 0 means "ask now"; asking must settle what was held, or the caller
      // would spin without sleeping.
      if (d.WaitMs(now) == 0) Fail("WaitMs stays 0 with no key to give", 0);
      return;
    }
    if (wait == -1) Fail("a key although WaitMs said nothing is pending", key);
    if (!KnownKey(key)) Fail("key code outside keys.h", key);
    out->push_back(key);
  }
}

// Replays `reads` as the backend would: wake at WaitMs when it comes before
// the next read, feed, drain; at the end wait out the delay.
std::vector<int> Replay(const std::vector<Read>& reads, int delay, bool byte_by_byte) {
  numbrook::KeyDecoder d(delay);
  std::vector<int> got;
  std::int64_t now = 0;
  for (const Read& r : reads) {
    const int wait = d.WaitMs(now);
    if (wait > 0 && now + wait <= r.at_ms) Drain(d, now + wait, delay, &got);
    now = r.at_ms;
    if (byte_by_byte) {
      for (char c : r.bytes) d.Feed(std::string_view(&c, 1), now);
    } else {
      d.Feed(r.bytes, now);
    }
    Drain(d, now, delay, &got);
  }
  const int wait = d.WaitMs(now);
  if (wait > 0) Drain(d, now + wait, delay, &got);
  if (d.WaitMs(now + delay) != -1)
    Fail("a prefix still held after the delay", d.WaitMs(now + delay));
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int delay = 1 + data[0] % 64;
  std::vector<Read> reads;
  std::int64_t now = 0;
  for (std::size_t i = 1; i < size;) {
    const std::uint8_t control = data[i++];
    const std::size_t length = std::min<std::size_t>(control & 0x0F, size - i);
    now += kPausesMs[control >> 4];
    // A read of nothing is no read: the pause runs on into the next one.
    if (length > 0)
      reads.push_back(Read{std::string(reinterpret_cast<const char*>(data + i), length), now});
    i += length;
  }

  // Reads closer together than the delay form one burst, fed at the time of
  // its last read: the time the next pause is measured from.
  std::vector<Read> bursts;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (i == 0 || reads[i].at_ms - reads[i - 1].at_ms >= delay) bursts.push_back(Read{});
    bursts.back().bytes += reads[i].bytes;
    bursts.back().at_ms = reads[i].at_ms;
  }

  const std::vector<int> as_read = Replay(reads, delay, false);
  if (Replay(bursts, delay, false) != as_read) Fail("keys depend on how a burst was cut", 0);
  if (Replay(bursts, delay, true) != as_read) Fail("keys differ when fed byte by byte", 0);
  return 0;
}
