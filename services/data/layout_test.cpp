// The bytes FORMAT.md lays out, read back as the services read them.
#include "services/data/layout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace numbrook {
namespace {

// A six-byte record: a three-digit decimal in bytes 0 and 1, then four bytes of text. The flag
// yields a second key that differs from the first in one bit alone.
FileDecl Decl(bool case_insensitive = true) {
  FileDecl d;
  d.name = "T.DAT";
  d.prefix = "T";
  d.record_name = "ROW";
  d.record_length = 6;
  d.fields = {{"T:NUMBER", DataKind::kDecimal, 0, 2, 3, 0},
              {"T:WORD", DataKind::kText, 2, 4, 0, 0}};
  d.key = KeyDecl{"T:KEY", true, case_insensitive, {0}};
  return d;
}

TEST(Crc32, IsTheZlibChecksumWhetherWholeOrInPieces) {
  const std::string text = "123456789";
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  // Nine bytes take one eight-byte step and one tail byte, while the pieces of 4 and 5 below use
  // just the bytewise loop, so both loops are checked against one value.
  EXPECT_EQ(Crc32(0, p, text.size()), 0xCBF43926u);
  EXPECT_EQ(Crc32(Crc32(0, p, 4), p + 4, 5), 0xCBF43926u);
}

TEST(DataHeader, RecordsItsLengthAndChecksum) {
  const std::vector<std::uint8_t> h = EncodeDataHeader(Decl());
  // 56 bytes come before the fields, each field takes 24, the key 20 plus 2 for its one component,
  // and the checksum 4: 130 in all.
  const std::size_t expected = 56 + 24 * 2 + 20 + 2 * 1 + 4;
  ASSERT_EQ(h.size(), expected);
  EXPECT_EQ(std::memcmp(h.data(), "NBKDATA", 8), 0);
  EXPECT_EQ(h[10] | h[11] << 8, static_cast<int>(expected));
  EXPECT_EQ(h[14], 6 + kSlotOverhead) << "slot length";
  // The top byte is widened to unsigned before the shift, since as an int it could run into the
  // sign bit.
  const std::uint32_t stored = h[h.size() - 4] | h[h.size() - 3] << 8 | h[h.size() - 2] << 16 |
                               static_cast<std::uint32_t>(h[h.size() - 1]) << 24;
  EXPECT_EQ(stored, Crc32(0, h.data(), h.size() - 4));
}

TEST(KeyHeader, ReadsBackWhatWasWrittenAndRefusesWhatIsNot) {
  // 12 is the 8-byte sort key of a decimal component plus 4.
  const std::vector<std::uint8_t> decl = EncodeKeyDecl(Decl(), 12);
  // The two counts differ, so reading them in the wrong order would show.
  std::vector<std::uint8_t> h = EncodeKeyHeader(decl, 7, 9);
  std::size_t wanted = 0;

  auto parsed = ParseKeyHeader(h, decl, &wanted);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->length, h.size());
  EXPECT_TRUE(parsed->current);
  EXPECT_TRUE(parsed->same_key);
  EXPECT_EQ(parsed->entries, 7u);
  EXPECT_EQ(parsed->data_slots, 9u);

  EXPECT_FALSE(ParseKeyHeader(std::span(h).first(kKeyHeaderStart), decl, &wanted));
  EXPECT_EQ(wanted, h.size()) << "the first 16 bytes tell how many are needed";

  std::vector<std::uint8_t> marked = h;
  // The checksum is left as it was: the header must still parse, with only `current` changed.
  marked[kKeyStateOffset] = kKeyNotCurrent;  // outside the checksum
  parsed = ParseKeyHeader(marked, decl, &wanted);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_FALSE(parsed->current);

  // The flags byte goes from 3 to 1 and the length stays equal, so only the comparison of bytes
  // can tell the keys apart.
  parsed = ParseKeyHeader(h, EncodeKeyDecl(Decl(false), 12), &wanted);
  ASSERT_TRUE(parsed.has_value()) << "ours, of another key";
  EXPECT_FALSE(parsed->same_key);

  // Byte 0 lies in the magic, byte 20 in the key's name and the last in the data slot count. The
  // first is refused by the magic and the other two by the checksum.
  for (std::size_t at : {std::size_t{0}, std::size_t{20}, h.size() - 12}) {
    std::vector<std::uint8_t> spoiled = h;
    spoiled[at] ^= 0x40;
    EXPECT_FALSE(ParseKeyHeader(spoiled, decl, &wanted)) << "byte " << at;
  }
}

// A slot reads as live only where it was written, whole.
TEST(Slot, IsLiveOnlyWholeAndInItsOwnPlace) {
  // The first two bytes are 42 in packed form: a sign nibble of 0, then the digits 0, 4 and 2.
  const std::array<std::uint8_t, 6> record = {0x00, 0x42, 'a', 'b', ' ', ' '};
  std::array<std::uint8_t, 6 + kSlotOverhead> slot{};
  EXPECT_FALSE(SlotIsLive(3, slot)) << "zero-filled";
  SealSlot(3, record, slot);
  EXPECT_EQ(slot[0], 'L');
  EXPECT_TRUE(std::equal(record.begin(), record.end(), slot.begin() + 1));
  EXPECT_TRUE(SlotIsLive(3, slot));
  EXPECT_FALSE(SlotIsLive(4, slot)) << "moved to another record number";
  // Flips one bit in each byte in turn, covering the state byte, the record and the stored
  // checksum.
  for (std::size_t at = 0; at < slot.size(); ++at) {
    auto torn = slot;
    torn[at] ^= 0x01;
    EXPECT_FALSE(SlotIsLive(3, torn)) << "byte " << at;
  }
}

// The slot's checksum is the zlib CRC-32 of its number (big-endian), state
// and record, whichever way the processor computes it, for every record
// length (the short slots and those whose number would straddle two blocks
// the tables take, the others folded 16 bytes at a time from every padding).
TEST(Slot, ChecksumIsTheCrcOfNumberStateAndRecordAtEveryLength) {
  std::uint32_t seed = 12345;
  // A fixed seed makes each run produce the same bytes, so a failure can be repeated. The
  // multiplication wraps, as unsigned arithmetic may; callers shift by 16 because the low bits of
  // such a generator repeat quickly.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  // Slots run from 6 to 305 bytes. Record length 15 gives a slot of 20, the first that can fold,
  // while 28 gives 33, which leaves 1 over 16 and goes to the tables.
  for (std::size_t record_length = 1; record_length <= 300; ++record_length) {
    std::vector<std::uint8_t> record(record_length);
    for (std::uint8_t& b : record) b = static_cast<std::uint8_t>(next() >> 16);
    const std::uint32_t number = next();
    std::vector<std::uint8_t> slot(record_length + kSlotOverhead);
    SealSlot(number, record, slot);
    std::vector<std::uint8_t> message(4);
    PutBigEndian32(message.data(), number);
    message.insert(message.end(), slot.begin(), slot.end() - 4);
    // Computed over the assembled message by Crc32, so a folded checksum is compared with one made
    // by the tables.
    const std::uint32_t crc = Crc32(0, message.data(), message.size());
    const std::size_t at = slot.size() - 4;
    const std::uint32_t stored = slot[at] | slot[at + 1] << 8 | slot[at + 2] << 16 |
                                 static_cast<std::uint32_t>(slot[at + 3]) << 24;
    ASSERT_EQ(stored, crc) << "record length " << record_length;
    ASSERT_TRUE(SlotIsLive(number, slot)) << "record length " << record_length;
  }
}

// Slots checked side by side tell the same as each checked alone: whole ones
// live, torn, zero-filled or moved ones not, at record lengths the processor
// folds and those the tables take.
TEST(Slot, CheckedSideBySideAsEachAlone) {
  std::uint32_t seed = 777;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  // With the 5 bytes of overhead the slots are 11, 16, 20, 33, 46, 48, 64 and 305 long. Those of
  // 20, 46, 48 and 64 can fold; 11 and 16 are too short, and 33 and 305 leave 1 over a multiple of
  // 16.
  for (std::size_t record_length : {6u, 11u, 15u, 28u, 41u, 43u, 59u, 300u}) {
    const std::size_t w = record_length + kSlotOverhead;
    const std::size_t count = 70;  // more than one pass takes
    std::vector<std::uint8_t> slots(count * w);
    std::vector<std::uint8_t> record(record_length);
    for (std::size_t i = 0; i < count; ++i) {
      for (std::uint8_t& b : record) b = static_cast<std::uint8_t>(next() >> 16);
      const std::span<std::uint8_t> slot(slots.data() + i * w, w);
      SealSlot(static_cast<std::uint32_t>(1000 + i + (i % 7 == 3)), record,
               slot);  // 3, 10, ...: moved
      // The mask runs from 1 to 255, never 0, so the chosen byte does change.
      if (i % 5 == 1) slot[next() % w] ^= static_cast<std::uint8_t>(1 + next() % 255);  // torn
      if (i % 11 == 4) std::fill(slot.begin(), slot.end(), 0);
    }
    // Starting at 6 makes the pass cover slots 6 to 69 and shows that bit i follows `first` rather
    // than the start of the buffer.
    for (std::size_t from : {std::size_t{0}, std::size_t{6}}) {
      const std::uint64_t bits =
          LiveSlots(static_cast<std::uint32_t>(1000 + from), std::span(slots).subspan(from * w), w);
      int live = 0;
      for (std::size_t i = 0; i < 64; ++i) {
        const bool alone = SlotIsLive(static_cast<std::uint32_t>(1000 + from + i),
                                      std::span(slots).subspan((from + i) * w, w));
        ASSERT_EQ((bits >> i & 1) == 1, alone)
            << "record length " << record_length << ", slot " << from + i;
        live += alone;
      }
      // Agreement alone would also hold if both checks called every slot live or none, so the
      // count is bounded on both sides.
      EXPECT_GT(live, 30) << record_length;
      EXPECT_LT(live, 64) << record_length;
    }
  }
}

}  // namespace
}  // namespace numbrook
