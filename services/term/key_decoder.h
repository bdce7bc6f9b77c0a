// Turns the bytes a terminal sends into the program's key codes (keys.h).
//
// Pure: no tty, no clock. The caller feeds bytes as they are read, with the
// time they arrived, and asks for keys with the time it asks at. Time
// matters only for a held prefix: a lone ESC is the Esc key once the escape
// delay has passed with no further byte, and a sequence cut off that long is
// dropped. Bytes that arrive together or within the delay form one key.
//
// What it understands:
//   - plain bytes: 0d Enter, 09 Tab, 7f and 08 Backspace, and the fallbacks
//     that work in every terminal: 0a (Ctrl-J) Ctrl-Enter, 18 (Ctrl-X)
//     Ctrl-Esc, 07 (Ctrl-G) F1. Other control bytes are dropped.
//   - CSI and SS3 sequences of xterm, VTE, rxvt, the Linux console and tmux
//     (arrows, Home, End, Page Up, Page Down, Insert, Delete, Shift-Tab, F1
//     in all its forms),
//     xterm's modifyOtherKeys (CSI 27;mod;code~) and the kitty keyboard
//     protocol (CSI code;mod u), which carry Ctrl-Enter and Ctrl-Esc.
//   - UTF-8 text, turned into code page 437 bytes; a character with no
//     glyph there, or a malformed byte, is keys::kUntypeable.
// Anything else that starts with ESC (an unknown sequence, Alt with a key)
// is read to its final byte and dropped whole, so nothing stray is typed;
// but ESC and then a control byte (Enter, Backspace, Ctrl-J...) is Esc and
// that key, as GNU screen and tmux send an Esc typed just before it.
// So are the strings terminals send on their own, as replies to another
// program's queries (OSC ESC ], DCS ESC P, APC ESC _, PM ESC ^ and SOS
// ESC X, ended by ST = ESC \ or by BEL, as terminals send them): their content is
// not kept beyond its first bytes, so a string of any length costs little.
// A reply never holds a control byte but its terminator, so one that comes
// inside a string (Enter, Tab, Backspace 7f, Ctrl-J, Ctrl-A...)
// shows the string was keys: Alt-P, Alt-] and the like typed quickly, or
// Esc and P typed so. The introducer is then Alt with a key, dropped; what
// followed it is typed (up to 32 bytes of it; of a longer one nothing) and
// the control byte is its key. A string left unfinished ends at the next
// ESC (which then starts a sequence of its own), at CAN or SUB (which
// cancel it and are then taken as keys), or when the escape delay passes
// with no further byte; a lone ESC is still the Esc key.
#ifndef NUMBROOK_SERVICES_TERM_KEY_DECODER_H_
#define NUMBROOK_SERVICES_TERM_KEY_DECODER_H_

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace numbrook {

class KeyDecoder {
 public:
  // The escape delay used unless the user sets ESCDELAY.
  static constexpr int kDefaultEscapeDelayMs = 25;

  explicit KeyDecoder(int escape_delay_ms = kDefaultEscapeDelayMs);

  // Bytes read from the terminal at now_ms (any monotonic clock). A prefix
  // held from an earlier read whose delay has passed is settled first.
  void Feed(std::string_view bytes, std::int64_t now_ms);

  // The next key decoded so far, or keys::kNone.
  int Next(std::int64_t now_ms);

  // How long the caller may wait for bytes before calling Next again:
  // 0 when a key is ready, the rest of the escape delay while a prefix is
  // held, -1 when nothing is pending (wait as long as it likes).
  int WaitMs(std::int64_t now_ms) const;

 private:
  enum class State {
    kGround,
    kEscape,
    kCsi,
    kCsiBracket,
    kSs3,
    kUtf8,
    kSkipUtf8,
    kString,       // inside OSC, DCS, APC, PM or SOS
    kStringEscape  // an ESC inside one: ST, or the string broken off
  };

  void Take(std::uint8_t byte);
  void TakeGround(std::uint8_t byte);
  void TakeControl(std::uint8_t byte);
  void TakeEscape(std::uint8_t byte);
  void TakeSequenceByte(std::uint8_t byte);
  void TakeStringByte(std::uint8_t byte);
  // A control byte ended a string that was no reply: its bytes are keys.
  void TypeString(std::uint8_t control);
  void FinishCsi(std::uint8_t final_byte);
  void FinishSs3(std::uint8_t final_byte);
  // A key given as a code point with xterm/kitty modifier value (1 = none).
  void EmitModified(long code, long modifiers);
  void EmitCharacter(char32_t ch);
  void Settle();
  void Reset();

  const int escape_delay_ms_;
  State state_ = State::kGround;
  std::int64_t last_byte_ms_ = 0;
  std::string params_;       // parameter and intermediate bytes of a sequence,
                             // or the first bytes of a string
  bool overlong_ = false;    // params_ stopped growing; the sequence is dropped
  char32_t utf8_value_ = 0;  // code point of a character being read
  int utf8_needed_ = 0;      // continuation bytes still to come
  std::deque<int> keys_;
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_TERM_KEY_DECODER_H_
