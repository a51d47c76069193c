/*
 * sqlite_row.cpp - the plain-SQLite baseline of the registry benchmark.
 */
#include "sqlite_row.h"

#include <sqlite3.h>

namespace pl::bench {

SqliteRow::SqliteRow(const std::string &path, const std::string &key, const std::string &value) : fold_(value) {
  // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database. NOMUTEX means
  // that threads must not use this connection at the same time.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    return;
  }
  sqlite3_busy_timeout(db_, 30000);
  sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT id FROM keys WHERE fold=?1", -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) {
      keyId_ = sqlite3_column_int64(st, 0);
    }
  }
  sqlite3_finalize(st);
  // An id of 0 stands for "key not found"; both statements then stay null and ok() is false.
  if (!keyId_) {
    return;
  }
  sqlite3_prepare_v3(db_, "SELECT type,data FROM vals WHERE key=?1 AND fold=?2", -1, SQLITE_PREPARE_PERSISTENT,
                     &select_, nullptr);
  sqlite3_prepare_v3(db_, "UPDATE vals SET data=?3 WHERE key=?1 AND fold=?2", -1, SQLITE_PREPARE_PERSISTENT, &update_,
                     nullptr);
}

SqliteRow::~SqliteRow() {
  // Statements go first, since sqlite3_close refuses a connection that still has some; finalizing
  // null does nothing.
  sqlite3_finalize(select_);
  sqlite3_finalize(update_);
  sqlite3_close(db_);
}

long SqliteRow::Select() {
  sqlite3_bind_int64(select_, 1, keyId_);
  sqlite3_bind_text(select_, 2, fold_.data(), static_cast<int>(fold_.size()), SQLITE_STATIC);
  long n = -1;
  if (sqlite3_step(select_) == SQLITE_ROW) {
    // Column 1 is data, and its size must be read before the reset. Empty data gives 0, a missing
    // row -1.
    n = sqlite3_column_bytes(select_, 1);
  }
  sqlite3_reset(select_);
  return n;
}

bool SqliteRow::Update(const void *data, int size) {
  sqlite3_bind_int64(update_, 1, keyId_);
  sqlite3_bind_text(update_, 2, fold_.data(), static_cast<int>(fold_.size()), SQLITE_STATIC);
  sqlite3_bind_blob(update_, 3, data, size, SQLITE_STATIC);
  // An UPDATE that matches no row also ends in SQLITE_DONE.
  bool ok = sqlite3_step(update_) == SQLITE_DONE;
  sqlite3_reset(update_);
  return ok;
}

}  // namespace pl::bench
