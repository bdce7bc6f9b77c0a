// SQLite, loaded the first time a history is opened.
//
// Linking libsqlite3 would have every start of the program map and bind
// it, also for a pupil whose history is off; like cairo for a PDF
// (services/printer/cairo_loader.h), it is opened with dlopen when a run is
// first written or a teacher first reads a history, and the functions the
// store calls are looked up then. SQLite's header still gives their types.
//
// LoadSqlite returns the whole table or fails with the reason; a loaded
// table stays loaded, a failure is not remembered. Not thread-safe: the
// program keeps its history from its one thread.
#ifndef NUMBROOK_HISTORY_SQLITE_LOADER_H_
#define NUMBROOK_HISTORY_SQLITE_LOADER_H_

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace numbrook {

inline constexpr std::string_view kSqliteLibrary = "libsqlite3.so.0";

// The SQLite functions the store uses, named without their "sqlite3_".
struct SqliteApi {
  decltype(&sqlite3_open_v2) open_v2;
  decltype(&sqlite3_close) close;
  decltype(&sqlite3_close_v2) close_v2;
  decltype(&sqlite3_busy_timeout) busy_timeout;
  decltype(&sqlite3_exec) exec;
  decltype(&sqlite3_prepare_v2) prepare_v2;
  decltype(&sqlite3_finalize) finalize;
  decltype(&sqlite3_step) step;
  decltype(&sqlite3_reset) reset;
  decltype(&sqlite3_bind_text) bind_text;
  decltype(&sqlite3_bind_int64) bind_int64;
  decltype(&sqlite3_column_text) column_text;
  decltype(&sqlite3_column_int64) column_int64;
  decltype(&sqlite3_last_insert_rowid) last_insert_rowid;
  decltype(&sqlite3_changes) changes;
  decltype(&sqlite3_errcode) errcode;
  decltype(&sqlite3_errmsg) errmsg;
  decltype(&sqlite3_extended_errcode) extended_errcode;
  decltype(&sqlite3_db_config) db_config;
  decltype(&sqlite3_limit) limit;
  decltype(&sqlite3_progress_handler) progress_handler;
  decltype(&sqlite3_column_bytes) column_bytes;
  decltype(&sqlite3_column_type) column_type;
  decltype(&sqlite3_hard_heap_limit64) hard_heap_limit64;
  decltype(&sqlite3_vfs_find) vfs_find;
  decltype(&sqlite3_vfs_register) vfs_register;
};

// The table, loading the library on the first call. nullptr when it cannot
// be loaded, with *error saying why: "the history needs libsqlite3-0: "
// and the dynamic loader's own message.
const SqliteApi* LoadSqlite(std::string* error);

// Test only: loads `library` from the next LoadSqlite on, forgetting the
// table loaded so far. kSqliteLibrary puts it back.
void TEST_SetSqliteLibrary(std::string_view library);

}  // namespace numbrook

#endif  // NUMBROOK_HISTORY_SQLITE_LOADER_H_
