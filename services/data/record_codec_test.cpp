/*
 * Runs the codec on a ten-byte record and a few loose fields, comparing stored bytes as hex text
 * as well as the values read back. Tests that need a whole declaration start from one small
 * sample, and those that need another key or a broken rule change their own copy, so no state
 * passes between them. Packed decimals are pinned byte by byte, while sort keys are judged only by
 * how they compare.
 */
#include "services/data/record_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace numbrook {
namespace {

// A small record of the codec's own: a text, a decimal(3,0), a text of 5,
// keyed on the decimal.
enum SmallField { kLabel, kNumber, kWord };
using Record = std::array<std::uint8_t, 10>;

FileDecl SmallDecl() {
  FileDecl d;
  d.name = "SMALL.DAT";
  d.prefix = "SML";
  d.record_name = "RECORD";
  // The last field ends at 4 + 5 = 9, so byte 9 lies in no field; the ClearToLowest test needs
  // that spare byte.
  d.record_length = 10;
  d.fields = {
      {"SML:LABEL", DataKind::kText, 0, 2, 0, 0},
      {"SML:NUMBER", DataKind::kDecimal, 2, 2, 3, 0},
      {"SML:WORD", DataKind::kText, 4, 5, 0, 0},
  };
  d.key = KeyDecl{"SML:NUMBERKEY", true, true, {kNumber}};
  return d;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t b : bytes) {
    if (!s.empty()) s += ' ';
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

TEST(PackedDecimal, EncodesSignNibbleThenDigits) {
  // Three digits and the sign nibble fill two bytes, five digits and the sign fill three. With two
  // places 123.45 is packed as 12345.
  const FieldDecl d30{"D", DataKind::kDecimal, 0, 2, 3, 0};
  const FieldDecl d52{"D", DataKind::kDecimal, 0, 3, 5, 2};
  struct Case {
    const FieldDecl& field;
    double value;
    const char* bytes;
    double reads;
  } cases[] = {
      {d30, 10, "00 10", 10},        {d30, -5, "80 05", -5},
      {d30, 999, "09 99", 999},      {d30, -999, "89 99", -999},
      {d30, 0, "00 00", 0},          {d30, 123, "01 23", 123},
      {d30, 1440, "04 40", 440},     {d30, 2.5, "00 03", 3},
      {d30, -2.5, "80 03", -3},      {d52, 123.45, "01 23 45", 123.45},
      {d52, -1.5, "80 01 50", -1.5},
  };
  for (const Case& c : cases) {
    // The filler 0xEE occurs in none of the expected texts, so a byte that PackDecimal left
    // unwritten would show up.
    std::array<std::uint8_t, 3> rec{0xEE, 0xEE, 0xEE};
    PackDecimal(c.value, c.field, rec);
    EXPECT_EQ(Hex(std::span(rec).first(c.field.length)), c.bytes) << c.value;
    EXPECT_DOUBLE_EQ(UnpackDecimal(c.field, rec), c.reads) << c.value;
  }
}

TEST(PackedDecimal, NegativeZeroKeepsItsSignButSortsAsZero) {
  const FileDecl decl = SmallDecl();
  Record a{}, b{};
  PackDecimal(-0.0, decl.fields[kNumber], a);
  PackDecimal(0.0, decl.fields[kNumber], b);
  EXPECT_EQ(Hex(std::span(a).subspan(2, 2)), "80 00");
  EXPECT_TRUE(std::signbit(UnpackDecimal(decl.fields[kNumber], a)));
  std::uint8_t ka[8], kb[8];
  MakeSortKey(decl, a, ka);
  MakeSortKey(decl, b, kb);
  EXPECT_EQ(std::memcmp(ka, kb, 8), 0);
}

TEST(TextField, PadsWithBlanksAndCuts) {
  const FieldDecl t5{"T", DataKind::kText, 1, 5, 0, 0};
  struct Case {
    const char* text;
    const char* stored;
  } cases[] = {{"", "     "}, {"56", "56   "}, {"12345", "12345"}, {"123456", "12345"}};
  for (const Case& c : cases) {
    // The field takes bytes 1 to 5 of seven, which leaves a '#' on either side to betray a write
    // outside it.
    std::array<std::uint8_t, 7> rec;
    rec.fill('#');
    PutText(c.text, t5, rec);
    EXPECT_EQ(std::string(rec.begin(), rec.end()), std::string("#") + c.stored + "#") << c.text;
    EXPECT_EQ(GetText(t5, rec), c.stored) << c.text;
  }
}

TEST(ClearToLowest, TextsZeroAndDecimalsMostNegative) {
  const FileDecl decl = SmallDecl();
  Record r;
  r.fill('#');
  PackDecimal(12, decl.fields[kNumber], r);
  ClearToLowest(decl, r);
  EXPECT_EQ(r[9], '#') << "bytes outside every field are left alone";
  for (const FieldDecl& f : decl.fields) {
    if (f.kind == DataKind::kText) {
      EXPECT_EQ(GetText(f, r), std::string(f.length, '\0')) << f.name;
    } else {
      EXPECT_EQ(Hex(std::span(r).subspan(f.offset, f.length)), "89 99") << f.name;
      EXPECT_EQ(UnpackDecimal(f, r), -999) << f.name;
    }
  }
}

// Compared as stored, -5 (80 05) would come after 10 (00 10). Checking neighbours is enough, since
// the order carries over from pair to pair.
TEST(SortKey, FollowsNumericValueNotStoredBytes) {
  const FileDecl decl = SmallDecl();
  const int ascending[] = {-999, -10, -5, 0, 1, 9, 10, 99, 100, 999};
  std::vector<std::vector<std::uint8_t>> keys;
  for (int v : ascending) {
    Record r{};
    PackDecimal(v, decl.fields[kNumber], r);
    keys.emplace_back(8);
    MakeSortKey(decl, r, keys.back().data());
  }
  for (std::size_t i = 1; i < keys.size(); ++i) {
    EXPECT_LT(keys[i - 1], keys[i]) << ascending[i - 1] << " before " << ascending[i];
  }
}

TEST(SortKey, CaseInsensitiveTextComparesUpperCased) {
  FileDecl decl = SmallDecl();
  decl.key.components = {kWord};
  // 'u' (0x75) is above 'U' (0x55), so the same pair gives 1 once folding is off. Unfolded, "abc"
  // would also follow "ABD"; folding puts it first.
  struct Case {
    const char* a;
    const char* b;
    bool insensitive;
    int sign;
  } cases[] = {{"undef", "UNDEF", true, 0}, {"undef", "UNDEF", false, 1}, {"abc", "ABD", true, -1}};
  for (const Case& c : cases) {
    decl.key.case_insensitive = c.insensitive;
    Record ra{}, rb{};
    PutText(c.a, decl.fields[kWord], ra);
    PutText(c.b, decl.fields[kWord], rb);
    std::uint8_t ka[5], kb[5];
    MakeSortKey(decl, ra, ka);
    MakeSortKey(decl, rb, kb);
    const int cmp = std::memcmp(ka, kb, 5);
    // memcmp promises only the sign of its result, so that is reduced to -1, 0 or 1 first.
    EXPECT_EQ((cmp > 0) - (cmp < 0), c.sign)
        << c.a << " vs " << c.b << " insensitive=" << c.insensitive;
  }
}

// Each case breaks one rule: 4 + 7 = 11 bytes overrun the record's 10, four digits and a sign need
// five nibbles where there are four, index 3 is one past the last field, and the long name has 17
// characters.
TEST(Declaration, RefusesWhatCannotBeStored) {
  struct Case {
    const char* what;
    void (*spoil)(FileDecl&);
  } cases[] = {
      {"field past the record", [](FileDecl& d) { d.fields[kWord].length = 7; }},
      {"too many digits for 2 bytes", [](FileDecl& d) { d.fields[kNumber].digits = 4; }},
      {"key on a missing field", [](FileDecl& d) { d.key.components = {3}; }},
      {"key without components", [](FileDecl& d) { d.key.components.clear(); }},
      {"name over 16 characters", [](FileDecl& d) { d.fields[0].name = "SML:AVERYLONGNAME"; }},
  };
  // The untouched declaration has to pass, or the refusals below could come from something other
  // than the change made.
  EXPECT_TRUE(DeclIsValid(SmallDecl()));
  for (const Case& c : cases) {
    FileDecl d = SmallDecl();
    c.spoil(d);
    EXPECT_FALSE(DeclIsValid(d)) << c.what;
  }
}

}  // namespace
}  // namespace numbrook
