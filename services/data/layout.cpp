/*
 * Turns a declaration and its records into the bytes kept on disk, and judges from such bytes
 * whether they are whole. Headers are built by appending to a byte vector, numbers low byte first,
 * with a CRC-32 closing them. Only the key header is parsed here, against a freshly encoded key
 * declaration. SealSlot and the two liveness checks share one checksum rule, worked out either by
 * the tables in Crc32 or by folding, as slot length and processor decide. Both ways must agree bit
 * for bit, since a slot sealed by one may be checked by the other.
 */
#include "services/data/layout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace numbrook {
namespace {

constexpr char kDataMagic[8] = {'N', 'B', 'K', 'D', 'A', 'T', 'A', '\0'};
constexpr char kKeyMagic[8] = {'N', 'B', 'K', 'K', 'E', 'Y', 'S', '\0'};
constexpr std::uint16_t kVersion = 1;
// Differs from zero, so a zero-filled slot fails on its first byte without a checksum being
// computed.
constexpr std::uint8_t kLiveSlot = 'L';

// ---- CRC-32 (the zlib polynomial), eight bytes a step ----------------------

using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Table 0 holds the remainder of each single byte; table k holds that of the same byte followed by
// k zero bytes. That lets Crc32 look up eight bytes independently and XOR the results. It runs at
// compile time, through the constexpr kCrc below.
constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (std::uint32_t i = 0; i < 256; ++i) {
    // Pushes one more zero byte through the table 0 step, so table k - 1 must already hold entry
    // i.
    for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}
constexpr CrcTables kCrc = MakeCrcTables();

// Low byte first: 130 is stored as 82 00 in hex. Get reads this order back.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Fills exactly kDeclNameLength bytes, with spaces after a short name. A longer name would be cut
// silently; DeclIsValid refuses such names beforehand.
void PutName(std::vector<std::uint8_t>& out, std::string_view name) {
  for (std::size_t i = 0; i < kDeclNameLength; ++i) {
    out.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ');
  }
}
// Starts from the highest byte, so the first byte ends up lowest. `bytes` may be 8 at most, the
// width of the result.
std::uint64_t Get(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

// Bit 0 is unique and bit 1 is case-insensitive, so a key with both gives 3.
std::uint8_t KeyFlags(const KeyDecl& key) {
  return static_cast<std::uint8_t>((key.unique ? 1 : 0) | (key.case_insensitive ? 2 : 0));
}

// The key file's checksum leaves out its state byte, so that marking the
// file not current is a one-byte write.
std::uint32_t KeyHeaderCrc(const std::uint8_t* h, std::size_t length) {
  // `length` is the whole header's, its closing checksum included, though those last four bytes
  // are not read. For a length of 65 the sum covers bytes 0 to 11 and 13 to 60. A length under 17
  // would wrap the subtraction; ParseKeyHeader rejects anything under 32 first.
  const std::uint32_t crc = Crc32(0, h, kKeyStateOffset);
  return Crc32(crc, h + kKeyStateOffset + 1, length - 4 - kKeyStateOffset - 1);
}

// ---- the same CRC-32 by carry-less multiplication (PCLMULQDQ) ----------------
//
// A slot's message (its number, then the slot but its checksum) is folded
// 16 bytes at a time into a 128-bit remainder, which is then reduced to 32
// bits (Barrett). Leading zero bytes leave a CRC whose register starts at
// zero unchanged, so the message is taken as padded in front to a multiple of
// 16 bytes, with the register's starting value (all ones) applied to its
// first four bytes, the number. Same values as the tables above.

#if defined(__x86_64__)
bool CpuFolds() {
  // The processor is asked once, on the first call, and the answer kept for later slots.
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3") &&
                          __builtin_cpu_supports("sse4.1");
  return has;
}

// The slot's checksum, for a slot of at least 20 bytes whose number fits
// whole in the first block (n % 16 is 0 or at least 4).
__attribute__((target("pclmul,ssse3,sse4.1"), always_inline)) inline std::uint32_t FoldSlot(
    std::uint32_t number, const std::uint8_t* slot, std::size_t n) {
  // Multipliers for the stages below: k3k4 carries the remainder over 16 bytes and later narrows
  // it to 64 bits, while k5 and poly serve the last steps. They belong to the same polynomial as
  // the tables and can't be changed apart from it.
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  // The message is n bytes long: four of number and n - 4 of slot. For n = 20 the pad is 12, so
  // the first block holds 12 zeros and the number, and the loop starts at the slot's first byte.
  // For n = 32 the pad is 0 and the block also takes 12 slot bytes.
  const int pad = static_cast<int>((16 - n % 16) % 16);
  // The first block: `pad` zeros, the inverted number big-endian, the slot's
  // first 12 - pad bytes (a byte shuffle whose negative indexes give zeros).
  const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // Inverting the number stands for the all-ones starting register, and the byte swap puts its
  // high byte first in memory, as PutBigEndian32 does on the table path.
  const __m128i no = _mm_cvtsi32_si128(static_cast<int>(__builtin_bswap32(~number)));
  // Reads 16 bytes whatever the pad, which the minimum slot length of 20 allows.
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot));
  __m128i x = _mm_or_si128(
      _mm_shuffle_epi8(no, _mm_sub_epi8(lanes, _mm_set1_epi8(static_cast<char>(pad)))),
      _mm_shuffle_epi8(head, _mm_sub_epi8(lanes, _mm_set1_epi8(static_cast<char>(pad + 4)))));
  // What is left after the first block is a whole number of 16-byte blocks, so the last load ends
  // right before the stored checksum.
  for (const std::uint8_t* p = slot + 12 - pad; p < slot + n - 4; p += 16) {
    // Each half of the remainder is multiplied by its own constant, and the two products are XORed
    // with the next block.
    const __m128i lo = _mm_clmulepi64_si128(x, k3k4, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k3k4, 0x11);
    x = _mm_xor_si128(_mm_xor_si128(lo, hi), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  // 128 bits to 64, then to 32 by Barrett reduction.
  x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k3k4, 0x10));
  x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  // The reduced value sits in the second 32-bit lane. Inverting it matches the closing inversion
  // in Crc32.
  return ~static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

// An ordinary function compiled for these instructions, so SlotCrc can call it without being
// compiled for them itself. FoldSlot is inlined here and in FoldLiveSlots.
__attribute__((target("pclmul,ssse3,sse4.1"))) std::uint32_t FoldOneSlot(std::uint32_t number,
                                                                         const std::uint8_t* slot,
                                                                         std::size_t n) {
  return FoldSlot(number, slot, n);
}

// `count` must not exceed 64, or the shift into `bits` would be undefined; LiveSlots caps it.
// Inlining FoldSlot in the loop saves a call and a processor test for each slot.
__attribute__((target("pclmul,ssse3,sse4.1"))) std::uint64_t FoldLiveSlots(std::uint32_t first,
                                                                           const std::uint8_t* p,
                                                                           std::size_t count,
                                                                           std::size_t n) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < count; ++i, p += n) {
    std::uint32_t stored;
    std::memcpy(&stored, p + n - 4, 4);  // little-endian, as x86 is
    // The state byte is tested first, so slots not marked live cost no folding.
    const bool live =
        p[0] == kLiveSlot && FoldSlot(first + static_cast<std::uint32_t>(i), p, n) == stored;
    bits |= std::uint64_t{live} << i;
  }
  return bits;
}

// Slots of length `n` fold: long enough, with the number whole in the
// first block, on a processor that has the instructions.
bool SlotFolds(std::size_t n) { return n >= 20 && (n % 16 == 0 || n % 16 >= 4) && CpuFolds(); }
#endif

// The checksum of slot `number`: its number, then its state and record.
std::uint32_t SlotCrc(std::uint32_t number, std::span<const std::uint8_t> slot) {
#if defined(__x86_64__)
  if (SlotFolds(slot.size())) return FoldOneSlot(number, slot.data(), slot.size());
#endif
  // The table path: the number goes in big-endian ahead of the slot, and the second call continues
  // from the first one's result. The slot's last four bytes are left out because the checksum
  // itself goes there.
  std::uint8_t no[4];
  PutBigEndian32(no, number);
  return Crc32(Crc32(0, no, 4), slot.data(), slot.size() - 4);
}

}  // namespace

// The inversion on entry undoes the one on exit, which is why a result can be passed back in to
// continue over more bytes. With n = 0 the given value comes back unchanged.
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  crc = ~crc;
  for (; n >= 8; n -= 8, p += 8) {
    // The 32-bit register overlaps just the first four of the eight bytes. Byte 0 has seven bytes
    // after it in the step, hence table 7, and byte 7 has none, hence table 0. Assembling the word
    // byte by byte keeps the result independent of alignment and byte order.
    const std::uint32_t lo = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                    std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    crc = kCrc[7][lo & 0xFF] ^ kCrc[6][(lo >> 8) & 0xFF] ^ kCrc[5][(lo >> 16) & 0xFF] ^
          kCrc[4][lo >> 24] ^ kCrc[3][p[4]] ^ kCrc[2][p[5]] ^ kCrc[1][p[6]] ^ kCrc[0][p[7]];
  }
  while (n-- > 0) crc = kCrc[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Expects a declaration that DeclIsValid accepts: names are cut and counts narrowed here without a
// check. Field entries follow the fixed part in declaration order, then the key.
std::vector<std::uint8_t> EncodeDataHeader(const FileDecl& decl) {
  std::vector<std::uint8_t> h(kDataMagic, kDataMagic + 8);
  Put16(h, kVersion);
  Put16(h, 0);  // header length, patched below
  Put16(h, decl.record_length);
  Put16(h, static_cast<std::uint16_t>(decl.record_length + kSlotOverhead));
  Put16(h, static_cast<std::uint16_t>(decl.fields.size()));
  Put16(h, 1);  // keys
  h.push_back(static_cast<std::uint8_t>((decl.may_create ? 1 : 0) | (decl.reuse_space ? 2 : 0) |
                                        (decl.memo ? 4 : 0)));
  h.insert(h.end(), 3, 0);
  PutName(h, decl.record_name);
  PutName(h, decl.prefix);
  for (const FieldDecl& f : decl.fields) {
    PutName(h, f.name);
    h.push_back(static_cast<std::uint8_t>(f.kind));
    h.push_back(f.digits);
    h.push_back(f.places);
    h.push_back(0);
    Put16(h, f.offset);
    Put16(h, f.length);
  }
  PutName(h, decl.key.name);
  h.push_back(KeyFlags(decl.key));
  h.push_back(static_cast<std::uint8_t>(decl.key.components.size()));
  Put16(h, static_cast<std::uint16_t>(KeyLength(decl)));
  // Components are stored counting from 1, so field index 0 is written as 1.
  for (int c : decl.key.components) Put16(h, static_cast<std::uint16_t>(c + 1));
  // Counts the four checksum bytes still to come. The length must be patched in before the
  // checksum is taken, because the checksum covers bytes 10 and 11.
  const std::size_t length = h.size() + 4;
  h[10] = static_cast<std::uint8_t>(length);
  h[11] = static_cast<std::uint8_t>(length >> 8);
  Put32(h, Crc32(0, h.data(), h.size()));
  return h;
}

// Writes out the kind, length, digits and places of each key field besides its number, so a change
// to any of them gives different bytes. ParseKeyHeader compares these bytes to learn whether a key
// file still fits.
std::vector<std::uint8_t> EncodeKeyDecl(const FileDecl& decl, std::size_t entry_width) {
  std::vector<std::uint8_t> k;
  PutName(k, decl.key.name);
  k.push_back(KeyFlags(decl.key));
  k.push_back(static_cast<std::uint8_t>(decl.key.components.size()));
  Put16(k, static_cast<std::uint16_t>(KeyLength(decl)));
  for (int c : decl.key.components) {
    const FieldDecl& f = decl.fields[c];
    Put16(k, static_cast<std::uint16_t>(c + 1));
    k.push_back(static_cast<std::uint8_t>(f.kind));
    Put16(k, f.length);
    k.push_back(f.digits);
    k.push_back(f.places);
  }
  Put16(k, static_cast<std::uint16_t>(entry_width));
  return k;
}

std::vector<std::uint8_t> EncodeKeyHeader(const std::vector<std::uint8_t>& key_decl,
                                          std::uint64_t entries, std::uint64_t data_slots) {
  std::vector<std::uint8_t> h(kKeyMagic, kKeyMagic + 8);
  Put16(h, kVersion);
  const std::size_t length = kKeyHeaderStart + key_decl.size() + 8 + 8 + 4;
  Put16(h, static_cast<std::uint16_t>(length));
  // Must land at kKeyStateOffset: 8 bytes of magic, 2 of version and 2 of length come before it.
  // The three zeros after it fill up to kKeyHeaderStart.
  h.push_back(kKeyCurrent);
  h.insert(h.end(), 3, 0);
  h.insert(h.end(), key_decl.begin(), key_decl.end());
  Put64(h, entries);
  Put64(h, data_slots);
  // The 4 stands for the checksum about to be appended, since KeyHeaderCrc takes the full header
  // length.
  Put32(h, KeyHeaderCrc(h.data(), h.size() + 4));
  return h;
}

// Works in two rounds: given just the first 16 bytes, it sets `*wanted`, and the caller reads that
// many and calls again. An empty result with `*wanted` at 0 means more bytes would not help.
std::optional<KeyHeader> ParseKeyHeader(std::span<const std::uint8_t> bytes,
                                        const std::vector<std::uint8_t>& key_decl,
                                        std::size_t* wanted) {
  *wanted = 0;
  if (bytes.size() < kKeyHeaderStart || std::memcmp(bytes.data(), kKeyMagic, 8) != 0 ||
      Get(bytes.data() + 8, 2) != kVersion) {
    return std::nullopt;
  }
  const std::size_t length = Get(bytes.data() + 10, 2);
  // The 20 bytes are the two counts and the checksum at the end. This floor also keeps the
  // subtractions in KeyHeaderCrc from wrapping.
  if (length < 20 + kKeyStateOffset) return std::nullopt;
  if (bytes.size() < length) {
    *wanted = length;
    return std::nullopt;
  }
  // Comes before the remaining fields are used, so a torn header yields no counts.
  if (KeyHeaderCrc(bytes.data(), length) != Get(bytes.data() + length - 4, 4)) return std::nullopt;
  KeyHeader h;
  h.length = length;
  // A state byte other than kKeyCurrent, even an unknown value, reads as not current.
  h.current = bytes[kKeyStateOffset] == kKeyCurrent;
  // The length is compared first, which keeps std::equal inside the header. With another key the
  // header is still returned, but both counts stay 0.
  h.same_key = length == kKeyHeaderStart + key_decl.size() + 20 &&
               std::equal(key_decl.begin(), key_decl.end(), bytes.begin() + kKeyHeaderStart);
  if (h.same_key) {
    h.entries = Get(bytes.data() + length - 20, 8);
    h.data_slots = Get(bytes.data() + length - 12, 8);
  }
  return h;
}

// `slot` must be kSlotOverhead bytes longer than `record`. The state byte and record have to be in
// place before SlotCrc runs, as it reads them from the slot. The number is not stored; it only
// enters the checksum, so the same bytes under another number fail SlotIsLive.
void SealSlot(std::uint32_t number, std::span<const std::uint8_t> record,
              std::span<std::uint8_t> slot) {
  slot[0] = kLiveSlot;
  std::copy(record.begin(), record.end(), slot.begin() + 1);
  const std::uint32_t crc = SlotCrc(number, slot);
  for (int i = 0; i < 4; ++i) slot[slot.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

bool SlotIsLive(std::uint32_t number, std::span<const std::uint8_t> slot) {
  return slot[0] == kLiveSlot && SlotCrc(number, slot) == Get(slot.data() + slot.size() - 4, 4);
}

// A trailing part of a slot is ignored, and slots past the 64th are left for another call: 770
// bytes of 11-byte slots hold 70, of which 64 are checked. Bits past the last slot stay 0, just as
// for a slot that is not live. `slot_length` must not be 0.
std::uint64_t LiveSlots(std::uint32_t first, std::span<const std::uint8_t> slots,
                        std::size_t slot_length) {
  const std::size_t count = std::min<std::size_t>(64, slots.size() / slot_length);
#if defined(__x86_64__)
  if (SlotFolds(slot_length)) return FoldLiveSlots(first, slots.data(), count, slot_length);
#endif
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const bool live = SlotIsLive(first + static_cast<std::uint32_t>(i),
                                 slots.subspan(i * slot_length, slot_length));
    bits |= std::uint64_t{live} << i;
  }
  return bits;
}

}  // namespace numbrook
