/*
 * Fills one table of SQLite function pointers from a shared library and hands out that same table
 * from then on. A single Loader holds the library's name, the table and whether it is complete;
 * LoadSqlite gives BindAll to OpenAndBind and stores the result only when that succeeds.
 */
#include "history/sqlite_loader.h"

#include "services/platform/shared_library.h"

namespace numbrook {
namespace {

struct Loader {
  std::string library{kSqliteLibrary};
  SqliteApi api{};
  // True only once api has been filled whole; LoadSqlite then returns it without looking at the
  // pointers.
  bool loaded = false;
};

Loader& TheLoader() {
  static Loader loader;
  return loader;
}

// The && chain stops at the first name not found, so on false the later entries stay unset. A
// member added to SqliteApi needs its line here too, or it stays null while the load still
// succeeds.
bool BindAll(void* library, SqliteApi* api) {
  return Bind(library, "sqlite3_open_v2", &api->open_v2) &&
         Bind(library, "sqlite3_close", &api->close) &&
         Bind(library, "sqlite3_close_v2", &api->close_v2) &&
         Bind(library, "sqlite3_busy_timeout", &api->busy_timeout) &&
         Bind(library, "sqlite3_exec", &api->exec) &&
         Bind(library, "sqlite3_prepare_v2", &api->prepare_v2) &&
         Bind(library, "sqlite3_finalize", &api->finalize) &&
         Bind(library, "sqlite3_step", &api->step) && Bind(library, "sqlite3_reset", &api->reset) &&
         Bind(library, "sqlite3_bind_text", &api->bind_text) &&
         Bind(library, "sqlite3_bind_int64", &api->bind_int64) &&
         Bind(library, "sqlite3_column_text", &api->column_text) &&
         Bind(library, "sqlite3_column_int64", &api->column_int64) &&
         Bind(library, "sqlite3_last_insert_rowid", &api->last_insert_rowid) &&
         Bind(library, "sqlite3_changes", &api->changes) &&
         Bind(library, "sqlite3_errcode", &api->errcode) &&
         Bind(library, "sqlite3_errmsg", &api->errmsg) &&
         Bind(library, "sqlite3_extended_errcode", &api->extended_errcode) &&
         Bind(library, "sqlite3_db_config", &api->db_config) &&
         Bind(library, "sqlite3_limit", &api->limit) &&
         Bind(library, "sqlite3_progress_handler", &api->progress_handler) &&
         Bind(library, "sqlite3_column_bytes", &api->column_bytes) &&
         Bind(library, "sqlite3_column_type", &api->column_type) &&
         Bind(library, "sqlite3_hard_heap_limit64", &api->hard_heap_limit64) &&
         Bind(library, "sqlite3_vfs_find", &api->vfs_find) &&
         Bind(library, "sqlite3_vfs_register", &api->vfs_register);
}

}  // namespace

const SqliteApi* LoadSqlite(std::string* error) {
  Loader& loader = TheLoader();
  if (loader.loaded) return &loader.api;
  constexpr const char* kNeeds = "the history needs libsqlite3-0: ";
  // Bound into a local table first, so a lookup failing halfway leaves loader.api untouched and
  // the next call starts afresh.
  SqliteApi api{};
  if (OpenAndBind(loader.library, /*lazy=*/false, kNeeds, BindAll, &api, error) == nullptr)
    return nullptr;
  loader.api = api;
  loader.loaded = true;
  return &loader.api;
}

void TEST_SetSqliteLibrary(std::string_view library) {
  Loader& loader = TheLoader();
  loader.library = std::string(library);
  // Pointers handed out earlier point at this very table: their entries are null until the next
  // successful LoadSqlite, so no database may stay open across this call.
  loader.api = SqliteApi{};
  loader.loaded = false;
}

}  // namespace numbrook
