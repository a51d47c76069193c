/*
 * registry_store.h - one hive file: keys and values over SQLite.
 *
 * A Hive is one open connection to one hive file, shared by every thread
 * of the process (its mutex makes each call one transaction at a time).
 * Keys are named by their row id, which is never reused, so a handle on a
 * deleted key finds nothing and answers ERROR_KEY_DELETED.  Names passed
 * in are single components; paths are vectors of them.
 */
#ifndef PL_ADVAPI_REGISTRY_STORE_H
#define PL_ADVAPI_REGISTRY_STORE_H

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "wintypes.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pl::reg {

using KeyId = int64_t;
/* Row id of a hive's root key. */
inline constexpr KeyId kRootKey = 1;
/* Longest key name component and value name, in UTF-16 units. */
inline constexpr size_t kMaxKeyName = 255;
inline constexpr size_t kMaxValueName = 16383;
/* Deepest key Windows allows: levels below a hive's root. */
inline constexpr size_t kMaxKeyDepth = 512;

/* One subkey as enumeration reports it. */
struct SubkeyRow {
  std::u16string name;  /* as created                           */
  std::u16string cls;   /* class text ("" for none)             */
  uint64_t written = 0; /* last write, FILETIME ticks           */
};

/* One value. */
struct ValueRow {
  std::u16string name; /* as created ("" is the default value)  */
  DWORD type = 0;      /* REG_*                                  */
  std::string data;    /* the bytes exactly as set               */
};

/* What RegQueryInfoKey reports. */
struct KeyStats {
  DWORD subkeys = 0;         /* number of subkeys                   */
  DWORD maxSubkeyLen = 0;    /* longest subkey name (UTF-16 units)  */
  DWORD maxClassLen = 0;     /* longest subkey class                */
  DWORD values = 0;          /* number of values                    */
  DWORD maxValueNameLen = 0; /* longest value name                  */
  DWORD maxValueLen = 0;     /* largest value data (bytes)          */
  std::u16string cls;        /* the key's own class                 */
  uint64_t written = 0;      /* the key's last write                */
};

/* The upper-cased form names are compared by. */
std::u16string FoldName(std::u16string_view name);

class Hive {
 public:
  /* Opens the hive file at path: writable opens it read-write (creating
   * it, with its root key, when create is set), else read-only.  Answers
   * ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no file and no create),
   * ERROR_ACCESS_DENIED (the file may not be opened so) or
   * ERROR_REGISTRY_CORRUPT (not a hive of ours). */
  static LONG Open(const std::string &path, bool writable, bool create, std::shared_ptr<Hive> *out);
  ~Hive();
  Hive(const Hive &) = delete;
  Hive &operator=(const Hive &) = delete;

  const std::string &Path() const { return path_; }
  bool Writable() const { return writable_; }

  /* The key at path below the root (empty path: the root). */
  LONG Find(const std::vector<std::u16string> &path, KeyId *id);
  /* The subkey `name` of key parent in one lookup (a walk's step, where
   * Find would go down from the root again); ERROR_FILE_NOT_FOUND when
   * there is none. */
  LONG FindChild(KeyId parent, std::u16string_view name, KeyId *id);
  /* Finds or creates every component of path; *created tells whether
   * the last one is new.  cls is the class of keys it creates.  A path
   * that does not exist yet and is deeper than kMaxKeyDepth is refused
   * with ERROR_INVALID_PARAMETER before anything is written. */
  LONG Create(const std::vector<std::u16string> &path, std::u16string_view cls, bool isVolatile, KeyId *id,
              bool *created);
  /* ERROR_SUCCESS while the key exists, else ERROR_KEY_DELETED. */
  LONG Exists(KeyId id);

  LONG GetValue(KeyId id, std::u16string_view name, ValueRow *out);
  LONG SetValue(KeyId id, std::u16string_view name, DWORD type, const BYTE *data, size_t size);
  LONG DeleteValue(KeyId id, std::u16string_view name);
  /* Reads and rewrites one value in one write transaction, so that no
   * other writer comes between: fn gets the value (nullptr when there is
   * none) and fills *type and *data with what to store. */
  LONG UpdateValue(KeyId id, std::u16string_view name,
                   const std::function<void(const ValueRow *old, DWORD *type, std::string *data)> &fn);

  /* Entry `index` in enumeration order, or ERROR_NO_MORE_ITEMS. */
  LONG EnumKey(KeyId id, DWORD index, SubkeyRow *out);
  LONG EnumValue(KeyId id, DWORD index, ValueRow *out);
  /* Every subkey / value, in enumeration order. */
  LONG ListKeys(KeyId id, std::vector<SubkeyRow> *out);
  LONG ListValues(KeyId id, std::vector<ValueRow> *out);
  LONG Stats(KeyId id, KeyStats *out);
  /* Only the key's class and last write (out's counts stay 0): what
   * RegQueryInfoKey asks when no count is wanted. */
  LONG StatsWithoutCounts(KeyId id, KeyStats *out);

  /* Deletes a key without subkeys (else ERROR_ACCESS_DENIED); the root
   * cannot be deleted (ERROR_ACCESS_DENIED). */
  LONG DeleteLeaf(KeyId id);
  /* Deletes everything below id and its values; with self also id. */
  LONG DeleteTree(KeyId id, bool self);
  /* Moves the write-ahead log into the hive file and syncs it. */
  LONG Flush();

 private:
  Hive() = default;
  /* Statements kept prepared for the life of the connection. */
  enum Stmt {
    kFindChild, kInsertKey, kKeyExists, kTouchKey, kGetValue, kUpsertValue, kDeleteValue,
    kEnumKey, kEnumValue, kListKeys, kListValues, kKeyStats, kValueStats, kCountChildren,
    kDeleteKeyRow, kDeleteKeyValues, kParentOf, kTreeValues, kTreeKeys, kStmtCount
  };
  sqlite3_stmt *Prepare(Stmt s);
  LONG Begin(bool write);
  LONG End(LONG rc);
  /* Stats, with or without the counts. */
  LONG StatsOf(KeyId id, bool counts, KeyStats *out);
  LONG FindLocked(const std::vector<std::u16string> &path, KeyId *id);
  /* The subkey `name` of parent (one statement), or ERROR_FILE_NOT_FOUND. */
  LONG ChildLocked(KeyId parent, std::u16string_view name, KeyId *id);
  LONG TouchLocked(KeyId id);
  /* ERROR_SUCCESS while id exists, else ERROR_KEY_DELETED. */
  LONG ExistsLocked(KeyId id);
  /* The parent of id (0 for the root), or ERROR_KEY_DELETED. */
  LONG ParentLocked(KeyId id, KeyId *parent);
  /* Steps enumeration statement s of key id at index; take reads the
   * row.  ERROR_NO_MORE_ITEMS past the last one. */
  LONG EnumRow(KeyId id, Stmt s, DWORD index, const std::function<void(sqlite3_stmt *)> &take);

  std::mutex lock_;                     /* one call at a time             */
  sqlite3 *db_ = nullptr;               /* the connection                 */
  sqlite3_stmt *stmts_[kStmtCount] = {}; /* prepared statements, by Stmt  */
  std::string path_;                    /* host path of the file          */
  bool writable_ = false;               /* opened read-write              */
};

}  // namespace pl::reg

#endif /* PL_ADVAPI_REGISTRY_STORE_H */
