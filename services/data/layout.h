// The bytes of the data file and of its key file, as FORMAT.md lays them
// out: the two headers a declaration gives, the key file's header read back,
// and the slot that holds one record with its checksum.
#ifndef NUMBROOK_SERVICES_DATA_LAYOUT_H_
#define NUMBROOK_SERVICES_DATA_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "services/data/record_codec.h"

namespace numbrook {

inline constexpr std::size_t kSlotOverhead = 5;     // state byte + CRC-32
inline constexpr std::size_t kKeyStateOffset = 12;  // one byte, outside the checksum
inline constexpr std::uint8_t kKeyCurrent = 0;
inline constexpr std::uint8_t kKeyNotCurrent = 1;
inline constexpr std::size_t kKeyHeaderStart = 16;  // bytes before the key's declaration

// CRC-32 with the zlib polynomial, continuing from `crc` (0 to start).
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* p, std::size_t n);

inline std::uint32_t GetBigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
inline void PutBigEndian32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The data file's header for a valid declaration, checksum included.
std::vector<std::uint8_t> EncodeDataHeader(const FileDecl& decl);

// The key's declaration as the key file records it; entry_width is the sort
// key's width plus 4.
std::vector<std::uint8_t> EncodeKeyDecl(const FileDecl& decl, std::size_t entry_width);
std::vector<std::uint8_t> EncodeKeyHeader(const std::vector<std::uint8_t>& key_decl,
                                          std::uint64_t entries, std::uint64_t data_slots);

// What a key file's header says once its checksum holds.
struct KeyHeader {
  std::size_t length = 0;
  bool current = false;
  bool same_key = false;  // its key declaration is the one expected
  std::uint64_t entries = 0;
  std::uint64_t data_slots = 0;
};
// Reads `bytes` (at least 16 of them, from the start of the file); the
// header length is known from the first 16. Returns nothing for a file that
// is not a key file of ours, or torn. `*wanted` is set to the header length
// when more bytes are needed.
std::optional<KeyHeader> ParseKeyHeader(std::span<const std::uint8_t> bytes,
                                        const std::vector<std::uint8_t>& key_decl,
                                        std::size_t* wanted);

// Slot `number` (from 1): the state byte, the record, the checksum.
void SealSlot(std::uint32_t number, std::span<const std::uint8_t> record,
              std::span<std::uint8_t> slot);
bool SlotIsLive(std::uint32_t number, std::span<const std::uint8_t> slot);
// Up to 64 slots side by side, numbered from `first`: bit i set when slot i
// is live, as SlotIsLive tells, checked in one pass.
std::uint64_t LiveSlots(std::uint32_t first, std::span<const std::uint8_t> slots,
                        std::size_t slot_length);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_DATA_LAYOUT_H_
