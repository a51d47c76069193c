/*
 * setup_ini.cpp - the set-up ini reader, ReadModelInfo, the name format
 * check (setup_ini.h) and the list manager's LoadModel.
 */
#include "setup_ini.h"

#include <cstring>
#include <vector>

#include "classify.h"
#include "list_manager.h"
#include "wow64.h"

namespace {

/* Copies at most 259 characters of v into a 260-byte field. */
void Put(char (&field)[260], const std::string &v) {
  const size_t n = v.size() < 259 ? v.size() : 259;
  std::memcpy(field, v.data(), n);
  field[n] = 0;
}

/* A value read straight with GetPrivateProfileString into 260 bytes. */
std::string Read260(const char *section, const char *key, const char *path) {
  char buf[260] = {};
  GetPrivateProfileStringA(section, key, "", buf, sizeof buf, path);
  return buf;
}

/* The part of an INF value before its first ","; "" without one. */
std::string InfName(const std::string &value) {
  const size_t comma = value.find(',');
  return comma == std::string::npos ? std::string() : value.substr(0, comma);
}

}  // namespace

BOOL SetupIniReader::Open(const char *path) {
  path_ = path ? path : "";
  bufferSize_ = 0;
  HANDLE f = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return FALSE;
  DWORD high = 0;
  DWORD low = GetFileSize(f, &high);
  bufferSize_ = (low == INVALID_FILE_SIZE || high) ? 0 : low;
  CloseHandle(f);
  return TRUE;
}

BOOL SetupIniReader::GetString(const char *section, const char *key, std::string *out) const {
  out->clear();
  if (bufferSize_ == 0) return FALSE;
  std::vector<char> buf(bufferSize_ + 1, 0);
  DWORD n = GetPrivateProfileStringA(section, key, "error", buf.data(), bufferSize_, path_.c_str());
  if (n == 0 || std::strcmp(buf.data(), "error") == 0) return FALSE;
  out->assign(buf.data(), n);
  return TRUE;
}

void ReadModelInfo(const SetupIniReader &reader, SetupModelInfo *info) {
  std::memset(info, 0, sizeof *info);
  std::string printer, v, pdl;
  reader.GetString("Setting", "Printer", &printer);
  reader.GetString("Setting", printer.c_str(), &v);
  Put(info->ModelSection, v);
  const char *section = info->ModelSection;
  reader.GetString(section, "PDL", &pdl);
  struct Driver {
    const char *token;  /* the PDL token and the key of the driver name */
    char (*field)[260]; /* where it goes                               */
  } drivers[] = {{"KR", &info->KrDriver}, {"PS_COLOR", &info->PsColorDriver}, {"PS_MONO", &info->PsMonoDriver},
                 {"FAX", &info->FaxDriver}};
  for (const Driver &d : drivers) {
    if (pdl.find(d.token) != std::string::npos && reader.GetString(section, d.token, &v)) Put(*d.field, v);
  }
  struct Key {
    const char *key;    /* the model section's key */
    char (*field)[260]; /* where it goes           */
  } keys[] = {{"OID_PRINTER", &info->OidPrinter},   {"PRINTERNAME_NET", &info->NameNet},
              {"PRINTERNAME_ADD", &info->NameAdd},  {"PRINTERNAME_SHARE", &info->NameShare},
              {"PRT_PNPKEY", &info->PrtPnpKey},     {"PRT_NAME", &info->PrtName},
              {"PRT_VID_PID", &info->PrtVidPid},    {"SCN_VID_PID", &info->ScnVidPid},
              {"USB_ID", &info->UsbId},             {"LOCATION_INFO", &info->LocationInfo}};
  for (const Key &k : keys) {
    reader.GetString(section, k.key, &v);
    Put(*k.field, v);
  }
}

bool IsSafeNameFormat(const char *format, const char *letters) {
  if (!format || !letters) return false;
  int conversions = 0;
  for (const char *p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    /* Width and precision of at most three digits: a field is 260 bytes. */
    int digits = 0;
    while (*p >= '0' && *p <= '9' && ++digits <= 3) ++p;
    if (*p == '.') {
      ++p;
      digits = 0;
      while (*p >= '0' && *p <= '9' && ++digits <= 3) ++p;
    }
    if (!*p || !std::strchr(letters, *p)) return false;
    ++conversions;
  }
  return conversions == 1;
}

void CPrinterListManager::LoadModel(const char *path) {
  kr_.clear();
  psColor_.clear();
  psMono_.clear();
  fax_.clear();
  faxInf_.clear();
  psInf_.clear();
  iniPath_ = path ? path : "";
  const char *ini = iniPath_.c_str();
  const std::string printer = Read260("Setting", "Printer", ini);
  modelSection_ = Read260("Setting", printer.c_str(), ini);
  const char *section = modelSection_.c_str();
  const std::string pdl = Read260(section, "PDL", ini);
  if (pdl.find("KR") != std::string::npos) kr_ = Read260(section, "KR", ini);
  if (pdl.find("PS_COLOR") != std::string::npos) psColor_ = Read260(section, "PS_COLOR", ini);
  if (pdl.find("PS_MONO") != std::string::npos) psMono_ = Read260(section, "PS_MONO", ini);
  if (pdl.find("FAX") != std::string::npos) fax_ = Read260(section, "FAX", ini);
  /* The fax INF of this environment. */
  if (osCode_ == 12) {
    faxInf_ = InfName(Read260(section, "FAXx862INF", ini));
  } else if (osCode_ >= 13 && osCode_ <= 19) {
    faxInf_ = InfName(Read260(section, setupcommon::IsWow64() ? "FAXx643INF" : "FAXx863INF", ini));
  }
  psInf_ = InfName(Read260(section, "PS_COLORx862INF", ini));
  /* Windows 2000 up to service pack 2 gets no PostScript printers. */
  if (osCode_ == 13 || osCode_ == 14) {
    OSVERSIONINFOEXA v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&v)) && v.wServicePackMajor <= 2) {
      psColor_.clear();
      psMono_.clear();
    }
  }
  reader_.Open(ini);
  ReadModelInfo(reader_, &model_);
  search_.SetExpectedOid(model_.OidPrinter);
  formatNet_ = IsSafeNameFormat(model_.NameNet, "s") ? model_.NameNet : "";
  formatAdd_ = IsSafeNameFormat(model_.NameAdd, "diu") ? model_.NameAdd : "";
  formatShare_ = IsSafeNameFormat(model_.NameShare, "diu") ? model_.NameShare : "";
}
