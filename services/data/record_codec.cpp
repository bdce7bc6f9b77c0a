/*
 * Moves values between C++ types and the bytes of a fixed-length record, and builds sort keys that
 * can be ordered by comparing bytes. Decimals pass as integers scaled by the field's places
 * through PackScaled and UnpackScaled, one digit to a nibble after a sign nibble. Text is kept at
 * full field length. The functions index fields and bytes without checks of their own, so a
 * declaration should pass DeclIsValid before it is used with them.
 */
#include "services/data/record_codec.h"

#include <cmath>
#include <cstring>

namespace numbrook {
namespace {

std::uint64_t PowerOfTen(int n) {
  std::uint64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

}  // namespace

bool DeclIsValid(const FileDecl& decl) {
  if (decl.record_length == 0 || decl.fields.empty()) return false;
  if (decl.name.empty() || decl.prefix.size() > kDeclNameLength ||
      decl.record_name.size() > kDeclNameLength || decl.key.name.size() > kDeclNameLength) {
    return false;
  }
  for (const FieldDecl& f : decl.fields) {
    if (f.name.size() > kDeclNameLength || f.length == 0) return false;
    // A field may end exactly at the record's end: offset 2 with length 4 fits a record of 6.
    if (std::size_t{f.offset} + f.length > decl.record_length) return false;
    if (f.kind == DataKind::kDecimal) {
      // 18 digits at most, because any such number fits a signed 64-bit integer.
      if (f.digits == 0 || f.digits > 18 || f.places > f.digits) return false;
      // The first nibble holds the sign, so two bytes have room for three digits.
      if (f.digits > 2u * f.length - 1) return false;
    } else if (f.kind != DataKind::kText) {
      return false;
    }
  }
  if (decl.key.components.empty()) return false;
  for (int c : decl.key.components) {
    if (c < 0 || static_cast<std::size_t>(c) >= decl.fields.size()) return false;
  }
  return true;
}

// Counts the bytes as they stand in the record, unlike SortKeyWidth: a two-byte decimal adds 2
// here and 8 there.
std::size_t KeyLength(const FileDecl& decl) {
  std::size_t n = 0;
  for (int c : decl.key.components) n += decl.fields[c].length;
  return n;
}

void PackScaled(std::int64_t scaled, bool negative, std::span<std::uint8_t> out) {
  // Negating in unsigned arithmetic also holds for the lowest 64-bit value, whose positive
  // counterpart does not fit the signed type.
  std::uint64_t magnitude =
      scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  const std::size_t nibbles = out.size() * 2;
  // Digits fill nibbles 2L-1 down to 1; whatever does not fit is cut off.
  for (std::size_t i = nibbles; i-- > 1;) {
    // Taken from the right: 42 in two bytes becomes 00 42 in hex and -42 becomes 80 42, while 1234
    // loses its leading 1 and becomes 02 34.
    const std::uint8_t digit = static_cast<std::uint8_t>(magnitude % 10);
    magnitude /= 10;
    std::uint8_t& byte = out[i / 2];
    if (i % 2 == 1) {
      byte = static_cast<std::uint8_t>((byte & 0xF0) | digit);
    } else {
      byte = static_cast<std::uint8_t>((byte & 0x0F) | (digit << 4));
    }
  }
  // The loop leaves nibble 0 alone, so the sign is written here over whatever was there.
  // `negative` lets a zero carry a sign, which `scaled` cannot express.
  out[0] = static_cast<std::uint8_t>((out[0] & 0x0F) | ((negative || scaled < 0) ? 0x80 : 0x00));
}

std::int64_t UnpackScaled(std::span<const std::uint8_t> in, bool* negative) {
  std::uint64_t magnitude = 0;  // unsigned: garbage nibbles may overflow, harmlessly
  const std::size_t nibbles = in.size() * 2;
  for (std::size_t i = 1; i < nibbles; ++i) {
    const std::uint8_t byte = in[i / 2];
    const int digit = (i % 2 == 1) ? (byte & 0x0F) : (byte >> 4);
    magnitude = magnitude * 10 + digit;
  }
  // Only a sign nibble of 8 means negative; other values read as positive.
  const bool neg = (in[0] >> 4) == 8;
  if (negative != nullptr) *negative = neg;
  const std::int64_t value = static_cast<std::int64_t>(magnitude);
  return neg ? -value : value;
}

void PackDecimal(double value, const FieldDecl& field, std::span<std::uint8_t> record) {
  // NaN and the infinities are stored as 0.
  if (!std::isfinite(value)) value = 0;
  const bool negative = std::signbit(value);
  const double scaled =
      std::round(std::fabs(value) * static_cast<double>(PowerOfTen(field.places)));
  const std::uint64_t limit = PowerOfTen(field.digits);
  // The bound lies below 2 to the 64th, so the conversion is defined; from there up, 0 is stored.
  // The remainder keeps the low digits: 1234 in a three-digit field becomes 234.
  std::uint64_t magnitude = scaled >= 1.8e19 ? 0 : static_cast<std::uint64_t>(scaled) % limit;
  PackScaled(static_cast<std::int64_t>(magnitude), negative,
             record.subspan(field.offset, field.length));
}

double UnpackDecimal(const FieldDecl& field, std::span<const std::uint8_t> record) {
  bool negative = false;
  const std::int64_t scaled = UnpackScaled(record.subspan(field.offset, field.length), &negative);
  // The sign is dropped here and put back from the flag, so a stored negative zero reads as -0.0.
  const double value = static_cast<double>(scaled < 0 ? -scaled : scaled) /
                       static_cast<double>(PowerOfTen(field.places));
  return negative ? -value : value;
}

// Text longer than the field is cut, and shorter text is padded with spaces.
void PutText(std::string_view text, const FieldDecl& field, std::span<std::uint8_t> record) {
  std::uint8_t* out = record.data() + field.offset;
  const std::size_t n = std::min<std::size_t>(text.size(), field.length);
  std::memcpy(out, text.data(), n);
  std::memset(out + n, ' ', field.length - n);
}

// Returns the whole field, trailing spaces included.
std::string GetText(const FieldDecl& field, std::span<const std::uint8_t> record) {
  return std::string(reinterpret_cast<const char*>(record.data()) + field.offset, field.length);
}

// Text becomes zero bytes and a decimal its most negative value: three digits in two bytes give 89
// 99 in hex. Bytes that belong to no field are left as they are.
void ClearToLowest(const FileDecl& decl, std::span<std::uint8_t> record) {
  for (const FieldDecl& f : decl.fields) {
    if (f.kind == DataKind::kText) {
      std::memset(record.data() + f.offset, 0, f.length);
    } else {
      PackScaled(static_cast<std::int64_t>(PowerOfTen(f.digits) - 1), true,
                 record.subspan(f.offset, f.length));
    }
  }
}

std::size_t SortKeyWidth(const FileDecl& decl) {
  std::size_t n = 0;
  for (int c : decl.key.components) {
    n += decl.fields[c].kind == DataKind::kDecimal ? 8 : decl.fields[c].length;
  }
  return n;
}

// `out` must have room for SortKeyWidth bytes. Components are written in key order, each at a
// fixed width, so an earlier one outweighs those after it.
void MakeSortKey(const FileDecl& decl, std::span<const std::uint8_t> record, std::uint8_t* out) {
  for (int c : decl.key.components) {
    const FieldDecl& f = decl.fields[c];
    if (f.kind == DataKind::kDecimal) {
      const std::int64_t v = UnpackScaled(record.subspan(f.offset, f.length), nullptr);
      // Flipping the top bit makes unsigned order match signed order, and writing the high byte
      // first lets a byte comparison see it: -1 starts with 7F, 0 and 1 with 80. Both zeros give
      // the same key, as the sign flag is not asked for.
      const std::uint64_t biased = static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63);
      for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(biased >> (56 - 8 * i));
      out += 8;
    } else {
      for (std::size_t i = 0; i < f.length; ++i) {
        std::uint8_t b = record[f.offset + i];
        // Folds ASCII letters only, 'a' (97) to 'A' (65), and only in the key; the record keeps
        // its case.
        if (decl.key.case_insensitive && b >= 'a' && b <= 'z')
          b = static_cast<std::uint8_t>(b - 32);
        out[i] = b;
      }
      out += f.length;
    }
  }
}

}  // namespace numbrook
