// The answer log's record and key as the data file declares them: the one
// declaration the program, its tests, the fuzzers and the benchmarks use.
//
// A record is 41 bytes in this order (offset, length): FIRSTNUMB 0,2; TIME
// 2,2 (the key, NBK:ANSTIMEKEY, unique); OPERATOR 4,1; SECONDNUMB 5,2;
// ANSWER 7,5; SCRUBDANSWER 12,5; CORRECT 17,5; REMAINDEROUT 22,19. The
// decimal(3,0) fields are packed decimal, the texts blank-padded bytes
// (record_codec.h).
#ifndef NUMBROOK_PROGRAM_ANSWER_RECORD_H_
#define NUMBROOK_PROGRAM_ANSWER_RECORD_H_

#include <cstdint>
#include <string>

#include "services/data/record_codec.h"

namespace numbrook {

// The fields' places in the declaration.
enum NbkField : int {
  kNbkFirstNumb,
  kNbkTime,
  kNbkOperator,
  kNbkSecondNumb,
  kNbkAnswer,
  kNbkScrubdAnswer,
  kNbkCorrect,
  kNbkRemainderOut,
};

inline constexpr std::uint16_t kNbkRecordLength = 41;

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
  d.key = KeyDecl{"NBK:ANSTIMEKEY", /*unique=*/true, /*case_insensitive=*/true, {kNbkTime}};
  return d;
}

}  // namespace numbrook

#endif  // NUMBROOK_PROGRAM_ANSWER_RECORD_H_
