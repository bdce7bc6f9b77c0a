// The answer log's record and key as the data file declares them: the one
// declaration the program, its tests, the fuzzers and the benchmarks use.
//
// One table, kNbkFields, is the record: a row a field, with its name, its
// offset and its length in the 41 bytes; its kind (packed decimal or
// blank-padded text, record_codec.h) and a decimal's digits come from the
// type of its member of NbkRecord. The declaration of the file, the packing
// and the unpacking of the record buffer are all made from it.
#ifndef NUMBROOK_PROGRAM_ANSWER_RECORD_H_
#define NUMBROOK_PROGRAM_ANSWER_RECORD_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "services/data/record_codec.h"
#include "values/values.h"

namespace numbrook {

struct NbkRecord {
  Decimal<3, 0> FIRSTNUMB;   // first number of the problem
  Decimal<3, 0> TIME;        // attempt number within the run, from 1
  Text<1> OPERATOR;          // "+", "-", "x" or "/"
  Decimal<3, 0> SECONDNUMB;  // second number of the problem
  Text<5> ANSWER;            // the answer exactly as typed
  Text<5> SCRUBDANSWER;      // the answer in normalised form
  Text<5> CORRECT;           // the expected answer, or "undef"
  Text<19> REMAINDEROUT;     // "with remainder " and the remainder, or blank
};

// One field of the record: the member of NbkRecord it holds, its name in
// the file, its place and size in the record.
template <auto Member>
struct NbkFieldRow {
  static constexpr auto kMember = Member;
  std::string_view name;
  std::uint16_t offset;
  std::uint16_t length;
};

inline constexpr auto kNbkFields = std::tuple{
    NbkFieldRow<&NbkRecord::FIRSTNUMB>{"NBK:FIRSTNUMB", 0, 2},
    NbkFieldRow<&NbkRecord::TIME>{"NBK:TIME", 2, 2},
    NbkFieldRow<&NbkRecord::OPERATOR>{"NBK:OPERATOR", 4, 1},
    NbkFieldRow<&NbkRecord::SECONDNUMB>{"NBK:SECONDNUMB", 5, 2},
    NbkFieldRow<&NbkRecord::ANSWER>{"NBK:ANSWER", 7, 5},
    NbkFieldRow<&NbkRecord::SCRUBDANSWER>{"NBK:SCRUBDANSWER", 12, 5},
    NbkFieldRow<&NbkRecord::CORRECT>{"NBK:CORRECT", 17, 5},
    NbkFieldRow<&NbkRecord::REMAINDEROUT>{"NBK:REMAINDEROUT", 22, 19},
};

// A field's place in the declaration, by its name (-1: none).
constexpr int NbkFieldIndex(std::string_view name) {
  int index = -1;
  int i = 0;
  std::apply([&](const auto&... row) { ((row.name == name ? index = i : 0, ++i), ...); },
             kNbkFields);
  return index;
}

// The key's field.
inline constexpr int kNbkTime = NbkFieldIndex("NBK:TIME");

inline constexpr std::uint16_t kNbkRecordLength = 41;

namespace nbk_detail {

template <typename Value>
struct FieldKind;
template <int D, int P>
struct FieldKind<Decimal<D, P>> {
  static constexpr DataKind kKind = DataKind::kDecimal;
  static constexpr int kDigits = D;
  static constexpr int kPlaces = P;
};
template <int N>
struct FieldKind<Text<N>> {
  static constexpr DataKind kKind = DataKind::kText;
  static constexpr int kDigits = 0;
  static constexpr int kPlaces = 0;
  static constexpr int kLength = N;
};

template <typename Class, typename Value>
Value MemberValue(Value Class::*);

template <auto Member>
using MemberType = decltype(MemberValue(Member));

// The rows lie end to end and fill the record; a text's length is its
// member's.
template <typename Row>
constexpr bool LengthFits(const Row& row) {
  using Kind = FieldKind<MemberType<Row::kMember>>;
  if constexpr (Kind::kKind == DataKind::kText) return row.length == Kind::kLength;
  return row.length >= 1;
}

constexpr bool RowsFillTheRecord() {
  int at = 0;
  bool fits = true;
  std::apply(
      [&](const auto&... row) {
        ((fits = fits && row.offset == at && LengthFits(row), at += row.length), ...);
      },
      kNbkFields);
  return fits && at == kNbkRecordLength;
}

}  // namespace nbk_detail

static_assert(nbk_detail::RowsFillTheRecord(),
              "the fields lie end to end in the 41 bytes, each text as long as its member");

// The file's declaration of one row.
template <auto Member>
FieldDecl NbkFieldDecl(const NbkFieldRow<Member>& row) {
  using Kind = nbk_detail::FieldKind<nbk_detail::MemberType<Member>>;
  return FieldDecl{std::string(row.name),
                   Kind::kKind,
                   row.offset,
                   row.length,
                   static_cast<std::uint8_t>(Kind::kDigits),
                   static_cast<std::uint8_t>(Kind::kPlaces)};
}

// The declaration of NUMBROOK.DAT; `name` places it elsewhere (tests,
// benchmarks).
inline FileDecl AnswerLogDeclaration(std::string name = "NUMBROOK.DAT") {
  FileDecl d;
  d.name = std::move(name);
  d.prefix = "NBK";
  d.record_name = "RECORD";
  d.record_length = kNbkRecordLength;
  d.may_create = true;
  d.reuse_space = true;
  d.memo = false;
  std::apply([&](const auto&... row) { (d.fields.push_back(NbkFieldDecl(row)), ...); }, kNbkFields);
  d.key = KeyDecl{"NBK:ANSTIMEKEY", /*unique=*/true, /*case_insensitive=*/true, {kNbkTime}};
  return d;
}

}  // namespace numbrook

#endif  // NUMBROOK_PROGRAM_ANSWER_RECORD_H_
