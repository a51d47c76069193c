/*
 * sqlite_row.h - the baseline of the registry benchmark: one value's row
 * of a hive file read and written with plain SQLite statements, as the
 * registry's own store reads and writes it, without the layer around it.
 */
#ifndef PL_ADVAPI_BENCH_SQLITE_ROW_H
#define PL_ADVAPI_BENCH_SQLITE_ROW_H

#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace pl::bench {

class SqliteRow {
 public:
  /* Opens the hive file at path (WAL, as the store opens it) and prepares
   * the select and update of the value `value` (upper case) of the key
   * whose folded name is `key`.  ok() tells whether that worked. */
  SqliteRow(const std::string &path, const std::string &key, const std::string &value);
  ~SqliteRow();
  bool ok() const { return select_ && update_; }
  /* The row's data size (reads it); -1 on failure. */
  long Select();
  /* Rewrites the row's data; false on failure. */
  bool Update(const void *data, int size);

 private:
  sqlite3 *db_ = nullptr;           /* the connection            */
  sqlite3_stmt *select_ = nullptr;  /* SELECT type,data ...      */
  sqlite3_stmt *update_ = nullptr;  /* UPDATE vals SET data ...  */
  long long keyId_ = 0;                    /* keys.id of the key        */
  std::string fold_;                       /* the value's folded name   */
};

}  // namespace pl::bench

#endif
