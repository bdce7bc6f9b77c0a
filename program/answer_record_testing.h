// Test-only: answer log records filled and read back as bytes, for the
// tests of the answer log's data file, the fuzzers and the seed maker.
#ifndef NUMBROOK_PROGRAM_ANSWER_RECORD_TESTING_H_
#define NUMBROOK_PROGRAM_ANSWER_RECORD_TESTING_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "program/answer_record.h"
#include "services/data/data_file.h"
#include "services/data/record_codec.h"

namespace numbrook {

using Record = std::array<std::uint8_t, kNbkRecordLength>;

// A record for attempt `time`; `answer` tells records with one key apart.
inline void FillRecord(const FileDecl& d, Record& r, int time, const std::string& answer = "56") {
  PackDecimal(7, d.fields[NbkFieldIndex("NBK:FIRSTNUMB")], r);
  PackDecimal(time, d.fields[kNbkTime], r);
  PutText("x", d.fields[NbkFieldIndex("NBK:OPERATOR")], r);
  PackDecimal(8, d.fields[NbkFieldIndex("NBK:SECONDNUMB")], r);
  PutText(answer, d.fields[NbkFieldIndex("NBK:ANSWER")], r);
  PutText(answer, d.fields[NbkFieldIndex("NBK:SCRUBDANSWER")], r);
  PutText("56", d.fields[NbkFieldIndex("NBK:CORRECT")], r);
  PutText("", d.fields[NbkFieldIndex("NBK:REMAINDEROUT")], r);
}

// Every record in key order, as "time:answer" texts.
inline std::vector<std::string> ReadAllInKeyOrder(const FileDecl& d, DataFile& f, Record& r) {
  std::vector<std::string> out;
  if (!f.StartKeyOrder().ok()) return {"<start failed>"};
  while (!f.EndOfFile()) {
    if (!f.ReadNext().ok()) return {"<next failed>"};
    std::string answer = GetText(d.fields[NbkFieldIndex("NBK:ANSWER")], r);
    answer.erase(answer.find_last_not_of(' ') + 1);
    out.push_back(std::to_string(static_cast<int>(UnpackDecimal(d.fields[kNbkTime], r))) + ":" +
                  answer);
  }
  return out;
}

}  // namespace numbrook

#endif  // NUMBROOK_PROGRAM_ANSWER_RECORD_TESTING_H_
