/*
 * Fills one process-wide table of libpq functions on demand and hands out a pointer to it.
 * LoadPostgres returns the shared table if it is already loaded; otherwise it has the library
 * opened and BindPostgres look up each name into a local table, which is copied to the shared one
 * only on success.
 */
#include "history/postgres_loader.h"

#include "services/platform/shared_library.h"

namespace numbrook {
namespace {

struct PostgresLoader {
  PostgresApi api{};
  bool loaded = false;
};

// The static local is built on the first call and lives until the program exits, so pointers into
// its table stay valid between calls.
PostgresLoader& ThePostgresLoader() {
  static PostgresLoader loader;
  return loader;
}

// The chain stops at the first name that fails to bind, leaving later members null. A function
// added to PostgresApi needs its own Bind here, or its pointer stays null though loading succeeds.
bool BindPostgres(void* library, PostgresApi* api) {
  return Bind(library, "PQconnectdbParams", &api->connectdb_params) &&
         Bind(library, "PQstatus", &api->status) &&
         Bind(library, "PQerrorMessage", &api->error_message) &&
         Bind(library, "PQfinish", &api->finish) &&
         Bind(library, "PQsetNoticeProcessor", &api->set_notice_processor) &&
         Bind(library, "PQconninfoParse", &api->conninfo_parse) &&
         Bind(library, "PQconninfoFree", &api->conninfo_free) &&
         Bind(library, "PQexec", &api->exec) && Bind(library, "PQexecParams", &api->exec_params) &&
         Bind(library, "PQsendQueryParams", &api->send_query_params) &&
         Bind(library, "PQprepare", &api->prepare) &&
         Bind(library, "PQsendQueryPrepared", &api->send_query_prepared) &&
         Bind(library, "PQsetSingleRowMode", &api->set_single_row_mode) &&
         Bind(library, "PQgetResult", &api->get_result) &&
         Bind(library, "PQgetCopyData", &api->get_copy_data) &&
         Bind(library, "PQresultStatus", &api->result_status) &&
         Bind(library, "PQresultErrorField", &api->result_error_field) &&
         Bind(library, "PQresultErrorMessage", &api->result_error_message) &&
         Bind(library, "PQclear", &api->clear) && Bind(library, "PQntuples", &api->ntuples) &&
         Bind(library, "PQgetvalue", &api->getvalue) &&
         Bind(library, "PQgetisnull", &api->getisnull) &&
         Bind(library, "PQgetlength", &api->getlength) &&
         Bind(library, "PQcmdTuples", &api->cmd_tuples) &&
         Bind(library, "PQescapeIdentifier", &api->escape_identifier) &&
         Bind(library, "PQfreemem", &api->freemem);
}

}  // namespace

const PostgresApi* LoadPostgres(std::string* error) {
  PostgresLoader& loader = ThePostgresLoader();
  if (loader.loaded) return &loader.api;
  constexpr const char* kNeeds = "the class record needs libpq5: ";
  // Binding into a local keeps a half-filled table out of the shared loader. After a failure
  // `loaded` is still false, so the next call tries again from the start.
  PostgresApi api{};
  if (OpenAndBind(std::string(kPostgresLibrary), /*lazy=*/false, kNeeds, BindPostgres, &api,
                  error) == nullptr) {
    return nullptr;
  }
  loader.api = api;
  loader.loaded = true;
  return &loader.api;
}

}  // namespace numbrook
