// Test-only: a record declared as a program declares one, for the data
// file's own tests (which stand below the program and cannot use its
// declaration). It has the answer log's shape, field for field: 41 bytes, a
// packed decimal(3,0) first number, the unique key's attempt number, a
// one-byte operator, the second number and four texts; a test in program/
// holds the two declarations equal.
#ifndef NUMBROOK_SERVICES_DATA_TESTING_SAMPLE_RECORD_H_
#define NUMBROOK_SERVICES_DATA_TESTING_SAMPLE_RECORD_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "services/data/data_file.h"
#include "services/data/record_codec.h"

namespace numbrook {

inline constexpr std::uint16_t kSampleRecordLength = 41;

// The fields' places in the declaration.
enum SampleField : int {
  kSampleFirst,
  kSampleTime,  // the key
  kSampleOperator,
  kSampleSecond,
  kSampleAnswer,
  kSampleScrubbed,
  kSampleCorrect,
  kSampleRemainder,
};

inline FileDecl SampleDeclaration(std::string name = "NUMBROOK.DAT") {
  FileDecl d;
  d.name = std::move(name);
  d.prefix = "NBK";
  d.record_name = "RECORD";
  d.record_length = kSampleRecordLength;
  d.may_create = true;
  d.reuse_space = true;
  d.memo = false;
  d.fields = {
      {"NBK:FIRSTNUMB", DataKind::kDecimal, 0, 2, 3, 0},
      {"NBK:TIME", DataKind::kDecimal, 2, 2, 3, 0},
      {"NBK:OPERATOR", DataKind::kText, 4, 1, 0, 0},
      {"NBK:SECONDNUMB", DataKind::kDecimal, 5, 2, 3, 0},
      {"NBK:ANSWER", DataKind::kText, 7, 5, 0, 0},
      {"NBK:SCRUBDANSWER", DataKind::kText, 12, 5, 0, 0},
      {"NBK:CORRECT", DataKind::kText, 17, 5, 0, 0},
      {"NBK:REMAINDEROUT", DataKind::kText, 22, 19, 0, 0},
  };
  d.key = KeyDecl{"NBK:ANSTIMEKEY", /*unique=*/true, /*case_insensitive=*/true, {kSampleTime}};
  return d;
}

using SampleRecord = std::array<std::uint8_t, kSampleRecordLength>;

// A record for attempt `time`; `answer` tells records with one key apart.
inline void FillRecord(const FileDecl& d, SampleRecord& r, int time,
                       const std::string& answer = "56") {
  PackDecimal(7, d.fields[kSampleFirst], r);
  PackDecimal(time, d.fields[kSampleTime], r);
  PutText("x", d.fields[kSampleOperator], r);
  PackDecimal(8, d.fields[kSampleSecond], r);
  PutText(answer, d.fields[kSampleAnswer], r);
  PutText(answer, d.fields[kSampleScrubbed], r);
  PutText("56", d.fields[kSampleCorrect], r);
  PutText("", d.fields[kSampleRemainder], r);
}

// Every record in key order, as "time:answer" texts.
inline std::vector<std::string> ReadAllInKeyOrder(const FileDecl& d, DataFile& f, SampleRecord& r) {
  std::vector<std::string> out;
  if (!f.StartKeyOrder().ok()) return {"<start failed>"};
  while (!f.EndOfFile()) {
    if (!f.ReadNext().ok()) return {"<next failed>"};
    std::string answer = GetText(d.fields[kSampleAnswer], r);
    answer.erase(answer.find_last_not_of(' ') + 1);
    out.push_back(std::to_string(static_cast<int>(UnpackDecimal(d.fields[kSampleTime], r))) + ":" +
                  answer);
  }
  return out;
}

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_DATA_TESTING_SAMPLE_RECORD_H_
