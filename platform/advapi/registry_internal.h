/*
 * registry_internal.h - what the registry's modules share inside advapi32:
 * the hives of the machine root, key objects behind HKEY handles, the
 * 32-bit view, and the user's SID.
 */
#ifndef PL_ADVAPI_REGISTRY_INTERNAL_H
#define PL_ADVAPI_REGISTRY_INTERNAL_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "advapi/registry.h"
#include "pl/handles.h"
#include "registry_store.h"
#include "winerror.h"

namespace pl::reg {

using Path = std::vector<std::u16string>;

/* ---- SIDs of users (registry_sid_stub.cpp) ---- */
/* The SID string of Linux user uid ("S-1-5-18" for uid 0). */
std::u16string SidOfUid(uint32_t uid);
/* The uid of a SID string of this machine; false for any other text. */
bool UidOfSid(std::u16string_view sid, uint32_t *uid);

/* ---- Hive files (registry_hives.cpp) ---- */
/* The machine hive: read-write (created when missing) for an
 * administrator, read-only for anyone else. */
LONG MachineHive(std::shared_ptr<Hive> *out);
/* The hive of the user with that SID.  The process's own hive is created
 * on first use; another user's is opened only if it exists and belongs to
 * that user (a file planted by someone else is refused). */
LONG UserHive(std::u16string_view sid, std::shared_ptr<Hive> *out);
/* The SID of the process's user. */
std::u16string CurrentUserSid();
/* SIDs of the user hives present, sorted. */
std::vector<std::u16string> UserHiveSids();
/* The real uid of the process. */
uint32_t ProcessUid();

/* ---- The 32-bit view (registry_view.cpp) ---- */
enum class HiveKind { Machine, User };
/* True when a call with samDesired, on a key opened in view `parent32`
 * (false for a predefined root), uses the 32-bit view. */
bool Uses32BitView(REGSAM samDesired, bool parent32, bool fromRoot);
/* The stored path of a logical path of a hive in the 32-bit view:
 * HKLM\SOFTWARE\X becomes SOFTWARE\Wow6432Node\X unless X is shared, as
 * Windows redirects it; the user's Software\Classes\CLSID and its kin
 * likewise.  The 64-bit view stores paths as they are. */
Path Redirect32(HiveKind kind, const Path &logical);

/* ---- Key objects (registry_key.cpp) ---- */
/* One place a key lives: a hive, the logical path of the key in it, and
 * its row (0 when the key does not exist in that hive). */
struct Source {
  std::shared_ptr<Hive> hive; /* the hive file                        */
  HiveKind kind;              /* machine or user hive                  */
  Path prefix;                /* path of the predefined root in it     */
  KeyId id = 0;               /* the key's row, 0 if absent            */
};

/* What stands behind an HKEY. */
class KeyObject : public KObject {
 public:
  ObjKind Kind() const override { return ObjKind::Other; }
  std::vector<Source> sources; /* where it lives, first wins for reads  */
  Path rel;                    /* path below the predefined root        */
  REGSAM access = 0;           /* rights granted at open                */
  bool view32 = false;         /* opened in the 32-bit view             */
  bool usersRoot = false;      /* HKEY_USERS itself                      */
  bool fixedRoot = false;      /* HKLM or HKU root: no values, no new
                                  subkeys                               */
  bool predefined = false;     /* a predefined root (HKEY_*)            */
};

/* The key behind hKey (predefined keys included), or nullptr with
 * *err = ERROR_INVALID_HANDLE / the hive's error. */
std::shared_ptr<KeyObject> KeyOf(HKEY hKey, LONG *err);
/* Splits lpSubKey into names (see registry.h); false with *err. */
bool SplitPath(std::u16string_view sub, Path *out, LONG *err);
/* Opens (or, with create, creates) sub below parent with samDesired. */
LONG OpenKey(const std::shared_ptr<KeyObject> &parent, std::u16string_view sub, REGSAM samDesired, bool create,
             std::u16string_view cls, bool isVolatile, std::shared_ptr<KeyObject> *out, bool *created);
/* Enters a key object in the handle table. */
LONG NewKeyHandle(std::shared_ptr<KeyObject> key, PHKEY out);
/* The first source of key that exists (for writes and reads), or
 * nullptr with *err (ERROR_KEY_DELETED when none exists any more). */
const Source *LiveSource(const KeyObject &key, LONG *err);
/* The source of key that a new subkey is created in (the machine one
 * where the key is there, as HKEY_CLASSES_ROOT writes go), or nullptr. */
const Source *CreateSource(const KeyObject &key);
/* ERROR_SUCCESS when key was opened with every right in need. */
LONG CheckAccess(const KeyObject &key, REGSAM need);

/* ---- The W forms' core (registry_api.cpp): each checks hKey and the
 * rights the call needs.  The A forms (registry_ansi.cpp) call the W
 * forms. ---- */
LONG QueryValue(HKEY hKey, std::u16string_view name, ValueRow *out);
LONG SetValue(HKEY hKey, std::u16string_view name, DWORD type, const BYTE *data, DWORD size);
LONG EnumKey(HKEY hKey, DWORD index, SubkeyRow *out);
/* Every subkey / value of hKey, in the order EnumKey / EnumValue give
 * them one by one, in one read (a walk of the tree). */
LONG ListKeys(HKEY hKey, std::vector<SubkeyRow> *out);
LONG ListValues(HKEY hKey, std::vector<ValueRow> *out);
LONG EnumValue(HKEY hKey, DWORD index, ValueRow *out);
/* counts false: only the class and the last write (KeyStats' counts 0). */
LONG QueryInfo(HKEY hKey, KeyStats *out, bool counts = true);
/* Opens or creates sub below hKey and enters the key in the table. */
LONG OpenHandle(HKEY hKey, std::u16string_view sub, REGSAM samDesired, bool create, std::u16string_view cls,
                DWORD options, PHKEY out, LPDWORD disposition);
/* The size protocol: copies data to buf (optional) of *size bytes
 * (optional only when buf is NULL) and answers ERROR_MORE_DATA with the
 * size needed when it does not fit. */
LONG CopyOut(std::string_view data, LPBYTE buf, LPDWORD size);
/* Copies a name into a buffer of *cch characters with its terminator;
 * ERROR_MORE_DATA when it does not fit; *cch becomes the length. */
LONG CopyName(std::u16string_view name, LPWSTR buf, LPDWORD cch);
/* The same for the A forms: the name converted through the ANSI code
 * page, *cch counted in bytes (registry_ansi.cpp). */
LONG CopyName(std::u16string_view name, LPSTR buf, LPDWORD cch);
/* Text of stored UTF-16 bytes, and bytes of a text. */
std::u16string BytesToWide(std::string_view data);
std::string WideToBytes(std::u16string_view text);
/* Fills a FILETIME (optional) from ticks. */
inline void PutFileTime(PFILETIME ft, uint64_t ticks) {
  if (ft) {
    ft->dwLowDateTime = static_cast<DWORD>(ticks);
    ft->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  }
}
/* REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ, which the A forms convert. */
inline bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace pl::reg

#endif /* PL_ADVAPI_REGISTRY_INTERNAL_H */
