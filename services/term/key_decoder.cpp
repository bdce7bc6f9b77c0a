// Key decoder: a byte-at-a-time state machine (see key_decoder.h).
#include "services/term/key_decoder.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "services/cells/cp437.h"
#include "services/cells/keys.h"

namespace numbrook {
namespace {

constexpr std::uint8_t kEscByte = 0x1b;
constexpr std::uint8_t kBelByte = 0x07;
constexpr std::uint8_t kCanByte = 0x18;
constexpr std::uint8_t kSubByte = 0x1a;
// Longest parameter string kept, and the most of a string that is typed
// should it prove to be keys; a longer one is read on and dropped.
constexpr std::size_t kMaxParams = 32;
// Modifier bits of xterm and kitty (value - 1). Caps Lock and Num Lock do
// not change what a key means here.
constexpr long kShiftBit = 1;
constexpr long kCtrlBit = 4;
constexpr long kLockBits = 64 | 128;
// First and last code of the kitty protocol's functional keys.
constexpr long kKittyFirstPrivate = 57344;
constexpr long kKittyLastPrivate = 63743;
constexpr long kKittyKeypad0 = 57399;
constexpr long kMaxCodePoint = 0x10FFFF;

// The modifier bits of an xterm/kitty modifier value (1 = none).
long ModifierBits(long modifiers) { return (modifiers - 1) & ~kLockBits; }

bool IsFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7e; }
bool IsParameter(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x3f; }

// Continuation bytes after a UTF-8 lead byte, or -1 for a byte that cannot
// lead; the lead's value bits go to *value.
int Utf8Length(std::uint8_t lead, char32_t* value) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    *value = lead & 0x1F;
    return 1;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    *value = lead & 0x0F;
    return 2;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    *value = lead & 0x07;
    return 3;
  }
  return -1;
}

// The numeric fields of a parameter string ("27;5;13" or kitty's
// "106:74;5"): the first sub-field of each, -1 where a field is empty.
// False when the string is not plain digits, ';' and ':'.
bool ParseFields(std::string_view params, std::vector<long>* fields) {
  fields->clear();
  std::size_t start = 0;
  while (true) {
    std::size_t end = params.find(';', start);
    std::string_view field =
        params.substr(start, end == std::string_view::npos ? end : end - start);
    std::string_view head = field.substr(0, field.find(':'));
    for (char c : field) {
      if ((c < '0' || c > '9') && c != ':') return false;
    }
    long value = -1;
    if (!head.empty()) {
      auto [ptr, ec] = std::from_chars(head.data(), head.data() + head.size(), value);
      if (ec != std::errc()) return false;
    }
    fields->push_back(value);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

long FieldOr(const std::vector<long>& fields, std::size_t index, long fallback) {
  return index < fields.size() && fields[index] >= 0 ? fields[index] : fallback;
}

// Keys named by a final letter (CSI x, CSI 1;mod x, SS3 x).
int LetterKey(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return keys::kUp;
    case 'B':
      return keys::kDown;
    case 'C':
      return keys::kRight;
    case 'D':
      return keys::kLeft;
    case 'H':
      return keys::kHome;
    case 'F':
      return keys::kEnd;
    case 'P':
      return keys::kF1;
    default:
      return keys::kNone;
  }
}

// CSI n ~ of xterm, VTE, rxvt and tmux.
int TildeKey(long number) {
  switch (number) {
    case 1:
    case 7:
      return keys::kHome;
    case 4:
    case 8:
      return keys::kEnd;
    case 2:
      return keys::kInsert;
    case 3:
      return keys::kDelete;
    case 5:
      return keys::kPageUp;
    case 6:
      return keys::kPageDown;
    case 11:
      return keys::kF1;
    default:
      return keys::kNone;
  }
}

// The keypad in application mode (SS3 p..y and the operators), sent by a
// terminal left in that mode: the characters it stands for.
int KeypadCharacter(std::uint8_t final_byte) {
  if (final_byte >= 'p' && final_byte <= 'y') return '0' + (final_byte - 'p');
  switch (final_byte) {
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    case 'X':
      return '=';
    default:
      return keys::kNone;
  }
}

// kitty's keypad keys (57399 KP_0 ... 57426 KP_DELETE).
int KittyKeypadKey(long code) {
  static constexpr int kKeys[] = {
      '0',         '1',          '2',           '3',          '4',           '5',
      '6',         '7',          '8',           '9',  // KP_0..KP_9
      '.',         '/',          '*',           '-',          '+',           keys::kEnter,
      '=',         ',',  // KP_DECIMAL..KP_SEPARATOR
      keys::kLeft, keys::kRight, keys::kUp,     keys::kDown,  keys::kPageUp, keys::kPageDown,
      keys::kHome, keys::kEnd,   keys::kInsert, keys::kDelete};
  long index = code - kKittyKeypad0;
  if (index < 0 || index >= static_cast<long>(std::size(kKeys))) return keys::kNone;
  return kKeys[index];
}

}  // namespace

KeyDecoder::KeyDecoder(int escape_delay_ms) : escape_delay_ms_(escape_delay_ms) {}

void KeyDecoder::Feed(std::string_view bytes, std::int64_t now_ms) {
  if (bytes.empty()) return;
  if (state_ != State::kGround && now_ms - last_byte_ms_ >= escape_delay_ms_) Settle();
  for (char c : bytes) Take(static_cast<std::uint8_t>(c));
  last_byte_ms_ = now_ms;
}

int KeyDecoder::Next(std::int64_t now_ms) {
  if (keys_.empty() && state_ != State::kGround && now_ms - last_byte_ms_ >= escape_delay_ms_) {
    Settle();
  }
  if (keys_.empty()) return keys::kNone;
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

int KeyDecoder::WaitMs(std::int64_t now_ms) const {
  if (!keys_.empty()) return 0;
  if (state_ == State::kGround) return -1;
  return static_cast<int>(std::max<std::int64_t>(0, last_byte_ms_ + escape_delay_ms_ - now_ms));
}

void KeyDecoder::Reset() {
  state_ = State::kGround;
  params_.clear();
  overlong_ = false;
  utf8_value_ = 0;
  utf8_needed_ = 0;
}

// The delay passed with a prefix held: a lone ESC is the Esc key, a
// character cut short cannot be typed, a sequence cut short is dropped.
void KeyDecoder::Settle() {
  if (state_ == State::kEscape) keys_.push_back(keys::kEsc);
  if (state_ == State::kUtf8) keys_.push_back(keys::kUntypeable);
  Reset();
}

void KeyDecoder::Take(std::uint8_t byte) {
  switch (state_) {
    case State::kGround:
      TakeGround(byte);
      return;
    case State::kEscape:
      TakeEscape(byte);
      return;
    case State::kCsi:
      if (params_.empty() && !overlong_ && byte == '[') {
        state_ = State::kCsiBracket;
        return;
      }
      TakeSequenceByte(byte);
      return;
    case State::kSs3:
      TakeSequenceByte(byte);
      return;
    case State::kString:
    case State::kStringEscape:
      TakeStringByte(byte);
      return;
    case State::kCsiBracket:
      if (IsFinal(byte)) {
        // The Linux console's F1-F5 are CSI [ A .. CSI [ E.
        if (byte == 'A') keys_.push_back(keys::kF1);
        Reset();
      } else {
        Reset();
        Take(byte);
      }
      return;
    case State::kUtf8:
    case State::kSkipUtf8:
      if ((byte & 0xC0) != 0x80) {
        // Malformed: the character so far is lost, the byte starts afresh.
        if (state_ == State::kUtf8) keys_.push_back(keys::kUntypeable);
        Reset();
        Take(byte);
        return;
      }
      utf8_value_ = (utf8_value_ << 6) | (byte & 0x3F);
      if (--utf8_needed_ > 0) return;
      if (state_ == State::kUtf8) EmitCharacter(utf8_value_);
      Reset();
      return;
  }
}

void KeyDecoder::TakeGround(std::uint8_t byte) {
  if (byte == kEscByte) {
    state_ = State::kEscape;
  } else if (byte < 0x20 || byte == 0x7F) {
    TakeControl(byte);
  } else if (byte < 0x80) {
    keys_.push_back(byte);
  } else if ((utf8_needed_ = Utf8Length(byte, &utf8_value_)) > 0) {
    state_ = State::kUtf8;
  } else {
    Reset();
    keys_.push_back(keys::kUntypeable);
  }
}

void KeyDecoder::TakeControl(std::uint8_t byte) {
  switch (byte) {
    case 0x0D:
      keys_.push_back(keys::kEnter);
      break;
    case 0x0A:
      keys_.push_back(keys::kCtrlEnter);
      break;  // Ctrl-J
    case 0x09:
      keys_.push_back(keys::kTab);
      break;
    case 0x7F:
    case 0x08:
      keys_.push_back(keys::kBackspace);
      break;
    case 0x18:
      keys_.push_back(keys::kCtrlEsc);
      break;  // Ctrl-X
    case 0x07:
      keys_.push_back(keys::kF1);
      break;  // Ctrl-G
    case kEscByte:
      keys_.push_back(keys::kEsc);
      break;  // Ctrl-[ reported by code
    default:
      break;  // other control bytes type nothing
  }
}

void KeyDecoder::TakeEscape(std::uint8_t byte) {
  params_.clear();
  overlong_ = false;
  if (byte == '[') {
    state_ = State::kCsi;
  } else if (byte == 'O') {
    state_ = State::kSs3;
  } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X') {
    state_ = State::kString;  // OSC, DCS, APC, PM, SOS
  } else if (byte == kEscByte) {
    keys_.push_back(keys::kEsc);  // the first ESC stood alone; the second waits
  } else if (byte == 0x09) {
    keys_.push_back(keys::kShiftTab);
    Reset();
  } else if (byte >= 0x80 && (utf8_needed_ = Utf8Length(byte, &utf8_value_)) > 0) {
    state_ = State::kSkipUtf8;  // Alt with a non-ASCII key: dropped whole
  } else if (byte < 0x20 || byte == 0x7F) {
    // Esc and then Enter, Backspace or a fallback key typed quickly: GNU
    // screen and tmux hold an Esc for a moment and send it on with the key
    // that follows. Both keys count.
    keys_.push_back(keys::kEsc);
    Reset();
    TakeControl(byte);
  } else {
    Reset();  // Alt with a key, or ESC and a stray byte: dropped
  }
}

void KeyDecoder::TakeSequenceByte(std::uint8_t byte) {
  if (IsParameter(byte) && (state_ == State::kCsi || byte >= 0x30)) {
    if (params_.size() < kMaxParams) {
      params_.push_back(static_cast<char>(byte));
    } else {
      overlong_ = true;
    }
    return;
  }
  if (IsFinal(byte)) {
    if (state_ == State::kCsi) {
      FinishCsi(byte);
    } else {
      FinishSs3(byte);
    }
    Reset();
    return;
  }
  // A byte no sequence may hold: the sequence ends unread and the byte is
  // taken on its own.
  Reset();
  Take(byte);
}

void KeyDecoder::TakeStringByte(std::uint8_t byte) {
  if (state_ == State::kStringEscape) {
    if (byte == '\\') {
      Reset();  // ST: the string is over
    } else if (byte == kEscByte) {
      state_ = State::kEscape;  // broken off; the new ESC waits
    } else {
      state_ = State::kEscape;  // broken off by a sequence of its own
      TakeEscape(byte);
    }
    return;
  }
  if (byte == kEscByte) {
    state_ = State::kStringEscape;
  } else if (byte == kBelByte) {
    Reset();  // the terminator terminals use besides ST
  } else if (byte == kCanByte || byte == kSubByte) {
    Reset();  // cancelled; the byte is a key of its own
    TakeControl(byte);
  } else if (byte < 0x20 || byte == 0x7F) {
    TypeString(byte);
  } else if (params_.size() < kMaxParams) {
    params_.push_back(static_cast<char>(byte));
  } else {
    overlong_ = true;  // too long to have been typed; read on, kept no more
  }
}

void KeyDecoder::TypeString(std::uint8_t control) {
  std::string typed = overlong_ ? std::string() : params_;
  Reset();
  // What was kept is text and UTF-8 alone (a control byte or ESC would have
  // ended the string): each byte is read afresh, then the control byte.
  for (char c : typed) Take(static_cast<std::uint8_t>(c));
  Take(control);
}

void KeyDecoder::FinishCsi(std::uint8_t final_byte) {
  std::vector<long> fields;
  if (overlong_ || !ParseFields(params_, &fields)) return;  // private or unknown
  long first = FieldOr(fields, 0, 1);
  long modifiers = FieldOr(fields, 1, 1);
  if (final_byte == 'u') {
    if (first >= 0 && !params_.empty()) EmitModified(first, modifiers);
    return;
  }
  if (final_byte == '~') {
    if (first == 27) {
      EmitModified(FieldOr(fields, 2, -1), modifiers);
      return;
    }
    if (fields.size() > 2 || ModifierBits(modifiers) != 0) return;
    if (int key = TildeKey(first); key != keys::kNone) keys_.push_back(key);
    return;
  }
  if (final_byte == 'Z') {
    if (params_.empty()) keys_.push_back(keys::kShiftTab);
    return;
  }
  if (fields.size() > 2 || first != 1 || ModifierBits(modifiers) != 0) return;
  if (int key = LetterKey(final_byte); key != keys::kNone) keys_.push_back(key);
}

void KeyDecoder::FinishSs3(std::uint8_t final_byte) {
  std::vector<long> fields;
  if (!ParseFields(params_, &fields)) return;
  // SS3 carries at most a modifier ("ESC O 5 M"), as its last field.
  long modifiers = params_.empty() ? 1 : FieldOr(fields, fields.size() - 1, 1);
  long bits = ModifierBits(modifiers);
  if (final_byte == 'M') {  // the keypad's Enter
    if (bits == 0) keys_.push_back(keys::kEnter);
    if (bits == kCtrlBit) keys_.push_back(keys::kCtrlEnter);
    return;
  }
  if (bits != 0) return;
  int key = LetterKey(final_byte);
  if (key == keys::kNone) key = KeypadCharacter(final_byte);
  if (key != keys::kNone) keys_.push_back(key);
}

void KeyDecoder::EmitModified(long code, long modifiers) {
  if (code < 0 || code > kMaxCodePoint || modifiers < 1) return;
  long bits = ModifierBits(modifiers);
  if ((bits & ~(kShiftBit | kCtrlBit)) != 0) return;  // Alt, Super, Hyper, Meta
  bool ctrl = (bits & kCtrlBit) != 0;
  bool shift = (bits & kShiftBit) != 0;
  if (code >= kKittyFirstPrivate && code <= kKittyLastPrivate) {
    int key = KittyKeypadKey(code);
    if (key == keys::kEnter && ctrl) key = keys::kCtrlEnter;
    if (key != keys::kNone && (!ctrl || key == keys::kCtrlEnter)) keys_.push_back(key);
    return;
  }
  switch (code) {
    case 13:
      keys_.push_back(ctrl ? keys::kCtrlEnter : keys::kEnter);
      return;
    case 27:
      keys_.push_back(ctrl ? keys::kCtrlEsc : keys::kEsc);
      return;
    case 9:
      if (!ctrl) keys_.push_back(shift ? keys::kShiftTab : keys::kTab);
      return;
    case 127:
    case 8:
      if (!ctrl) keys_.push_back(keys::kBackspace);
      return;
    default:
      break;
  }
  if (ctrl) {
    // Ctrl with a letter or @[\]^_ means that control byte, fallbacks and all.
    long upper = (code >= 'a' && code <= 'z') ? code - 0x20 : code;
    if (upper >= '@' && upper <= '_') TakeControl(static_cast<std::uint8_t>(upper & 0x1F));
    return;
  }
  if (code >= 0x20 && code != 0x7F) EmitCharacter(static_cast<char32_t>(code));
}

void KeyDecoder::EmitCharacter(char32_t ch) {
  int byte = cp437::FromUnicode(ch);
  keys_.push_back(byte >= 0x20 ? byte : keys::kUntypeable);
}

}  // namespace numbrook
