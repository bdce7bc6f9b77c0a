#include "program/answer_record.h"

#include <gtest/gtest.h>

#include "services/data/testing/sample_record.h"

namespace numbrook {
namespace {

// The data file's own tests run on a record of the answer log's shape; this
// holds it to the log's real declaration, field for field, so what they
// show of the data file holds for the log.
TEST(AnswerRecord, TheDataTestsRecordIsTheAnswerLogs) {
  const FileDecl log = AnswerLogDeclaration();
  const FileDecl sample = SampleDeclaration();
  EXPECT_EQ(log.name, sample.name);
  EXPECT_EQ(log.prefix, sample.prefix);
  EXPECT_EQ(log.record_length, sample.record_length);
  ASSERT_EQ(log.fields.size(), sample.fields.size());
  for (std::size_t i = 0; i < log.fields.size(); ++i) {
    SCOPED_TRACE(log.fields[i].name);
    EXPECT_EQ(log.fields[i].name, sample.fields[i].name);
    EXPECT_EQ(log.fields[i].kind, sample.fields[i].kind);
    EXPECT_EQ(log.fields[i].offset, sample.fields[i].offset);
    EXPECT_EQ(log.fields[i].length, sample.fields[i].length);
    EXPECT_EQ(log.fields[i].digits, sample.fields[i].digits);
    EXPECT_EQ(log.fields[i].places, sample.fields[i].places);
  }
  EXPECT_EQ(log.key.name, sample.key.name);
  EXPECT_EQ(log.key.unique, sample.key.unique);
  EXPECT_EQ(log.key.components, sample.key.components);
  EXPECT_EQ(log.key.case_insensitive, sample.key.case_insensitive);
  EXPECT_EQ(kNbkTime, kSampleTime);
}

}  // namespace
}  // namespace numbrook
