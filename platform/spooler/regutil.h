/*
 * regutil.h - the spooler's typed reads and writes of registry values, and
 * the key paths of its state (the Windows layout, which installers and
 * tools read and edit directly).
 */
#ifndef SPOOL_REGUTIL_H
#define SPOOL_REGUTIL_H

#include <string>
#include <vector>

#include "advapi32.h"

namespace spool {

/* HKLM paths of the spooler's state. */
inline constexpr const char16_t *kPrintKey = u"SYSTEM\\CurrentControlSet\\Control\\Print";
inline constexpr const char16_t *kPrintersKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
inline constexpr const char16_t *kEnvironmentsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments";
inline constexpr const char16_t *kMonitorsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
inline constexpr const char16_t *kFormsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Forms";
inline constexpr const char16_t *kPortsKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
/* HKCU path of the per-user DEVMODEs (one binary value per printer). */
inline constexpr const char16_t *kUserDevModesKey = u"Printers\\DevModePerUser";

/* An open key, closed with the object. */
class RegKey {
 public:
  RegKey() = default;
  RegKey(const RegKey &) = delete;
  RegKey &operator=(const RegKey &) = delete;
  ~RegKey() { Close(); }
  /* Opens (create false) or creates root\path; answers the registry's code. */
  LONG Open(HKEY root, const std::u16string &path, bool create, REGSAM sam = KEY_READ | KEY_WRITE);
  void Close();
  HKEY get() const { return h_; }

  std::u16string Sz(const char16_t *name, const std::u16string &def = u"") const;
  DWORD Dword(const char16_t *name, DWORD def = 0) const;
  std::vector<BYTE> Binary(const char16_t *name) const;
  std::vector<std::u16string> MultiSz(const char16_t *name) const;
  LONG SetSz(const char16_t *name, const std::u16string &v) const;
  LONG SetDword(const char16_t *name, DWORD v) const;
  LONG SetBinary(const char16_t *name, const std::vector<BYTE> &v) const;
  LONG SetMultiSz(const char16_t *name, const std::vector<std::u16string> &v) const;
  /* Names of the subkeys, or of the values. */
  std::vector<std::u16string> SubKeys() const;
  std::vector<std::u16string> ValueNames() const;

 private:
  HKEY h_ = nullptr; /* the open key, or NULL */
};

/* Case-insensitive equality of two names. */
bool NameEquals(const std::u16string &a, const std::u16string &b);

}  // namespace spool

#endif /* SPOOL_REGUTIL_H */
