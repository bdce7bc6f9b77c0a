// The answer log: NUMBROOK.DAT, the program's only data file.
//
// While a run for which a report was asked is in progress, the answer check
// appends one record per attempt; the report reads them back in attempt
// order; the request screen empties the file around every run. The file is
// opened (created, or its key file rebuilt) once at start-up by G_OPENFILES
// and stays open until the program ends.
//
// The record buffer NBK is one global area: the answer check fills it and
// appends it, the report reads records into it. How it is stored is
// declared in answer_record.h. The log lives in the file environment of
// services/data/file_env.h (TheFileEnv), which tests replace.
//
// The log is held locked while the program runs: a second program started
// in the same folder gets the stop box and ends without touching it.
#ifndef NUMBROOK_PROGRAM_ANSWER_LOG_H_
#define NUMBROOK_PROGRAM_ANSWER_LOG_H_

#include <cstdint>

#include "program/answer_record.h"
#include "values/values.h"

namespace numbrook {

extern NbkRecord NBK;

// Opens the answer log at start-up (row-25 progress messages; creates the
// file when missing, rebuilds its key file when that is missing). Returns
// only when the log is open; otherwise the stop box ends the program.
void G_OPENFILES();

// The operations the procedures use on the open log, through the record
// buffer NBK.
void AppendAnswer();                    // a duplicate attempt number is refused quietly
void EmptyAnswerLog();                  // every record deleted
std::int32_t AnswerLogCurrentRecord();  // 0 when there is none
void ClearAnswerRecordToLowest();       // texts all 0x00, numbers -999
void StartAnswerKeyOrder();             // next reads from the first attempt
bool AnswerLogAtEnd();                  // the last record in key order was read
void ReadNextAnswer();
void ReadAnswerByNumber(std::int32_t record_number);  // a missing one fails quietly

// Writes the key file and closes the log, so that the next start needs no
// rebuild; one of the program's ending steps (services/platform/ending.h)
// from G_OPENFILES on, so it runs by itself however the program ends but
// by a crash or SIGKILL. Harmless when the log is not open, and left
// undone while a device error of the log is put to the pupil (an end asked
// for then leaves the log as a crash does).
void CloseAnswerLog();

}  // namespace numbrook

#endif  // NUMBROOK_PROGRAM_ANSWER_LOG_H_
