// libpq, loaded the first time a class record is reached.
//
// Like SQLite for the pupil's own file (sqlite_loader.h), libpq is opened
// with dlopen when a run is first sent to a PostgreSQL server or a teacher
// or an admin first reads one, so a pupil whose history is a folder never
// maps it. libpq's header gives the functions' types.
//
// LoadPostgres returns the whole table or fails with the reason; a loaded
// table stays loaded, a failure is not remembered. Not thread-safe: the
// program reaches its record from its one thread.
#ifndef NUMBROOK_HISTORY_POSTGRES_LOADER_H_
#define NUMBROOK_HISTORY_POSTGRES_LOADER_H_

#include <libpq-fe.h>

#include <string>
#include <string_view>

namespace numbrook {

inline constexpr std::string_view kPostgresLibrary = "libpq.so.5";

// The libpq functions the class record uses, named without their "PQ".
struct PostgresApi {
  decltype(&PQconnectdbParams) connectdb_params;
  decltype(&PQstatus) status;
  decltype(&PQerrorMessage) error_message;
  decltype(&PQfinish) finish;
  decltype(&PQsetNoticeProcessor) set_notice_processor;
  decltype(&PQconninfoParse) conninfo_parse;
  decltype(&PQconninfoFree) conninfo_free;
  decltype(&PQexec) exec;
  decltype(&PQexecParams) exec_params;
  decltype(&PQsendQueryParams) send_query_params;
  decltype(&PQprepare) prepare;
  decltype(&PQsendQueryPrepared) send_query_prepared;
  decltype(&PQsetSingleRowMode) set_single_row_mode;
  decltype(&PQgetResult) get_result;
  decltype(&PQgetCopyData) get_copy_data;
  decltype(&PQresultStatus) result_status;
  decltype(&PQresultErrorField) result_error_field;
  decltype(&PQresultErrorMessage) result_error_message;
  decltype(&PQclear) clear;
  decltype(&PQntuples) ntuples;
  decltype(&PQgetvalue) getvalue;
  decltype(&PQgetisnull) getisnull;
  decltype(&PQgetlength) getlength;
  decltype(&PQcmdTuples) cmd_tuples;
  decltype(&PQescapeIdentifier) escape_identifier;
  decltype(&PQfreemem) freemem;
};

// The table, loading the library on the first call. nullptr when it cannot
// be loaded, with *error saying why: "the class record needs libpq5: " and
// the dynamic loader's own message.
const PostgresApi* LoadPostgres(std::string* error);

}  // namespace numbrook

#endif  // NUMBROOK_HISTORY_POSTGRES_LOADER_H_
