/*
 * Checks the key decoder against tables of byte strings and the keys they must give, and its
 * escape delay against made-up times. Decode feeds a whole string to a new decoder and collects
 * the keys long after the delay, so a held prefix is settled too. The tables for sequences,
 * replies and strings that were keys are functions because the split-read test runs their rows
 * again, cut in two at each possible place. The timing tests pass small millisecond values by
 * hand, so nothing sleeps and no real clock is read.
 */
#include "services/term/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/cells/keys.h"

namespace numbrook {
namespace {

using Keys = std::vector<int>;

// Everything one read of `bytes` gives, once the escape delay has passed.
Keys DecodeAll(KeyDecoder& decoder, std::int64_t after_ms) {
  Keys keys;
  // Next gives kNone both when nothing is pending and when a prefix is still held, so with an
  // after_ms inside the delay this takes the finished keys and leaves the prefix waiting. The
  // split-read test depends on that.
  for (int key; (key = decoder.Next(after_ms)) != keys::kNone;) keys.push_back(key);
  return keys;
}

// Fed at 0 and asked at 1000, far past the default delay of 25 ms, so a trailing ESC or a
// character cut short shows up as a key. Each call has its own decoder, and no state passes from
// one row to the next.
Keys Decode(const std::string& bytes) {
  KeyDecoder decoder;
  decoder.Feed(bytes, 0);
  return DecodeAll(decoder, 1000);
}

// The bytes are taken from C literals, which end at the first NUL, so a row written this way
// cannot hold a zero byte.
struct Case {
  const char* name;
  std::string bytes;
  Keys keys;
};

// Every form the terminals of these machines send (xterm, xterm with
// modifyOtherKeys, VTE, kitty, tmux, rxvt, the Linux console), and what the
// user must get for it.
const std::vector<Case>& Sequences() {
  // A modifier value is 1 plus its bits. Num Lock with Ctrl is 133: 132 is 128 + 4, the lock bit
  // is masked off and Ctrl is left. Ctrl-J by code is 106, raised to 74, and 74 & 0x1F is 0x0A,
  // the same control byte as a plain Ctrl-J. The kitty keypad codes index a table from 57399, so
  // 57414 is entry 15, Enter, and 57422 is entry 23, Page Down.
  static const std::vector<Case> cases = {
      {"Esc", "\x1b", {keys::kEsc}},
      {"kitty Esc", "\x1b[27u", {keys::kEsc}},
      {"Enter", "\r", {keys::kEnter}},
      {"kitty keypad Enter", "\x1b[57414u", {keys::kEnter}},
      {"keypad Enter", "\x1bOM", {keys::kEnter}},
      {"CSI Up", "\x1b[A", {keys::kUp}},
      {"CSI Down", "\x1b[B", {keys::kDown}},
      {"CSI Right", "\x1b[C", {keys::kRight}},
      {"CSI Left", "\x1b[D", {keys::kLeft}},
      {"SS3 Up", "\x1bOA", {keys::kUp}},
      {"SS3 Down", "\x1bOB", {keys::kDown}},
      {"SS3 Right", "\x1bOC", {keys::kRight}},
      {"SS3 Left", "\x1bOD", {keys::kLeft}},
      {"CSI Home", "\x1b[H", {keys::kHome}},
      {"SS3 Home", "\x1bOH", {keys::kHome}},
      {"tmux Home", "\x1b[1~", {keys::kHome}},
      {"rxvt Home", "\x1b[7~", {keys::kHome}},
      {"CSI End", "\x1b[F", {keys::kEnd}},
      {"SS3 End", "\x1bOF", {keys::kEnd}},
      {"tmux End", "\x1b[4~", {keys::kEnd}},
      {"rxvt End", "\x1b[8~", {keys::kEnd}},
      {"Insert", "\x1b[2~", {keys::kInsert}},
      {"Delete", "\x1b[3~", {keys::kDelete}},
      {"Page Up", "\x1b[5~", {keys::kPageUp}},
      {"Page Down", "\x1b[6~", {keys::kPageDown}},
      {"kitty keypad Page Down", "\x1b[57422u", {keys::kPageDown}},
      {"Tab", "\t", {keys::kTab}},
      {"Shift-Tab", "\x1b[Z", {keys::kShiftTab}},
      {"kitty Shift-Tab", "\x1b[9;2u", {keys::kShiftTab}},
      {"Alt-Tab form of Shift-Tab", "\x1b\t", {keys::kShiftTab}},
      {"Backspace 7f", "\x7f", {keys::kBackspace}},
      {"Backspace 08", "\x08", {keys::kBackspace}},
      {"SS3 F1", "\x1bOP", {keys::kF1}},
      {"kitty F1", "\x1b[P", {keys::kF1}},
      {"console F1", "\x1b[[A", {keys::kF1}},
      {"rxvt F1", "\x1b[11~", {keys::kF1}},
      {"Ctrl-G is F1", "\x07", {keys::kF1}},
      {"kitty Ctrl-Enter", "\x1b[13;5u", {keys::kCtrlEnter}},
      {"modifyOtherKeys Ctrl-Enter", "\x1b[27;5;13~", {keys::kCtrlEnter}},
      {"SS3 Ctrl-Enter", "\x1bO5M", {keys::kCtrlEnter}},
      {"kitty Ctrl-Enter with Num Lock", "\x1b[13;133u", {keys::kCtrlEnter}},
      {"Ctrl-J is Ctrl-Enter", "\n", {keys::kCtrlEnter}},
      {"kitty Ctrl-J", "\x1b[106;5u", {keys::kCtrlEnter}},
      {"modifyOtherKeys Ctrl-J", "\x1b[27;5;106~", {keys::kCtrlEnter}},
      // xterm at modifyOtherKeys level 2, as measured: every key with a
      // modifier comes in this form, and typed text must stay the same.
      {"level 2 Shift-A", "\x1b[27;2;65~", {'A'}},
      {"level 2 Shift-space", "\x1b[27;2;32~", {' '}},
      {"level 2 Ctrl-G", "\x1b[27;5;103~", {keys::kF1}},
      {"level 2 Ctrl-X", "\x1b[27;5;120~", {keys::kCtrlEsc}},
      {"level 2 Ctrl-Shift-X", "\x1b[27;6;88~", {keys::kCtrlEsc}},
      {"level 2 Shift-Tab", "\x1b[27;2;9~", {keys::kShiftTab}},
      {"level 2 Shift-Enter", "\x1b[27;2;13~", {keys::kEnter}},
      {"level 2 Ctrl-Backspace", "\x1b[27;5;127~", {}},
      {"level 2 Alt-a", "\x1b[27;3;97~", {}},
      {"formatOtherKeys Ctrl-Enter", "\x1b[13;5u", {keys::kCtrlEnter}},
      {"kitty Ctrl-Esc", "\x1b[27;5u", {keys::kCtrlEsc}},
      {"modifyOtherKeys Ctrl-Esc", "\x1b[27;5;27~", {keys::kCtrlEsc}},
      {"Ctrl-X is Ctrl-Esc", "\x18", {keys::kCtrlEsc}},
      {"kitty Ctrl-X", "\x1b[120;5u", {keys::kCtrlEsc}},
      {"kitty Ctrl-G", "\x1b[103;5u", {keys::kF1}},
      {"kitty keypad 7", "\x1b[57406u", {'7'}},
      {"application keypad 7", "\x1bOw", {'7'}},
      {"application keypad minus", "\x1bOm", {'-'}},
      {"letter", "a", {'a'}},
      {"digits", "42", {'4', '2'}},
      {"kitty text key", "\x1b[233u", {0x82}},
  };
  return cases;
}

TEST(KeyDecoderTest, EverySequenceGivesItsKey) {
  for (const Case& c : Sequences()) {
    // The row's name goes into the failure message, and EXPECT lets the remaining rows run.
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
  }
}

// GNU screen and tmux hold an Esc for a moment and send it on together
// with the key typed just after it: both keys count.
TEST(KeyDecoderTest, EscHeldWithTheControlKeyAfterItIsBothKeys) {
  // Ctrl-A types nothing by itself, so its row expects the Esc alone and then the x, which shows
  // the control byte was used up.
  const std::vector<Case> cases = {
      {"Esc, Enter", "\x1b\r", {keys::kEsc, keys::kEnter}},
      {"Esc, Backspace", "\x1b\x7f", {keys::kEsc, keys::kBackspace}},
      {"Esc, Ctrl-J", "\x1b\n", {keys::kEsc, keys::kCtrlEnter}},
      {"Esc, Ctrl-X", "\x1b\x18", {keys::kEsc, keys::kCtrlEsc}},
      {"Esc, Ctrl-G", "\x1b\x07", {keys::kEsc, keys::kF1}},
      {"Esc, Ctrl-A", "\x1b\x01x", {keys::kEsc, 'x'}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
  }
}

TEST(KeyDecoderTest, UnknownSequencesAreDroppedWhole) {
  // The x after each sequence shows that dropping stopped at the final byte, neither sooner nor
  // later. Ctrl-Up, for one, has modifier 5, whose bits are 4, and only unmodified arrows are
  // keys. The Alt-a literal is in two pieces because a hex escape takes in every hex digit after
  // it, and the a would join the 1b. In the last row the carriage return cannot be part of a
  // sequence, so it ends it and counts as Enter.
  const std::vector<Case> cases = {
      {"Ctrl-Up", "\x1b[1;5Ax", {'x'}},
      {"F5", "\x1b[15~x", {'x'}},
      {"F2 in SS3", "\x1bOQx", {'x'}},
      {"Ctrl-Delete", "\x1b[3;5~x", {'x'}},
      {"private reply", "\x1b[?1ux", {'x'}},
      {"SGR mouse report", "\x1b[<0;12;5Mx", {'x'}},
      {"focus in", "\x1b[Ix", {'x'}},
      {"bracketed paste start", "\x1b[200~x", {'x'}},
      {"Alt-a",
       "\x1b"
       "ax",
       {'x'}},
      {"Alt-e acute", "\x1b\xc3\xa9x", {'x'}},
      {"kitty Alt-Enter", "\x1b[13;3ux", {'x'}},
      {"Ctrl-A", "\x01x", {'x'}},
      {"overlong parameters", "\x1b[" + std::string(200, '1') + "~x", {'x'}},
      {"sequence broken by a control byte", "\x1b[1\rx", {keys::kEnter, 'x'}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
  }
}

// Strings a terminal sends by itself, as the answer to a query another
// program made (the background colour, the title, a capability, a kitty
// graphics acknowledgement): gone whole, the key after them intact.
const std::vector<Case>& TerminalReplies() {
  // A BEL here ends the string and is not F1, while CAN ends it and is still Ctrl-Esc. In the ESC
  // ESC row the first ESC only breaks the string off, so no Esc key comes out, unlike two ESCs
  // with no string before them. In the row with ESC and a letter, the x is dropped as Alt-x and
  // only the y is typed.
  static const std::vector<Case> cases = {
      {"OSC 11 ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07x", {'x'}},
      {"OSC 11 ended by ST", "\x1b]11;rgb:ffff/ffff/ffff\x1b\\x", {'x'}},
      {"OSC title with UTF-8", "\x1b]l\xc3\xa9t\xc3\xa9\x1b\\x", {'x'}},
      {"DCS DECRQSS reply", "\x1bP1$r0;1m\x1b\\x", {'x'}},
      {"DCS XTGETTCAP reply", "\x1bP1+r544e=787465726d\x1b\\x", {'x'}},
      {"APC kitty graphics reply", "\x1b_Gi=1;OK\x1b\\x", {'x'}},
      {"PM", "\x1b^private\x1b\\x", {'x'}},
      {"SOS", "\x1bXstring\x1b\\x", {'x'}},
      {"two replies back to back", "\x1b]10;rgb:aaaa/aaaa/aaaa\x07\x1b]11;rgb:0/0/0\x1b\\x", {'x'}},
      {"long OSC 52", "\x1b]52;c;" + std::string(20000, 'A') + "\x07x", {'x'}},
      {"broken off by a key sequence", "\x1b]11;rgb:00\x1b[Ax", {keys::kUp, 'x'}},
      {"broken off by SS3", "\x1b]11\x1bOPx", {keys::kF1, 'x'}},
      {"broken off by ESC ESC", "\x1b]11\x1b\x1b[B", {keys::kDown}},
      {"broken off by ESC and a letter", "\x1b]11\x1bxy", {'y'}},
      {"cancelled by CAN, which is Ctrl-X", "\x1b]11;rgb\x18x", {keys::kCtrlEsc, 'x'}},
      {"cancelled by SUB", "\x1bP1$r\x1ax", {'x'}},
  };
  return cases;
}

TEST(KeyDecoderTest, TerminalRepliesAreSwallowedWhole) {
  for (const Case& c : TerminalReplies()) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
  }
}

// The keys of typed text, then one more.
Keys TypedThen(const std::string& text, int key) {
  // Each char becomes an int as it is, which equals the key code for ASCII text only.
  Keys typed(text.begin(), text.end());
  typed.push_back(key);
  return typed;
}

// A reply holds no control byte but its terminator (BEL, or ST),
// so a string that meets one was typed: Alt-P, Alt-], Alt-X, Alt-_ or Alt-^
// and then keys, faster than the escape delay. The Alt key is dropped as
// any other; what came after it, and the control byte itself, are keys.
const std::vector<Case>& StringsThatWereKeys() {
  // Up to 32 bytes are kept for typing: the row with 32 ones gives them all back, the row with 40
  // gives only the Enter. Once a control byte has turned the string into keys the decoder is back
  // at plain input, which is why the later BEL in the long OSC row is F1 and not a terminator. A
  // lead byte just before the Enter is read afresh as a character cut short, hence kUntypeable
  // first.
  static const std::vector<Case> cases = {
      {"Alt-P 6 3 Enter", "\x1bP63\r", {'6', '3', keys::kEnter}},
      {"Alt-] 6 3 Enter", "\x1b]63\r", {'6', '3', keys::kEnter}},
      {"Alt-X 6 3 Enter", "\x1bX63\r", {'6', '3', keys::kEnter}},
      {"Alt-_ 6 3 Enter", "\x1b_63\r", {'6', '3', keys::kEnter}},
      {"Alt-^ 6 3 Enter", "\x1b^63\r", {'6', '3', keys::kEnter}},
      {"Alt-P Enter", "\x1bP\r", {keys::kEnter}},
      {"keys after the Enter",
       "\x1bP7\r8\r\x1b[A",
       {'7', keys::kEnter, '8', keys::kEnter, keys::kUp}},
      {"Ctrl-J", "\x1b]12\n", {'1', '2', keys::kCtrlEnter}},
      {"Tab", "\x1b]ab\tc", {'a', 'b', keys::kTab, 'c'}},
      {"Backspace 7f",
       "\x1b_12\x7f"
       "3\r",
       {'1', '2', keys::kBackspace, '3', keys::kEnter}},
      {"Backspace 08", "\x1b^12\x08", {'1', '2', keys::kBackspace}},
      {"Ctrl-A types nothing",
       "\x1bP6\x01"
       "3",
       {'6', '3'}},
      {"BEL ends a DCS", "\x1bP63\x07x", {'x'}},
      {"BEL ends an OSC", "\x1b]63\x07x", {'x'}},
      {"what an OSC held is typed at the first control byte",
       "\x1b]1\r\n\t\x7f"
       "2\x07x",
       {'1', keys::kEnter, keys::kCtrlEnter, keys::kTab, keys::kBackspace, '2', keys::kF1, 'x'}},
      {"UTF-8 text", "\x1b]\xc3\xa9\r", {0x82, keys::kEnter}},
      {"UTF-8 cut by the control byte", "\x1b]\xc3\r", {keys::kUntypeable, keys::kEnter}},
      {"too long to be typed: only the key",
       "\x1bP" + std::string(40, '1') + "\rx",
       {keys::kEnter, 'x'}},
      {"longest that is typed", "\x1bP" + std::string(32, '1') + "\r",
       TypedThen(std::string(32, '1'), keys::kEnter)},
  };
  return cases;
}

TEST(KeyDecoderTest, StringEndedByAControlByteWasKeys) {
  for (const Case& c : StringsThatWereKeys()) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
  }
}

TEST(KeyDecoderTest, TextBecomesCodePage437) {
  // For e acute, c3 leaves 3 and a9 adds 0x29, so 3 * 64 + 41 is 233, which code page 437 has at
  // 0x82. Glyphs below 0x20 are refused because those values are not text. The Latin-1 e9 looks
  // like the lead of a three-byte character, so it is held until the delay passes and then counts
  // as kUntypeable.
  const std::vector<Case> cases = {
      {"e acute", "\xc3\xa9", {0x82}},
      {"u diaeresis", "\xc3\xbc", {0x81}},
      {"pound sign", "\xc2\xa3", {0x9C}},
      {"greek small alpha", "\xce\xb1", {0xE0}},
      {"euro sign has no glyph", "\xe2\x82\xac", {keys::kUntypeable}},
      {"emoji has no glyph", "\xf0\x9f\x98\x80", {keys::kUntypeable}},
      {"smiling face is a control-range glyph", "\xe2\x98\xba", {keys::kUntypeable}},
      {"stray continuation byte", "\x80x", {keys::kUntypeable, 'x'}},
      {"lead byte cut by ASCII", "\xc3x", {keys::kUntypeable, 'x'}},
      {"Latin-1 byte", "\xe9", {keys::kUntypeable}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
  }
}

TEST(KeyDecoderTest, EscAloneOnlyAfterTheDelay) {
  KeyDecoder decoder(25);
  EXPECT_EQ(decoder.WaitMs(0), -1);
  decoder.Feed("\x1b", 100);
  EXPECT_EQ(decoder.Next(110), keys::kNone);
  // The ESC came at 100 and its delay ends at 125, so 15 ms remain; at exactly 125 the delay
  // counts as passed.
  EXPECT_EQ(decoder.WaitMs(110), 15);
  EXPECT_EQ(decoder.Next(125), keys::kEsc);
  EXPECT_EQ(decoder.WaitMs(125), -1);
}

TEST(KeyDecoderTest, EscDelayComesFromTheCaller) {
  KeyDecoder decoder(300);
  decoder.Feed("\x1b", 0);
  EXPECT_EQ(decoder.Next(299), keys::kNone);
  EXPECT_EQ(decoder.Next(300), keys::kEsc);
}

TEST(KeyDecoderTest, SequenceCompletedInsideTheDelayIsOneKey) {
  KeyDecoder decoder(25);
  decoder.Feed("\x1b", 0);
  // Asking too early must not disturb the held ESC, or the rest of the sequence would be typed as
  // text.
  EXPECT_EQ(decoder.Next(10), keys::kNone);
  decoder.Feed("[A", 20);
  EXPECT_EQ(DecodeAll(decoder, 1000), Keys{keys::kUp});
}

TEST(KeyDecoderTest, KeyAfterTheDelayFollowsAnEsc) {
  KeyDecoder decoder(25);
  decoder.Feed("\x1b", 0);
  // Feed compares 40 with the time of the ESC before taking the x; without that the two would join
  // as Alt-x and be dropped.
  decoder.Feed("x", 40);  // the reader was slow: Esc is settled by the arrival time
  EXPECT_EQ(DecodeAll(decoder, 40), (Keys{keys::kEsc, 'x'}));
}

TEST(KeyDecoderTest, EscBeforeASequenceInOneRead) {
  // The second ESC proves the first stood alone, so Esc comes out at once and the second goes on
  // to start the arrow sequence.
  EXPECT_EQ(Decode("\x1b\x1b[B"), (Keys{keys::kEsc, keys::kDown}));
  EXPECT_EQ(Decode("\x1b\x1b"), (Keys{keys::kEsc, keys::kEsc}));
}

TEST(KeyDecoderTest, CutOffPrefixesSettleAfterTheDelay) {
  // Only a lone ESC settles as the Esc key. The OSC cut inside its ST also ends in an ESC, but
  // that one belongs to the string and gives nothing.
  const std::vector<Case> cases = {
      {"CSI without final", "\x1b[1;5", {}},
      {"SS3 without final", "\x1bO", {}},
      {"OSC without terminator", "\x1b]11;rgb:0000/00", {}},
      {"OSC cut inside its ST", "\x1b]11;rgb:0000/0000/0000\x1b", {}},
      {"DCS without terminator", "\x1bP1$r", {}},
      {"UTF-8 lead without continuation", "\xe2\x82", {keys::kUntypeable}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder(25);
    decoder.Feed(c.bytes, 0);
    // 24 and 25 lie on either side of the delay: nothing may come out before it, and the prefix
    // must be settled once it is reached.
    EXPECT_EQ(decoder.Next(24), keys::kNone) << c.name;
    EXPECT_EQ(DecodeAll(decoder, 25), c.keys) << c.name;
    decoder.Feed("x", 30);  // what follows is read afresh
    EXPECT_EQ(DecodeAll(decoder, 30), Keys{'x'}) << c.name;
  }
}

TEST(KeyDecoderTest, SplitReadsGiveTheSameKeys) {
  // A copy, since the shared table is const and more rows are added here.
  std::vector<Case> cases = Sequences();
  for (const Case& c : TerminalReplies()) {
    // Leaves out the long OSC 52 row, which would otherwise be fed whole once for each of its
    // 20,000 or so cuts.
    if (c.bytes.size() < 100) cases.push_back(c);
  }
  for (const Case& c : StringsThatWereKeys()) cases.push_back(c);
  cases.push_back({"three-byte character", "\xe2\x96\x91", {0xB0}});
  cases.push_back({"sequence then text", "\x1b[27;5;13~ok", {keys::kCtrlEnter, 'o', 'k'}});
  for (const Case& c : cases) {
    // Both parts hold at least one byte, so a one-byte row has no cut and is not run here.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder decoder(25);
      decoder.Feed(c.bytes.substr(0, cut), 0);
      // At 10 the delay of 25 still runs, so a prefix left by the first part stays held. The
      // second part comes at 20, also inside the delay, and must carry on from there.
      Keys keys = DecodeAll(decoder, 10);
      decoder.Feed(c.bytes.substr(cut), 20);
      Keys rest = DecodeAll(decoder, 1000);
      // Keys finished before the cut come first; the two parts together must equal the keys of a
      // single read.
      keys.insert(keys.end(), rest.begin(), rest.end());
      EXPECT_EQ(keys, c.keys) << c.name << " cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace numbrook
