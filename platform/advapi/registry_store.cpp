/*
 * registry_store.cpp - one hive file: keys and values over SQLite.
 *
 * Schema of a hive file (SQLite 3, WAL journal, user_version 1):
 *
 *   keys(id INTEGER PRIMARY KEY AUTOINCREMENT,  -- never reused
 *        parent INTEGER NOT NULL,               -- 0 for the root (id 1)
 *        name TEXT NOT NULL,                    -- UTF-8, case kept
 *        fold TEXT NOT NULL,                    -- upper-cased name
 *        wlen INTEGER NOT NULL,                 -- name length, UTF-16 units
 *        class TEXT NOT NULL DEFAULT '',        -- class text
 *        volatile INTEGER NOT NULL DEFAULT 0,   -- created volatile
 *        written INTEGER NOT NULL)              -- last write, FILETIME ticks
 *     UNIQUE (parent, fold)                     -- lookups, subkey order
 *   vals(id INTEGER PRIMARY KEY AUTOINCREMENT,  -- creation order
 *        key INTEGER NOT NULL,                  -- keys.id
 *        name TEXT NOT NULL, fold TEXT NOT NULL, wlen INTEGER NOT NULL,
 *        type INTEGER NOT NULL,                 -- REG_*
 *        data BLOB NOT NULL)                    -- bytes exactly as set
 *     UNIQUE (key, fold); INDEX (key)           -- lookups, value order
 *
 * Subkeys enumerate in the order of their folded names (as Windows lists
 * them), values in creation order (rewriting a value keeps its place).
 * Every call is one transaction (writes BEGIN IMMEDIATE, so writers queue
 * on the busy timeout instead of failing); WAL with synchronous=NORMAL
 * keeps every committed change through a crash of any process, and
 * RegFlushKey checkpoints with a sync for power loss.  The log files are
 * kept after the last connection closes (persistent WAL) so that a reader
 * that may not create files beside the hive can still open it.
 */
#include "registry_store.h"

#include <sqlite3.h>

#include "pl/clock.h"
#include "pl/utf.h"
#include "winerror.h"

namespace pl::reg {

namespace {

/* How long a call waits for another process's write (ms). */
constexpr int kBusyTimeoutMs = 30000;
/* Type a value read-and-rewritten gets when it did not exist (REG_NONE). */
constexpr DWORD REG_NONE_TYPE = 0;
/* Schema version kept in PRAGMA user_version. */
constexpr int kSchemaVersion = 1;

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL, fold TEXT NOT NULL, wlen INTEGER NOT NULL, class TEXT NOT NULL DEFAULT '',"
    " volatile INTEGER NOT NULL DEFAULT 0, written INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, fold);"
    "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
    " name TEXT NOT NULL, fold TEXT NOT NULL, wlen INTEGER NOT NULL, type INTEGER NOT NULL,"
    " data BLOB NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS vals_by_key ON vals(key, fold);"
    "CREATE INDEX IF NOT EXISTS vals_in_order ON vals(key);";

/* The statements of Hive::Stmt, in its order. */
const char *const kSql[] = {
    /* kFindChild */ "SELECT id FROM keys WHERE parent=?1 AND fold=?2",
    /* kInsertKey */
    "INSERT INTO keys(parent,name,fold,wlen,class,volatile,written) VALUES(?1,?2,?3,?4,?5,?6,?7)",
    /* kKeyExists */ "SELECT 1 FROM keys WHERE id=?1",
    /* kTouchKey */ "UPDATE keys SET written=?2 WHERE id=?1",
    /* kGetValue */ "SELECT name,type,data FROM vals WHERE key=?1 AND fold=?2",
    /* kUpsertValue */
    "INSERT INTO vals(key,name,fold,wlen,type,data) VALUES(?1,?2,?3,?4,?5,?6)"
    " ON CONFLICT(key,fold) DO UPDATE SET type=excluded.type, data=excluded.data",
    /* kDeleteValue */ "DELETE FROM vals WHERE key=?1 AND fold=?2",
    /* kEnumKey */ "SELECT name,class,written FROM keys WHERE parent=?1 ORDER BY fold LIMIT 1 OFFSET ?2",
    /* kEnumValue */ "SELECT name,type,data FROM vals WHERE key=?1 ORDER BY id LIMIT 1 OFFSET ?2",
    /* kListKeys */ "SELECT name,class,written FROM keys WHERE parent=?1 ORDER BY fold",
    /* kListValues */ "SELECT name,type,data FROM vals WHERE key=?1 ORDER BY id",
    /* kKeyStats */
    "SELECT COUNT(*), IFNULL(MAX(wlen),0), IFNULL(MAX(length(CAST(class AS BLOB))),0) FROM keys"
    " WHERE parent=?1",
    /* kValueStats */ "SELECT COUNT(*), IFNULL(MAX(wlen),0), IFNULL(MAX(length(data)),0) FROM vals WHERE key=?1",
    /* kCountChildren */ "SELECT COUNT(*) FROM keys WHERE parent=?1",
    /* kDeleteKeyRow */ "DELETE FROM keys WHERE id=?1",
    /* kDeleteKeyValues */ "DELETE FROM vals WHERE key=?1",
    /* kParentOf */ "SELECT parent,class,written FROM keys WHERE id=?1",
    /* kTreeValues */
    "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent=t.id)"
    " DELETE FROM vals WHERE key IN t",
    /* kTreeKeys */
    "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent=t.id)"
    " DELETE FROM keys WHERE id IN t AND (id<>?1 OR ?2)",
};
static_assert(sizeof kSql / sizeof kSql[0] == 19, "one statement per Stmt");

/* A Windows error for an SQLite result code. */
LONG MapError(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return ERROR_SUCCESS;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN: return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_CANTWRITE;
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA: return ERROR_REGISTRY_CORRUPT;
    default: return ERROR_REGISTRY_IO_FAILED;
  }
}

/* Upper case of one UTF-16 unit over the scripts names are written in:
 * ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic. */
char16_t Upper(char16_t c) {
  if (c < 0x80) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  }
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
    return static_cast<char16_t>(c - 0x20);
  }
  if (c == 0xFF) {
    return 0x178;
  }
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    /* Pairs: even upper, odd lower, except 0x139..0x148 and 0x179..0x17E. */
    bool oddLower = !((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E));
    if (oddLower ? (c & 1) : !(c & 1)) {
      return static_cast<char16_t>(c - 1);
    }
    return c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) {
    return static_cast<char16_t>(c - 0x20);
  }
  if (c >= 0x430 && c <= 0x44F) {
    return static_cast<char16_t>(c - 0x20);
  }
  if (c >= 0x450 && c <= 0x45F) {
    return static_cast<char16_t>(c - 0x50);
  }
  return c;
}

void BindText(sqlite3_stmt *st, int i, const std::string &s) {
  sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

std::u16string ColumnText(sqlite3_stmt *st, int i) {
  const unsigned char *t = sqlite3_column_text(st, i);
  return Utf8ToUtf16(std::string_view(t ? reinterpret_cast<const char *>(t) : "",
                                       static_cast<size_t>(sqlite3_column_bytes(st, i))));
}

std::string ColumnBlob(sqlite3_stmt *st, int i) {
  const void *b = sqlite3_column_blob(st, i);
  int n = sqlite3_column_bytes(st, i);
  return b ? std::string(static_cast<const char *>(b), static_cast<size_t>(n)) : std::string();
}

/* Resets a statement when the scope ends, whatever path leaves it. */
struct Reset {
  sqlite3_stmt *st;
  ~Reset() {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
};

/* sqlite3_exec, tried again while the file is busy (bounded by the busy
 * time-out), for the statements the busy handler does not cover. */
int ExecRetrying(sqlite3 *db, const char *sql) {
  constexpr int kStepMs = 5;
  int rc = SQLITE_BUSY;
  for (int waited = 0; waited <= kBusyTimeoutMs; waited += kStepMs) {
    rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) {
      break;
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_sleep(kStepMs);
  }
  return rc;
}

std::string FoldUtf8(std::u16string_view name) { return Utf16ToUtf8(FoldName(name)); }

}  // namespace

std::u16string FoldName(std::u16string_view name) {
  std::u16string out(name);
  for (auto &c : out) {
    c = Upper(c);
  }
  return out;
}

LONG Hive::Open(const std::string &path, bool writable, bool create, std::shared_ptr<Hive> *out) {
  std::shared_ptr<Hive> h(new Hive());
  h->path_ = path;
  h->writable_ = writable;
  int flags = SQLITE_OPEN_NOMUTEX | (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
  if (writable && create) {
    flags |= SQLITE_OPEN_CREATE;
  }
  int rc = sqlite3_open_v2(path.c_str(), &h->db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    return rc == SQLITE_CANTOPEN && !create ? ERROR_FILE_NOT_FOUND : MapError(rc);
  }
  sqlite3_extended_result_codes(h->db_, 0);
  sqlite3_busy_timeout(h->db_, kBusyTimeoutMs);
  if (writable) {
    int persist = 1;
    sqlite3_file_control(h->db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    /* Switching a new file to WAL needs it alone for a moment; another
     * process opening it at the same time makes that busy, so retry. */
    rc = ExecRetrying(h->db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=1048576;");
    if (rc != SQLITE_OK) {
      return MapError(rc);
    }
    sqlite3_stmt *st = nullptr;
    int version = 0;
    if (sqlite3_prepare_v2(h->db_, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      version = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    if (version == 0) {
      /* A new file: the schema and the root key, in one transaction so a
       * crash leaves either nothing or a whole hive. */
      std::string init = std::string("BEGIN IMMEDIATE;") + kSchema +
                         "INSERT OR IGNORE INTO keys(id,parent,name,fold,wlen,written) VALUES(1,0,'','',0," +
                         std::to_string(ClockWallTicks()) + ");PRAGMA user_version=" +
                         std::to_string(kSchemaVersion) + ";COMMIT;";
      rc = ExecRetrying(h->db_, init.c_str());
      if (rc != SQLITE_OK) {
        sqlite3_exec(h->db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return MapError(rc);
      }
    } else if (version != kSchemaVersion) {
      return ERROR_REGISTRY_CORRUPT;
    }
  }
  /* Every statement must prepare: a file without our tables is refused. */
  for (int s = 0; s < kStmtCount; ++s) {
    if (!h->Prepare(static_cast<Stmt>(s))) {
      return ERROR_REGISTRY_CORRUPT;
    }
  }
  *out = std::move(h);
  return ERROR_SUCCESS;
}

Hive::~Hive() {
  for (auto *st : stmts_) {
    sqlite3_finalize(st);
  }
  sqlite3_close(db_);
}

sqlite3_stmt *Hive::Prepare(Stmt s) {
  if (!stmts_[s]) {
    sqlite3_prepare_v3(db_, kSql[s], -1, SQLITE_PREPARE_PERSISTENT, &stmts_[s], nullptr);
  }
  return stmts_[s];
}

LONG Hive::Begin(bool write) {
  if (write && !writable_) {
    return ERROR_ACCESS_DENIED;
  }
  return MapError(sqlite3_exec(db_, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr));
}

LONG Hive::End(LONG rc) {
  if (rc == ERROR_SUCCESS) {
    int r = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (r == SQLITE_OK) {
      return ERROR_SUCCESS;
    }
    rc = MapError(r);
  }
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return rc;
}

LONG Hive::ChildLocked(KeyId parent, std::u16string_view name, KeyId *id) {
  sqlite3_stmt *st = stmts_[kFindChild];
  Reset r{st};
  sqlite3_bind_int64(st, 1, parent);
  BindText(st, 2, FoldUtf8(name));
  int rc = sqlite3_step(st);
  if (rc != SQLITE_ROW) {
    return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : MapError(rc);
  }
  *id = sqlite3_column_int64(st, 0);
  return ERROR_SUCCESS;
}

LONG Hive::FindLocked(const std::vector<std::u16string> &path, KeyId *id) {
  KeyId cur = kRootKey;
  for (const auto &name : path) {
    if (LONG rc = ChildLocked(cur, name, &cur)) {
      return rc;
    }
  }
  *id = cur;
  return ERROR_SUCCESS;
}

LONG Hive::TouchLocked(KeyId id) {
  sqlite3_stmt *st = stmts_[kTouchKey];
  Reset r{st};
  sqlite3_bind_int64(st, 1, id);
  sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(ClockWallTicks()));
  int rc = sqlite3_step(st);
  if (rc != SQLITE_DONE) {
    return MapError(rc);
  }
  return sqlite3_changes(db_) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

LONG Hive::Find(const std::vector<std::u16string> &path, KeyId *id) {
  std::lock_guard<std::mutex> lk(lock_);
  LONG rc = Begin(false);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  return End(FindLocked(path, id));
}

LONG Hive::FindChild(KeyId parent, std::u16string_view name, KeyId *id) {
  std::lock_guard<std::mutex> lk(lock_);
  /* One statement is one read transaction. */
  return ChildLocked(parent, name, id);
}

LONG Hive::Create(const std::vector<std::u16string> &path, std::u16string_view cls, bool isVolatile, KeyId *id,
                  bool *created) {
  std::lock_guard<std::mutex> lk(lock_);
  /* Most creates open a key that exists: look first without the write
   * lock, which a reader of a read-only hive may not take. */
  {
    LONG rc = Begin(false);
    if (rc != ERROR_SUCCESS) {
      return rc;
    }
    KeyId found;
    rc = FindLocked(path, &found);
    End(ERROR_SUCCESS);
    if (rc == ERROR_SUCCESS) {
      *id = found;
      *created = false;
      return rc;
    }
    if (rc != ERROR_FILE_NOT_FOUND) {
      return rc;
    }
  }
  if (path.size() > kMaxKeyDepth) {
    return ERROR_INVALID_PARAMETER; /* as Windows refuses a key too deep */
  }
  LONG rc = Begin(true);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  KeyId cur = kRootKey;
  bool made = false;
  const uint64_t now = ClockWallTicks();
  const std::string clsUtf8 = Utf16ToUtf8(cls);
  for (const auto &name : path) {
    const std::string fold = FoldUtf8(name);
    rc = ChildLocked(cur, name, &cur);
    if (rc == ERROR_SUCCESS) {
      made = false;
      continue;
    }
    if (rc != ERROR_FILE_NOT_FOUND) {
      return End(rc);
    }
    sqlite3_stmt *ins = stmts_[kInsertKey];
    {
      Reset r{ins};
      sqlite3_bind_int64(ins, 1, cur);
      BindText(ins, 2, Utf16ToUtf8(name));
      BindText(ins, 3, fold);
      sqlite3_bind_int(ins, 4, static_cast<int>(name.size()));
      BindText(ins, 5, clsUtf8);
      sqlite3_bind_int(ins, 6, isVolatile ? 1 : 0);
      sqlite3_bind_int64(ins, 7, static_cast<sqlite3_int64>(now));
      int s = sqlite3_step(ins);
      if (s != SQLITE_DONE) {
        return End(MapError(s));
      }
    }
    rc = TouchLocked(cur);
    if (rc != ERROR_SUCCESS) {
      return End(rc);
    }
    cur = sqlite3_last_insert_rowid(db_);
    made = true;
  }
  rc = End(ERROR_SUCCESS);
  if (rc == ERROR_SUCCESS) {
    *id = cur;
    *created = made;
  }
  return rc;
}

LONG Hive::ExistsLocked(KeyId id) {
  sqlite3_stmt *st = stmts_[kKeyExists];
  Reset r{st};
  sqlite3_bind_int64(st, 1, id);
  int rc = sqlite3_step(st);
  return rc == SQLITE_ROW ? ERROR_SUCCESS : rc == SQLITE_DONE ? ERROR_KEY_DELETED : MapError(rc);
}

LONG Hive::ParentLocked(KeyId id, KeyId *parent) {
  sqlite3_stmt *st = stmts_[kParentOf];
  Reset r{st};
  sqlite3_bind_int64(st, 1, id);
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    *parent = sqlite3_column_int64(st, 0);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? ERROR_KEY_DELETED : MapError(rc);
}

LONG Hive::Exists(KeyId id) {
  std::lock_guard<std::mutex> lk(lock_);
  return ExistsLocked(id);
}

LONG Hive::GetValue(KeyId id, std::u16string_view name, ValueRow *out) {
  std::lock_guard<std::mutex> lk(lock_);
  /* One statement is one read transaction: no BEGIN on the hot path. */
  sqlite3_stmt *st = stmts_[kGetValue];
  {
    Reset r{st};
    sqlite3_bind_int64(st, 1, id);
    BindText(st, 2, FoldUtf8(name));
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      out->name = ColumnText(st, 0);
      out->type = static_cast<DWORD>(sqlite3_column_int64(st, 1));
      out->data = ColumnBlob(st, 2);
      return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE) {
      return MapError(rc);
    }
  }
  /* Not there: a missing value, or a key deleted under the handle. */
  LONG rc = ExistsLocked(id);
  return rc == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : rc;
}

LONG Hive::SetValue(KeyId id, std::u16string_view name, DWORD type, const BYTE *data, size_t size) {
  std::lock_guard<std::mutex> lk(lock_);
  LONG rc = Begin(true);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  rc = TouchLocked(id);
  if (rc != ERROR_SUCCESS) {
    return End(rc);
  }
  sqlite3_stmt *st = stmts_[kUpsertValue];
  {
    Reset r{st};
    sqlite3_bind_int64(st, 1, id);
    BindText(st, 2, Utf16ToUtf8(name));
    BindText(st, 3, FoldUtf8(name));
    sqlite3_bind_int(st, 4, static_cast<int>(name.size()));
    sqlite3_bind_int64(st, 5, type);
    /* A zero-length blob, never NULL, so the column stays NOT NULL. */
    static const BYTE kEmpty = 0;
    sqlite3_bind_blob64(st, 6, size ? data : &kEmpty, size, SQLITE_STATIC);
    int s = sqlite3_step(st);
    if (s != SQLITE_DONE) {
      return End(MapError(s));
    }
  }
  return End(ERROR_SUCCESS);
}

LONG Hive::UpdateValue(KeyId id, std::u16string_view name,
                       const std::function<void(const ValueRow *old, DWORD *type, std::string *data)> &fn) {
  std::lock_guard<std::mutex> lk(lock_);
  LONG rc = Begin(true);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  if ((rc = TouchLocked(id)) != ERROR_SUCCESS) {
    return End(rc);
  }
  ValueRow old;
  bool had = false;
  {
    sqlite3_stmt *st = stmts_[kGetValue];
    Reset r{st};
    sqlite3_bind_int64(st, 1, id);
    BindText(st, 2, FoldUtf8(name));
    int s = sqlite3_step(st);
    if (s == SQLITE_ROW) {
      old.name = ColumnText(st, 0);
      old.type = static_cast<DWORD>(sqlite3_column_int64(st, 1));
      old.data = ColumnBlob(st, 2);
      had = true;
    } else if (s != SQLITE_DONE) {
      return End(MapError(s));
    }
  }
  DWORD type = had ? old.type : REG_NONE_TYPE;
  std::string data;
  fn(had ? &old : nullptr, &type, &data);
  sqlite3_stmt *st = stmts_[kUpsertValue];
  Reset r{st};
  sqlite3_bind_int64(st, 1, id);
  BindText(st, 2, Utf16ToUtf8(name));
  BindText(st, 3, FoldUtf8(name));
  sqlite3_bind_int(st, 4, static_cast<int>(name.size()));
  sqlite3_bind_int64(st, 5, type);
  sqlite3_bind_blob64(st, 6, data.data(), data.size(), SQLITE_STATIC);
  int s = sqlite3_step(st);
  return End(s == SQLITE_DONE ? ERROR_SUCCESS : MapError(s));
}

LONG Hive::DeleteValue(KeyId id, std::u16string_view name) {
  std::lock_guard<std::mutex> lk(lock_);
  LONG rc = Begin(true);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  sqlite3_stmt *st = stmts_[kDeleteValue];
  {
    Reset r{st};
    sqlite3_bind_int64(st, 1, id);
    BindText(st, 2, FoldUtf8(name));
    int s = sqlite3_step(st);
    if (s != SQLITE_DONE) {
      return End(MapError(s));
    }
  }
  bool gone = sqlite3_changes(db_) == 0;
  rc = TouchLocked(id);
  if (rc == ERROR_SUCCESS && gone) {
    rc = ERROR_FILE_NOT_FOUND;
  }
  return End(rc);
}

LONG Hive::EnumRow(KeyId id, Stmt which, DWORD index, const std::function<void(sqlite3_stmt *)> &take) {
  std::lock_guard<std::mutex> lk(lock_);
  LONG rc = Begin(false);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  if ((rc = ExistsLocked(id)) != ERROR_SUCCESS) {
    return End(rc);
  }
  sqlite3_stmt *st = stmts_[which];
  Reset r{st};
  sqlite3_bind_int64(st, 1, id);
  sqlite3_bind_int64(st, 2, index);
  int s = sqlite3_step(st);
  if (s == SQLITE_ROW) {
    take(st);
    return End(ERROR_SUCCESS);
  }
  End(ERROR_SUCCESS);
  return s == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : MapError(s);
}

LONG Hive::EnumKey(KeyId id, DWORD index, SubkeyRow *out) {
  return EnumRow(id, kEnumKey, index, [out](sqlite3_stmt *st) {
    out->name = ColumnText(st, 0);
    out->cls = ColumnText(st, 1);
    out->written = static_cast<uint64_t>(sqlite3_column_int64(st, 2));
  });
}

LONG Hive::EnumValue(KeyId id, DWORD index, ValueRow *out) {
  return EnumRow(id, kEnumValue, index, [out](sqlite3_stmt *st) {
    out->name = ColumnText(st, 0);
    out->type = static_cast<DWORD>(sqlite3_column_int64(st, 1));
    out->data = ColumnBlob(st, 2);
  });
}

LONG Hive::ListKeys(KeyId id, std::vector<SubkeyRow> *out) {
  std::lock_guard<std::mutex> lk(lock_);
  sqlite3_stmt *st = stmts_[kListKeys];
  Reset r{st};
  sqlite3_bind_int64(st, 1, id);
  out->clear();
  int s;
  while ((s = sqlite3_step(st)) == SQLITE_ROW) {
    out->push_back({ColumnText(st, 0), ColumnText(st, 1), static_cast<uint64_t>(sqlite3_column_int64(st, 2))});
  }
  return MapError(s);
}

LONG Hive::ListValues(KeyId id, std::vector<ValueRow> *out) {
  std::lock_guard<std::mutex> lk(lock_);
  sqlite3_stmt *st = stmts_[kListValues];
  Reset r{st};
  sqlite3_bind_int64(st, 1, id);
  out->clear();
  int s;
  while ((s = sqlite3_step(st)) == SQLITE_ROW) {
    out->push_back({ColumnText(st, 0), static_cast<DWORD>(sqlite3_column_int64(st, 1)), ColumnBlob(st, 2)});
  }
  return MapError(s);
}

LONG Hive::Stats(KeyId id, KeyStats *out) { return StatsOf(id, true, out); }

LONG Hive::StatsWithoutCounts(KeyId id, KeyStats *out) { return StatsOf(id, false, out); }

LONG Hive::StatsOf(KeyId id, bool counts, KeyStats *out) {
  std::lock_guard<std::mutex> lk(lock_);
  LONG rc = Begin(false);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  KeyStats k;
  {
    sqlite3_stmt *st = stmts_[kParentOf];
    Reset r{st};
    sqlite3_bind_int64(st, 1, id);
    int s = sqlite3_step(st);
    if (s != SQLITE_ROW) {
      return End(s == SQLITE_DONE ? ERROR_KEY_DELETED : MapError(s));
    }
    k.cls = ColumnText(st, 1);
    k.written = static_cast<uint64_t>(sqlite3_column_int64(st, 2));
  }
  if (!counts) {
    *out = std::move(k);
    return End(ERROR_SUCCESS);
  }
  {
    sqlite3_stmt *st = stmts_[kKeyStats];
    Reset r{st};
    sqlite3_bind_int64(st, 1, id);
    if (sqlite3_step(st) == SQLITE_ROW) {
      k.subkeys = static_cast<DWORD>(sqlite3_column_int64(st, 0));
      k.maxSubkeyLen = static_cast<DWORD>(sqlite3_column_int64(st, 1));
      /* Class texts are short; their UTF-8 length bounds the UTF-16 one. */
      k.maxClassLen = static_cast<DWORD>(sqlite3_column_int64(st, 2));
    }
  }
  {
    sqlite3_stmt *st = stmts_[kValueStats];
    Reset r{st};
    sqlite3_bind_int64(st, 1, id);
    if (sqlite3_step(st) == SQLITE_ROW) {
      k.values = static_cast<DWORD>(sqlite3_column_int64(st, 0));
      k.maxValueNameLen = static_cast<DWORD>(sqlite3_column_int64(st, 1));
      k.maxValueLen = static_cast<DWORD>(sqlite3_column_int64(st, 2));
    }
  }
  *out = std::move(k);
  return End(ERROR_SUCCESS);
}

LONG Hive::DeleteLeaf(KeyId id) {
  if (id == kRootKey) {
    return ERROR_ACCESS_DENIED;
  }
  std::lock_guard<std::mutex> lk(lock_);
  LONG rc = Begin(true);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  KeyId parent;
  if ((rc = ParentLocked(id, &parent)) != ERROR_SUCCESS) {
    return End(rc);
  }
  {
    sqlite3_stmt *st = stmts_[kCountChildren];
    Reset r{st};
    sqlite3_bind_int64(st, 1, id);
    if (sqlite3_step(st) != SQLITE_ROW) {
      return End(ERROR_REGISTRY_IO_FAILED);
    }
    if (sqlite3_column_int64(st, 0) > 0) {
      return End(ERROR_ACCESS_DENIED);
    }
  }
  for (Stmt s : {kDeleteKeyValues, kDeleteKeyRow}) {
    sqlite3_stmt *st = stmts_[s];
    Reset r{st};
    sqlite3_bind_int64(st, 1, id);
    int q = sqlite3_step(st);
    if (q != SQLITE_DONE) {
      return End(MapError(q));
    }
  }
  rc = TouchLocked(parent);
  return End(rc == ERROR_KEY_DELETED ? ERROR_SUCCESS : rc);
}

LONG Hive::DeleteTree(KeyId id, bool self) {
  if (self && id == kRootKey) {
    return ERROR_ACCESS_DENIED;
  }
  std::lock_guard<std::mutex> lk(lock_);
  LONG rc = Begin(true);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  KeyId parent;
  if ((rc = ParentLocked(id, &parent)) != ERROR_SUCCESS) {
    return End(rc);
  }
  {
    sqlite3_stmt *st = stmts_[kTreeValues];
    Reset r{st};
    sqlite3_bind_int64(st, 1, id);
    int s = sqlite3_step(st);
    if (s != SQLITE_DONE) {
      return End(MapError(s));
    }
  }
  {
    sqlite3_stmt *st = stmts_[kTreeKeys];
    Reset r{st};
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_int(st, 2, self ? 1 : 0);
    int s = sqlite3_step(st);
    if (s != SQLITE_DONE) {
      return End(MapError(s));
    }
  }
  rc = TouchLocked(self ? parent : id);
  return End(rc == ERROR_KEY_DELETED ? ERROR_SUCCESS : rc);
}

LONG Hive::Flush() {
  std::lock_guard<std::mutex> lk(lock_);
  if (!writable_) {
    return ERROR_SUCCESS;
  }
  int rc = sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_FULL, nullptr, nullptr);
  /* Another process reading at the same time keeps part of the log; what
   * is committed is safe in it all the same. */
  return rc == SQLITE_BUSY ? ERROR_SUCCESS : MapError(rc);
}

}  // namespace pl::reg
