/*
 * registry_key.cpp - key objects behind HKEY handles: the predefined
 * roots, opening and creating paths, and the rights a handle carries.
 *
 * A key object names where its key lives (one source in one hive; two for
 * HKEY_CLASSES_ROOT, the user's classes first) and the rights it was opened
 * with.  Rights are granted at open from what the caller may have: a key
 * of the machine hive gives a non-administrator KEY_READ at most, so any
 * write access asked of it is refused there (ERROR_ACCESS_DENIED), and the
 * read-only connection behind it refuses again should a check be missed.
 */
#include <algorithm>
#include <mutex>

#include "kernel32.h"
#include "pl/identity.h"
#include "registry_internal.h"

namespace pl::reg {

namespace {

/* Rights that change a key or what it holds. */
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
/* Bits of samDesired that pick a view, not rights. */
constexpr REGSAM kViewBits = KEY_WOW64_RES;

/* samDesired with generic rights mapped onto key rights. */
REGSAM MapGeneric(REGSAM sam) {
  REGSAM out = sam & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | kViewBits);
  if (sam & GENERIC_READ) out |= KEY_READ;
  if (sam & GENERIC_WRITE) out |= KEY_WRITE;
  if (sam & GENERIC_EXECUTE) out |= KEY_EXECUTE;
  if (sam & GENERIC_ALL) out |= KEY_ALL_ACCESS;
  return out;
}

/* The most a caller may be granted on key. */
REGSAM MaxAccess(const KeyObject &key) {
  if (key.usersRoot) {
    return KEY_READ;
  }
  for (const auto &s : key.sources) {
    if (s.id != 0 && s.hive->Writable() && (s.kind == HiveKind::User || ProcessIsAdministrator())) {
      return KEY_ALL_ACCESS;
    }
  }
  return KEY_READ;
}

/* Grants samDesired on key, or ERROR_ACCESS_DENIED. */
LONG Grant(KeyObject *key, REGSAM samDesired) {
  const REGSAM max = MaxAccess(*key);
  REGSAM want = MapGeneric(samDesired);
  if (want & MAXIMUM_ALLOWED) {
    key->access = max;
    return ERROR_SUCCESS;
  }
  if (want & kWriteRights & ~max) {
    return ERROR_ACCESS_DENIED;
  }
  key->access = want;
  return ERROR_SUCCESS;
}

/* The stored path, in base's hive, of the key rel below base's root. */
Path StoredPath(const Source &base, const Path &rel, bool view32) {
  Path logical = base.prefix;
  logical.insert(logical.end(), rel.begin(), rel.end());
  return view32 ? Redirect32(base.kind, logical) : logical;
}

/* A source whose key row is found by its (viewed) logical path rel.  With
 * parent (base is then the source of rel's parent key, parentRel its path
 * and parent32 its view): when rel is one name below it and is stored one
 * name below it too, the row is found in one lookup below the parent's
 * row, so a walk down the tree costs one lookup per key; otherwise the
 * path is looked up from the hive's root. */
Source Locate(const Source &base, const Path &rel, bool view32, const Path *parentRel = nullptr,
              bool parent32 = false) {
  Source s{base.hive, base.kind, base.prefix, 0};
  const Path stored = StoredPath(base, rel, view32);
  KeyId id;
  if (parentRel && base.id != 0 && rel.size() == parentRel->size() + 1) {
    const Path above = StoredPath(base, *parentRel, parent32);
    if (stored.size() == above.size() + 1 && std::equal(above.begin(), above.end(), stored.begin())) {
      if (base.hive->FindChild(base.id, stored.back(), &id) == ERROR_SUCCESS) {
        s.id = id;
      }
      return s;
    }
  }
  if (base.hive->Find(stored, &id) == ERROR_SUCCESS) {
    s.id = id;
  }
  return s;
}

/* The object of a predefined root, or nullptr with *err. */
std::shared_ptr<KeyObject> Predefined(HKEY hKey, LONG *err) {
  auto key = std::make_shared<KeyObject>();
  key->predefined = true;
  key->view32 = Uses32BitView(0, false, true);
  std::shared_ptr<Hive> hive;
  LONG rc = ERROR_SUCCESS;
  if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_CONFIG) {
    rc = MachineHive(&hive);
    if (rc == ERROR_SUCCESS) {
      Path prefix;
      if (hKey == HKEY_CURRENT_CONFIG) {
        prefix = {u"SYSTEM", u"CurrentControlSet", u"Hardware Profiles", u"Current"};
      }
      key->sources.push_back(Locate({hive, HiveKind::Machine, prefix, 0}, {}, false));
      key->fixedRoot = hKey == HKEY_LOCAL_MACHINE;
      if (key->sources[0].id == 0) {
        rc = ERROR_FILE_NOT_FOUND;
      }
    }
  } else if (hKey == HKEY_CURRENT_USER) {
    rc = UserHive(CurrentUserSid(), &hive);
    if (rc == ERROR_SUCCESS) {
      key->sources.push_back({hive, HiveKind::User, {}, kRootKey});
    }
  } else if (hKey == HKEY_CLASSES_ROOT) {
    if (UserHive(CurrentUserSid(), &hive) == ERROR_SUCCESS) {
      key->sources.push_back(Locate({hive, HiveKind::User, {u"Software", u"Classes"}, 0}, {}, false));
    }
    if (MachineHive(&hive) == ERROR_SUCCESS) {
      key->sources.push_back(Locate({hive, HiveKind::Machine, {u"SOFTWARE", u"Classes"}, 0}, {}, false));
    }
    if (key->sources.empty()) {
      rc = ERROR_FILE_NOT_FOUND;
    }
  } else if (hKey == HKEY_USERS) {
    key->usersRoot = true;
    key->fixedRoot = true;
  } else {
    rc = ERROR_INVALID_HANDLE; /* performance data and the 9x dynamic data */
  }
  if (rc != ERROR_SUCCESS) {
    *err = rc;
    return nullptr;
  }
  key->access = MaxAccess(*key);
  return key;
}

}  // namespace

std::shared_ptr<KeyObject> KeyOf(HKEY hKey, LONG *err) {
  const ULONG_PTR v = reinterpret_cast<ULONG_PTR>(hKey);
  if (v >= reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT) && v <= reinterpret_cast<ULONG_PTR>(HKEY_DYN_DATA)) {
    return Predefined(hKey, err);
  }
  std::shared_ptr<KObject> obj = HandleObject(reinterpret_cast<HANDLE>(hKey));
  auto key = std::dynamic_pointer_cast<KeyObject>(obj);
  if (!key) {
    *err = ERROR_INVALID_HANDLE;
  }
  return key;
}

bool SplitPath(std::u16string_view sub, Path *out, LONG *err) {
  out->clear();
  if (sub.empty()) {
    return true;
  }
  if (sub[0] == u'\\') {
    *err = ERROR_BAD_PATHNAME;
    return false;
  }
  size_t pos = 0;
  while (pos < sub.size()) {
    size_t end = sub.find(u'\\', pos);
    if (end == std::u16string_view::npos) {
      end = sub.size();
    }
    std::u16string_view name = sub.substr(pos, end - pos);
    if (name.empty()) {
      *err = ERROR_BAD_PATHNAME; /* two backslashes in a row */
      return false;
    }
    if (name.size() > kMaxKeyName) {
      *err = ERROR_INVALID_PARAMETER;
      return false;
    }
    out->emplace_back(name);
    pos = end + 1;
  }
  return true;
}

const Source *LiveSource(const KeyObject &key, LONG *err) {
  for (const auto &s : key.sources) {
    if (s.id != 0) {
      return &s;
    }
  }
  *err = key.usersRoot ? ERROR_ACCESS_DENIED : ERROR_KEY_DELETED;
  return nullptr;
}

const Source *CreateSource(const KeyObject &key) {
  for (const auto &s : key.sources) {
    if (s.id != 0 && s.kind == HiveKind::Machine) {
      return &s;
    }
  }
  LONG err;
  return LiveSource(key, &err);
}

LONG CheckAccess(const KeyObject &key, REGSAM need) {
  return (key.access & need) == need ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG OpenKey(const std::shared_ptr<KeyObject> &parentIn, std::u16string_view sub, REGSAM samDesired, bool create,
             std::u16string_view cls, bool isVolatile, std::shared_ptr<KeyObject> *out, bool *created) {
  Path names;
  LONG rc;
  if (!SplitPath(sub, &names, &rc)) {
    return rc;
  }
  *created = false;
  std::shared_ptr<KeyObject> parent = parentIn;
  if (parent->usersRoot && !names.empty()) {
    /* HKEY_USERS\<SID>\...: the first name picks the hive. */
    std::u16string sid = FoldName(names[0]) == u".DEFAULT" ? SidOfUid(0) : names[0];
    std::shared_ptr<Hive> hive;
    rc = UserHive(sid, &hive);
    if (rc != ERROR_SUCCESS) {
      return rc;
    }
    auto base = std::make_shared<KeyObject>();
    base->sources.push_back({hive, HiveKind::User, {}, kRootKey});
    base->view32 = parent->view32;
    base->access = MaxAccess(*base);
    names.erase(names.begin());
    parent = base;
  }
  auto key = std::make_shared<KeyObject>();
  key->usersRoot = parent->usersRoot;
  key->fixedRoot = parent->fixedRoot && names.empty();
  key->view32 = Uses32BitView(samDesired, parent->view32, parent->predefined);
  key->rel = parent->rel;
  key->rel.insert(key->rel.end(), names.begin(), names.end());
  if (!parent->usersRoot) {
    const Source *live = LiveSource(*parent, &rc);
    if (!live) {
      return rc;
    }
    if ((rc = live->hive->Exists(live->id)) != ERROR_SUCCESS) {
      return rc;
    }
  }
  bool found = parent->usersRoot;
  for (const auto &s : parent->sources) {
    key->sources.push_back(Locate(s, key->rel, key->view32, &parent->rel, parent->view32));
    found = found || key->sources.back().id != 0;
  }
  if (!found) {
    if (!create) {
      return ERROR_FILE_NOT_FOUND;
    }
    if (parent->fixedRoot && (parent->sources.empty() || Locate(parent->sources[0], {names[0]}, false).id == 0)) {
      return ERROR_ACCESS_DENIED; /* no new keys at the top of HKLM or HKU */
    }
    if ((rc = CheckAccess(*parent, KEY_CREATE_SUB_KEY)) != ERROR_SUCCESS) {
      return rc;
    }
    const Source *target = CreateSource(*parent);
    if (!target || (target->kind == HiveKind::Machine && !ProcessIsAdministrator())) {
      return ERROR_ACCESS_DENIED;
    }
    Path logical = target->prefix;
    logical.insert(logical.end(), key->rel.begin(), key->rel.end());
    Path stored = key->view32 ? Redirect32(target->kind, logical) : logical;
    KeyId id;
    rc = target->hive->Create(stored, cls, isVolatile, &id, created);
    if (rc != ERROR_SUCCESS) {
      return rc;
    }
    for (auto &s : key->sources) {
      if (s.hive == target->hive) {
        s.id = id;
      }
    }
  }
  if ((rc = Grant(key.get(), samDesired)) != ERROR_SUCCESS) {
    return rc;
  }
  *out = std::move(key);
  return ERROR_SUCCESS;
}

LONG NewKeyHandle(std::shared_ptr<KeyObject> key, PHKEY out) {
  HANDLE h = NewHandle(std::move(key));
  if (!h) {
    return ERROR_NO_SYSTEM_RESOURCES;
  }
  *out = reinterpret_cast<HKEY>(h);
  return ERROR_SUCCESS;
}

}  // namespace pl::reg
