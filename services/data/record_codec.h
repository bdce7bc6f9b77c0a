// The record declaration and the record codec.
//
// A keyed data file is generic over a declaration: the fields of its
// fixed-length record (name, kind, offset, length, digits and places) and its
// one key (name, flags, components). The data services never interpret a
// record beyond what the declaration says; they work on the caller's record
// buffer as bytes, and the functions here move values in and out of it.
//
// Byte layout of the two field kinds, as stored in the record:
//
//   decimal(d,p), length L bytes (2 for decimal(3,0)): packed decimal.
//     nibble 0 (high half of byte 0)   sign: 0 positive, 8 negative
//     nibbles 1 .. 2L-1                digits, 4-bit BCD, most significant
//                                      first, right-aligned (leading zeros)
//     The value is the digits read as a whole number divided by 10^p.
//     decimal(3,0):  byte 0 = sign<<4 | hundreds, byte 1 = tens<<4 | units
//                    10 -> 00 10   -5 -> 80 05   999 -> 09 99   -999 -> 89 99
//
//   text(n), length n: 8-bit characters, left-aligned, blank-padded, cut.
//
// Decoding never fails: a nibble above 9 counts with its face value and a sign
// nibble other than 8 reads as positive, so any 41 bytes decode to something.
#ifndef NUMBROOK_SERVICES_DATA_RECORD_CODEC_H_
#define NUMBROOK_SERVICES_DATA_RECORD_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace numbrook {

enum class DataKind : std::uint8_t { kDecimal = 1, kText = 2 };

// Names in a declaration (of a file, its record, a field, a key) are stored
// in this many characters, blank-padded.
inline constexpr std::size_t kDeclNameLength = 16;

struct FieldDecl {
  std::string name;  // "NBK:FIRSTNUMB"; stored as 16 characters, blank-padded
  DataKind kind = DataKind::kText;
  std::uint16_t offset = 0;  // bytes from the start of the record
  std::uint16_t length = 0;  // bytes in the record
  std::uint8_t digits = 0;   // decimal only: total digits (at most 18)
  std::uint8_t places = 0;   // decimal only: digits after the point
};

struct KeyDecl {
  std::string name;  // "NBK:ANSTIMEKEY"; 16 characters, blank-padded
  bool unique = true;
  bool case_insensitive = false;  // text components compare upper-cased
  std::vector<int> components;    // indexes into FileDecl::fields, in order
};

struct FileDecl {
  std::string name;         // "NUMBROOK.DAT", relative to the working directory
  std::string prefix;       // "NBK"
  std::string record_name;  // "RECORD"
  std::uint16_t record_length = 0;
  bool may_create = true;   // the program may create the file
  bool reuse_space = true;  // space of deleted records is reused
  bool memo = false;        // a memo part beside the data file
  std::vector<FieldDecl> fields;
  KeyDecl key;
};

// True when the declaration is usable: every field lies inside the record,
// decimal fields have 1-18 digits that fit their bytes, the key has at least
// one component and names existing fields, names fit in 16 characters.
bool DeclIsValid(const FileDecl& decl);

// Sum of the lengths of the key's components.
std::size_t KeyLength(const FileDecl& decl);

// ---- packed decimal --------------------------------------------------------

// `scaled` is the value times 10^places. Digits beyond the field's capacity
// are cut from the front (storing rule), so 1440 into three digits is 440;
// callers store through the value rules first when they want 144.
void PackScaled(std::int64_t scaled, bool negative, std::span<std::uint8_t> out);
std::int64_t UnpackScaled(std::span<const std::uint8_t> in, bool* negative);

// The field's value as a number, and back. A negative zero keeps its sign
// nibble. The value is rounded half away from zero at `places` decimals.
void PackDecimal(double value, const FieldDecl& field, std::span<std::uint8_t> record);
double UnpackDecimal(const FieldDecl& field, std::span<const std::uint8_t> record);

// ---- text ------------------------------------------------------------------

void PutText(std::string_view text, const FieldDecl& field, std::span<std::uint8_t> record);
std::string GetText(const FieldDecl& field, std::span<const std::uint8_t> record);

// ---- whole records ---------------------------------------------------------

// Text fields all 0x00, decimal fields their most negative value
// (-999 for decimal(3,0)); bytes outside every field are left alone.
void ClearToLowest(const FileDecl& decl, std::span<std::uint8_t> record);

// The key of a record in a form whose byte order (memcmp) is the key's
// order: per component, a decimal as its value (scaled by 10^places) plus
// 2^63, 8 bytes big-endian, so -999 < -5 < 0 < 10 (negative zero equals zero);
// a text as its bytes, upper-cased (a-z only) when the key is case-insensitive.
std::size_t SortKeyWidth(const FileDecl& decl);
void MakeSortKey(const FileDecl& decl, std::span<const std::uint8_t> record, std::uint8_t* out);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_DATA_RECORD_CODEC_H_
