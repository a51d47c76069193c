/*
 * regutil.cpp - typed registry reads and writes of the spooler.
 */
#include "regutil.h"

#include "kernel32.h"
#include "pl/path.h"

namespace spool {

LONG RegKey::Open(HKEY root, const std::u16string &path, bool create, REGSAM sam) {
  Close();
  if (create) {
    return RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, sam, nullptr, &h_, nullptr);
  }
  return RegOpenKeyExW(root, path.c_str(), 0, sam, &h_);
}

void RegKey::Close() {
  if (h_) {
    RegCloseKey(h_);
    h_ = nullptr;
  }
}

std::u16string RegKey::Sz(const char16_t *name, const std::u16string &def) const {
  DWORD type = 0, size = 0;
  if (!h_ || RegQueryValueExW(h_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return def;
  }
  std::u16string s(size / sizeof(WCHAR) + 1, u'\0');
  DWORD got = static_cast<DWORD>(s.size() * sizeof(WCHAR));
  if (RegQueryValueExW(h_, name, nullptr, &type, reinterpret_cast<BYTE *>(s.data()), &got) != ERROR_SUCCESS) {
    return def;
  }
  s.resize(got / sizeof(WCHAR));
  while (!s.empty() && s.back() == u'\0') {
    s.pop_back();
  }
  return s;
}

DWORD RegKey::Dword(const char16_t *name, DWORD def) const {
  DWORD type = 0, v = 0, size = sizeof v;
  if (!h_ || RegQueryValueExW(h_, name, nullptr, &type, reinterpret_cast<BYTE *>(&v), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof v) {
    return def;
  }
  return v;
}

std::vector<BYTE> RegKey::Binary(const char16_t *name) const {
  DWORD type = 0, size = 0;
  if (!h_ || RegQueryValueExW(h_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return {};
  }
  std::vector<BYTE> v(size);
  if (RegQueryValueExW(h_, name, nullptr, &type, v.data(), &size) != ERROR_SUCCESS) {
    return {};
  }
  v.resize(size);
  return v;
}

std::vector<std::u16string> RegKey::MultiSz(const char16_t *name) const {
  std::vector<BYTE> raw = Binary(name);
  std::u16string all(reinterpret_cast<const char16_t *>(raw.data()), raw.size() / sizeof(WCHAR));
  std::vector<std::u16string> out;
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find(u'\0', at);
    if (end == std::u16string::npos) {
      end = all.size();
    }
    if (end == at) {
      break;
    }
    out.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

LONG RegKey::SetSz(const char16_t *name, const std::u16string &v) const {
  return RegSetValueExW(h_, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(v.c_str()),
                        static_cast<DWORD>((v.size() + 1) * sizeof(WCHAR)));
}

LONG RegKey::SetDword(const char16_t *name, DWORD v) const {
  return RegSetValueExW(h_, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), sizeof v);
}

LONG RegKey::SetBinary(const char16_t *name, const std::vector<BYTE> &v) const {
  return RegSetValueExW(h_, name, 0, REG_BINARY, v.data(), static_cast<DWORD>(v.size()));
}

LONG RegKey::SetMultiSz(const char16_t *name, const std::vector<std::u16string> &v) const {
  std::u16string all;
  for (const std::u16string &s : v) {
    all += s;
    all += u'\0';
  }
  all += u'\0';
  return RegSetValueExW(h_, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(all.data()),
                        static_cast<DWORD>(all.size() * sizeof(WCHAR)));
}

std::vector<std::u16string> RegKey::SubKeys() const {
  std::vector<std::u16string> out;
  for (DWORD i = 0; h_; ++i) {
    WCHAR name[256];
    DWORD cch = 256;
    if (RegEnumKeyExW(h_, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    out.emplace_back(name, cch);
  }
  return out;
}

std::vector<std::u16string> RegKey::ValueNames() const {
  std::vector<std::u16string> out;
  for (DWORD i = 0; h_; ++i) {
    WCHAR name[16384];
    DWORD cch = 16384;
    if (RegEnumValueW(h_, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    out.emplace_back(name, cch);
  }
  return out;
}

bool NameEquals(const std::u16string &a, const std::u16string &b) { return pl::FileNameEquals(a, b); }

}  // namespace spool
