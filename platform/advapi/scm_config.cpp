/*
 * scm_config.cpp - services' configuration in the registry, its checks,
 * and the reading of ImagePath as a command line (scm_internal.h).
 */
#include <string>
#include <vector>

#include "kernel32.h"
#include "pl/utf.h"
#include "scm_internal.h"

namespace pl::scm {

namespace {

/* Longest service name Windows accepts. */
constexpr size_t kMaxNameChars = 256;

std::u16string KeyPath(std::u16string_view name) {
  return std::u16string(kServicesKey) + u"\\" + std::u16string(name);
}

/* A REG_SZ / REG_EXPAND_SZ value, or empty. */
bool ReadText(HKEY key, const char16_t *value, std::u16string *out, DWORD *type = nullptr) {
  DWORD t = 0, size = 0;
  out->clear();
  if (RegQueryValueExW(key, value, nullptr, &t, nullptr, &size) != ERROR_SUCCESS) {
    return false;
  }
  if (t != REG_SZ && t != REG_EXPAND_SZ && t != REG_MULTI_SZ) {
    return false;
  }
  std::u16string buf(size / 2 + 1, u'\0');
  if (RegQueryValueExW(key, value, nullptr, &t, reinterpret_cast<BYTE *>(buf.data()), &size) != ERROR_SUCCESS) {
    return false;
  }
  buf.resize(size / 2);
  if (type) {
    *type = t;
  }
  if (t != REG_MULTI_SZ) {
    buf.resize(pl::U16Len(buf.c_str()));
  }
  *out = buf;
  return true;
}

bool ReadDword(HKEY key, const char16_t *value, DWORD *out) {
  DWORD t = 0, v = 0, size = sizeof v;
  if (RegQueryValueExW(key, value, nullptr, &t, reinterpret_cast<BYTE *>(&v), &size) != ERROR_SUCCESS ||
      t != REG_DWORD || size != sizeof v) {
    return false;
  }
  *out = v;
  return true;
}

std::vector<std::u16string> MultiToList(const std::u16string &m) {
  std::vector<std::u16string> out;
  size_t start = 0;
  while (start < m.size()) {
    size_t end = m.find(u'\0', start);
    if (end == std::u16string::npos) {
      end = m.size();
    }
    if (end > start) {
      out.push_back(m.substr(start, end - start));
    }
    start = end + 1;
  }
  return out;
}

std::u16string ListToMulti(const std::vector<std::u16string> &l, const char16_t *prefix = u"") {
  std::u16string m;
  for (const auto &s : l) {
    m += prefix;
    m += s;
    m += u'\0';
  }
  m += u'\0';
  return m;
}

LSTATUS SetText(HKEY key, const char16_t *value, DWORD type, const std::u16string &text) {
  std::u16string t = text;
  if (type != REG_MULTI_SZ) {
    t += u'\0';
  }
  return RegSetValueExW(key, value, 0, type, reinterpret_cast<const BYTE *>(t.data()),
                        static_cast<DWORD>(t.size() * sizeof(char16_t)));
}

LSTATUS SetDword(HKEY key, const char16_t *value, DWORD v) {
  return RegSetValueExW(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), sizeof v);
}

bool IEquals(std::u16string_view a, std::u16string_view b) { return NameKey(a) == NameKey(b); }

}  // namespace

std::u16string NameKey(std::u16string_view name) {
  std::u16string k(name);
  for (auto &c : k) {
    if (c >= u'a' && c <= u'z') {
      c = static_cast<char16_t>(c - 32);
    }
  }
  return k;
}

DWORD CheckConfig(Config *cfg) {
  if (cfg->name.empty() || cfg->name.size() > kMaxNameChars ||
      cfg->name.find_first_of(u"/\\") != std::u16string::npos) {
    return ERROR_INVALID_NAME;
  }
  if ((cfg->type & ~static_cast<DWORD>(SERVICE_INTERACTIVE_PROCESS)) != SERVICE_WIN32_OWN_PROCESS) {
    return ERROR_INVALID_PARAMETER;
  }
  if (cfg->start != SERVICE_AUTO_START && cfg->start != SERVICE_DEMAND_START && cfg->start != SERVICE_DISABLED) {
    return ERROR_INVALID_PARAMETER;
  }
  if (cfg->errorControl > SERVICE_ERROR_CRITICAL) {
    return ERROR_INVALID_PARAMETER;
  }
  if (cfg->imagePath.empty()) {
    return ERROR_INVALID_PARAMETER;
  }
  if (cfg->objectName.empty() || IEquals(cfg->objectName, u"LocalSystem") ||
      IEquals(cfg->objectName, u".\\LocalSystem")) {
    cfg->objectName = u"LocalSystem";
  } else {
    return ERROR_INVALID_SERVICE_ACCOUNT;
  }
  if (cfg->displayName.empty()) {
    cfg->displayName = cfg->name;
  }
  return ERROR_SUCCESS;
}

void SplitDependencies(const char16_t *list, std::vector<std::u16string> *services,
                       std::vector<std::u16string> *groups) {
  services->clear();
  groups->clear();
  if (!list) {
    return;
  }
  for (const char16_t *p = list; *p; p += pl::U16Len(p) + 1) {
    std::u16string one(p);
    if (one[0] == SC_GROUP_IDENTIFIERW) {
      if (one.size() > 1) {
        groups->push_back(one.substr(1));
      }
    } else {
      services->push_back(one);
    }
  }
}

DWORD ReadConfig(std::u16string_view name, Config *cfg) {
  HKEY key;
  if (name.empty() || RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyPath(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return ERROR_SERVICE_DOES_NOT_EXIST;
  }
  Config c;
  /* The key's own spelling of the name. */
  c.name.assign(name);
  bool isService = ReadDword(key, u"Type", &c.type) && ReadText(key, u"ImagePath", &c.imagePath);
  if (isService) {
    ReadDword(key, u"Start", &c.start);
    ReadDword(key, u"ErrorControl", &c.errorControl);
    ReadText(key, u"DisplayName", &c.displayName);
    ReadText(key, u"Group", &c.group);
    ReadText(key, u"ObjectName", &c.objectName);
    std::u16string m;
    if (ReadText(key, u"DependOnService", &m)) {
      c.dependOnService = MultiToList(m);
    }
    if (ReadText(key, u"DependOnGroup", &m)) {
      c.dependOnGroup = MultiToList(m);
    }
    if (c.displayName.empty()) {
      c.displayName = c.name;
    }
  }
  RegCloseKey(key);
  if (!isService) {
    return ERROR_SERVICE_DOES_NOT_EXIST;
  }
  *cfg = std::move(c);
  return ERROR_SUCCESS;
}

DWORD WriteConfig(const Config &cfg) {
  HKEY key;
  LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyPath(cfg.name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                               &key, nullptr);
  if (rc != ERROR_SUCCESS) {
    return static_cast<DWORD>(rc);
  }
  LSTATUS r[] = {
      SetDword(key, u"Type", cfg.type),
      SetDword(key, u"Start", cfg.start),
      SetDword(key, u"ErrorControl", cfg.errorControl),
      SetText(key, u"ImagePath", REG_EXPAND_SZ, cfg.imagePath),
      SetText(key, u"DisplayName", REG_SZ, cfg.displayName),
      SetText(key, u"Group", REG_SZ, cfg.group),
      SetText(key, u"DependOnService", REG_MULTI_SZ, ListToMulti(cfg.dependOnService)),
      SetText(key, u"DependOnGroup", REG_MULTI_SZ, ListToMulti(cfg.dependOnGroup)),
      SetText(key, u"ObjectName", REG_SZ, cfg.objectName),
  };
  RegCloseKey(key);
  for (LSTATUS x : r) {
    if (x != ERROR_SUCCESS) {
      return static_cast<DWORD>(x);
    }
  }
  return ERROR_SUCCESS;
}

DWORD DeleteConfig(std::u16string_view name) {
  HKEY key;
  LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_ALL_ACCESS, &key);
  if (rc != ERROR_SUCCESS) {
    return static_cast<DWORD>(rc);
  }
  std::u16string sub(name);
  rc = RegDeleteTreeW(key, sub.c_str());
  if (rc == ERROR_SUCCESS) {
    rc = RegDeleteKeyW(key, sub.c_str());
    if (rc == ERROR_FILE_NOT_FOUND) {
      rc = ERROR_SUCCESS;
    }
  }
  RegCloseKey(key);
  return static_cast<DWORD>(rc);
}

DWORD ListServices(std::vector<std::u16string> *names) {
  names->clear();
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return ERROR_SUCCESS; /* no services yet */
  }
  for (DWORD i = 0;; ++i) {
    WCHAR buf[kMaxNameChars + 2];
    DWORD n = kMaxNameChars + 2;
    LSTATUS rc = RegEnumKeyExW(key, i, buf, &n, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) {
      break;
    }
    if (rc != ERROR_SUCCESS) {
      continue;
    }
    Config c;
    std::u16string name(buf, n);
    if (ReadConfig(name, &c) == ERROR_SUCCESS) {
      names->push_back(name);
    }
  }
  RegCloseKey(key);
  return ERROR_SUCCESS;
}

DWORD StartTimeoutMs() {
  HKEY key;
  DWORD v = kDefaultStartTimeoutMs;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kControlKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD x;
    if (ReadDword(key, kPipeTimeoutValue, &x) && x > 0) {
      v = x;
    }
    RegCloseKey(key);
  }
  return v;
}

bool ParseImagePath(std::u16string_view imagePath, std::u16string *program, std::u16string *arguments, DWORD *error) {
  std::u16string in(imagePath);
  DWORD n = ExpandEnvironmentStringsW(in.c_str(), nullptr, 0);
  if (n) {
    std::u16string out(n, u'\0');
    if (ExpandEnvironmentStringsW(in.c_str(), out.data(), n) == n) {
      out.resize(n - 1);
      in = out;
    }
  }
  size_t b = in.find_first_not_of(u" \t");
  if (b == std::u16string::npos) {
    *error = ERROR_INVALID_PARAMETER;
    return false;
  }
  in.erase(0, b);
  std::u16string rest;
  if (in[0] == u'"') {
    size_t close = in.find(u'"', 1);
    if (close == std::u16string::npos || close == 1) {
      *error = ERROR_PATH_NOT_FOUND;
      return false;
    }
    *program = in.substr(1, close - 1);
    rest = in.substr(close + 1);
  } else {
    /* Trailing blanks belong to no file name. */
    std::u16string whole = in.substr(0, in.find_last_not_of(u" \t") + 1);
    DWORD attrs = GetFileAttributesW(whole.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
      *program = whole;
    } else {
      size_t sp = in.find_first_of(u" \t");
      *program = in.substr(0, sp);
      rest = sp == std::u16string::npos ? u"" : in.substr(sp);
    }
  }
  size_t a = rest.find_first_not_of(u" \t");
  *arguments = a == std::u16string::npos ? u"" : rest.substr(a);
  return true;
}

}  // namespace pl::scm
