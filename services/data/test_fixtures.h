// Test-only fixtures: a declaration equal to the answer log's and helpers
// that fill and read its records. The program's own declaration lives with
// the answer log; this copy lets the data services be tested on their own.
#ifndef NUMBROOK_SERVICES_DATA_TEST_FIXTURES_H_
#define NUMBROOK_SERVICES_DATA_TEST_FIXTURES_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "services/data/data_file.h"
#include "services/data/record_codec.h"

namespace numbrook {

// Field indexes of the test declaration.
enum TestField { kFirstNumb, kTime, kOperator, kSecondNumb, kAnswer, kScrubbed, kCorrect, kRemainder };

inline FileDecl TEST_AnswerLogDecl(std::string name = "NUMBROOK.DAT") {
  FileDecl d;
  d.name = std::move(name);
  d.prefix = "NBK";
  d.record_name = "RECORD";
  d.record_length = 41;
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
  d.key = KeyDecl{"NBK:ANSTIMEKEY", true, true, {kTime}};
  return d;
}

using Record = std::array<std::uint8_t, 41>;

// A record for attempt `time`; `answer` tells records with one key apart.
inline void FillRecord(const FileDecl& d, Record& r, int time, const std::string& answer = "56") {
  PackDecimal(7, d.fields[kFirstNumb], r);
  PackDecimal(time, d.fields[kTime], r);
  PutText("x", d.fields[kOperator], r);
  PackDecimal(8, d.fields[kSecondNumb], r);
  PutText(answer, d.fields[kAnswer], r);
  PutText(answer, d.fields[kScrubbed], r);
  PutText("56", d.fields[kCorrect], r);
  PutText("", d.fields[kRemainder], r);
}

// Every record in key order, as "time:answer" texts.
inline std::vector<std::string> ReadAllInKeyOrder(const FileDecl& d, DataFile& f, Record& r) {
  std::vector<std::string> out;
  if (!f.StartKeyOrder().ok()) return {"<start failed>"};
  while (!f.EndOfFile()) {
    if (!f.ReadNext().ok()) return {"<next failed>"};
    std::string answer = GetText(d.fields[kAnswer], r);
    answer.erase(answer.find_last_not_of(' ') + 1);
    out.push_back(std::to_string(static_cast<int>(UnpackDecimal(d.fields[kTime], r))) + ":" + answer);
  }
  return out;
}

// Hooks that record what the program would have shown.
struct HookLog {
  std::vector<std::string> fatal;
  std::vector<std::string> asked;
  bool answer_retry = false;
  DataHooks Hooks() {
    return DataHooks{[this](std::string_view r) { fatal.emplace_back(r); },
                     [this](std::string_view w) {
                       asked.emplace_back(w);
                       return answer_retry;
                     }};
  }
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_DATA_TEST_FIXTURES_H_
