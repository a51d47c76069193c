/*
 * printer_cache.cpp - the per-process cache of prepared printers
 * (printer_cache.h): one entry per printer, found by the spooler's change
 * identifier (a number no other printer has), used again when its other
 * sources still read as they did before it was prepared.
 */
#include "printer_cache.h"

#include <string.h>

#include <algorithm>
#include <string>

#include "advapi32.h"
#include "ddd_query.h"
#include "devq.h"
#include "kernel32.h"
#include "paper_table.h"
#include "printer_level.h"
#include "printerdata.h"
#include "settings_blocks.h"
#include "userkey.h"
#include "winspool.h"

namespace pdrv {

namespace {

constexpr WCHAR kChangeIdValue[] = u"ChangeID";          /* the spooler's change identifier */
constexpr WCHAR kUserRecordValue[] = u"UserSettingInfo"; /* the per-user settings record    */
constexpr WORD kUserRootHeaderEntry = 33;                /* the model's per-user root       */
constexpr WCHAR kPrintersKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";

bool SameTime(const FILETIME &a, const FILETIME &b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

/* A file (or a folder) as a source, held open without access rights and
 * sharing everything, so that it stands in nobody's way: its size and
 * last-write time.  A file written in place shows through the handle; one
 * replaced by a rename shows in its folder's last-write time, which is a
 * source too. */
struct FileSource {
  std::u16string path;                   /* Windows path                 */
  HANDLE handle = INVALID_HANDLE_VALUE;  /* held open                    */
  ULONGLONG size = 0;                    /* bytes (0 for a folder)       */
  FILETIME written{};                    /* last write                   */
  FileSource() = default;
  FileSource(const FileSource &) = delete;
  FileSource &operator=(const FileSource &) = delete;
  ~FileSource() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  /* What the handle reads now; false when it cannot be read. */
  bool Read(ULONGLONG *bytes, FILETIME *t) const {
    LARGE_INTEGER n{};
    if (!GetFileTime(handle, nullptr, nullptr, t) || !GetFileSizeEx(handle, &n)) return false;
    *bytes = ULONGLONG(n.QuadPart);
    return true;
  }
  /* Opens and records the file; false when it cannot be. */
  bool Record(const std::u16string &p) {
    path = p;
    handle = CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return handle != INVALID_HANDLE_VALUE && Read(&size, &written);
  }
  bool StillHolds() const {
    ULONGLONG n = 0;
    FILETIME t{};
    return Read(&n, &t) && n == size && SameTime(t, written);
  }
};

/* The folder of a Windows path ("" when it has none). */
std::u16string FolderOf(const std::u16string &path) {
  const size_t cut = path.find_last_of(u'\\');
  return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
}

/* The value of an open key (false when it cannot be read; *present false
 * when the key holds no such value). */
bool ReadValue(HKEY key, const WCHAR *name, std::vector<BYTE> *out, bool *present) {
  DWORD type = 0, size = 0;
  LONG e = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
  if (e == ERROR_FILE_NOT_FOUND) {
    *present = false;
    out->clear();
    return true;
  }
  if (e != ERROR_SUCCESS) return false;
  out->assign(size, 0);
  e = RegQueryValueExW(key, name, nullptr, &type, out->data(), &size);
  out->resize(size);
  *present = true;
  return e == ERROR_SUCCESS;
}

/* A registry key as a source.  A key that exists is held open and stands
 * by its last-write time (data) or by the bytes of one value (the user's
 * record); a key that did not exist must still not exist. */
struct KeySource {
  HKEY root = nullptr;             /* HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER */
  std::u16string path;             /* the key                                 */
  const WCHAR *value = nullptr;    /* the value that stands for it, or null   */
  HKEY key = nullptr;              /* the key, held open, or null: absent     */
  FILETIME written{};              /* its last write (no value)               */
  bool present = false;            /* the value was there                     */
  std::vector<BYTE> bytes;         /* its bytes                               */
  ~KeySource() {
    if (key) RegCloseKey(key);
  }
  /* What the key holds now into *now (same root, path, value); false when
   * it cannot be read. */
  bool Read(HKEY open, FILETIME *t, bool *has, std::vector<BYTE> *b) const {
    if (value) return ReadValue(open, value, b, has);
    return RegQueryInfoKeyW(open, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, t) == ERROR_SUCCESS;
  }
  /* Records the key as it is now; false when it cannot be read. */
  bool Record(HKEY r, const std::u16string &p, const WCHAR *v) {
    root = r;
    path = p;
    value = v;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      key = nullptr;
      return true;
    }
    return Read(key, &written, &present, &bytes);
  }
  bool StillHolds() const {
    if (!key) {
      HKEY k = nullptr;
      if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
        RegCloseKey(k);
        return false;
      }
      return true;
    }
    FILETIME t{};
    bool has = false;
    std::vector<BYTE> b;
    return Read(key, &t, &has, &b) && (value ? has == present && b == bytes : SameTime(t, written));
  }
};

/* What a kept preparation was made from. */
struct Sources {
  DWORD changeId = 0;                               /* the printer's change identifier   */
  std::vector<std::unique_ptr<FileSource>> files;   /* description pair, model
                                                       configuration, their folders       */
  KeySource data;               /* the printer's PrinterDriverData key     */
  KeySource user;               /* the per-user key and its record (none
                                   while the printer has no id)           */

  /* True when every source reads as it was recorded. */
  bool StillHold() const {
    for (const auto &f : files)
      if (!f->StillHolds()) return false;
    return data.StillHolds() && (user.path.empty() || user.StillHolds());
  }
  /* Records the file at `path` and its folder (each once); false when one
   * cannot be. */
  bool AddFile(const std::u16string &path) {
    for (const std::u16string &p : {path, FolderOf(path)}) {
      if (p.empty() || std::any_of(files.begin(), files.end(), [&](const auto &f) { return f->path == p; })) continue;
      auto f = std::make_unique<FileSource>();
      if (!f->Record(p)) return false;
      files.push_back(std::move(f));
    }
    return true;
  }
};

/* One kept printer. */
struct Entry {
  std::shared_ptr<PreparedPrinter> state; /* what was made    */
  std::shared_ptr<Sources> sources;       /* what from        */
};

std::mutex g_lock;          /* guards g_entries                   */
std::vector<Entry> g_entries; /* most recently used first          */

/* The printer's change identifier; false when the spooler has none. */
bool ChangeIdOf(HANDLE printer, DWORD *id) {
  DWORD type = 0, need = 0;
  return GetPrinterDataW(printer, const_cast<LPWSTR>(kChangeIdValue), &type, reinterpret_cast<BYTE *>(id),
                         sizeof *id, &need) == ERROR_SUCCESS &&
         type == REG_DWORD && need == sizeof *id;
}

/* The sources a preparation will read that are known before it starts:
 * the description file (the driver's data file) and the printer's data
 * key.  False when the preparation is not to be kept. */
bool SourcesBefore(HANDLE printer, Sources *src) {
  auto *driver = reinterpret_cast<DRIVER_INFO_2W *>(util_GetPrinterDriverInfo(printer, 2));
  WCHAR name[MAX_PATH] = {};
  bool ok = driver && driver->pDataFile && store_GetPrinterName(printer, name, MAX_PATH) &&
            src->AddFile(driver->pDataFile);
  if (ok) {
    ok = src->data.Record(HKEY_LOCAL_MACHINE, std::u16string(kPrintersKey) + name + u"\\PrinterDriverData", nullptr);
  }
  GlobalFree(driver);
  return ok;
}

/* The sources known once the context is open: the chained file, the model
 * configuration file, the per-user record.  False when not to be kept. */
bool SourcesOfContext(HANDLE printer, DriverContext *c, Sources *src) {
  WCHAR *chained = nullptr;
  bool files = true;
  if (ddd_GetChainedName(&c->primary, &chained) == kDddOk && chained)
    files = src->AddFile(src->files.front()->path.substr(0, src->files.front()->path.find_last_of(u'\\') + 1) +
                         chained);
  ddd_MemFree(chained);
  if (WCHAR *config = dctx_GetModelConfigPath(c)) {
    /* A model may have no configuration file; one that comes changes its
     * folder, which is a source already. */
    if (files && GetFileAttributesW(config) != INVALID_FILE_ATTRIBUTES) files = src->AddFile(config);
    GlobalFree(config);
  }
  if (!files) return false;
  WCHAR *root = nullptr;
  BYTE id[kPrinterIdSize] = {};
  WCHAR path[kUserKeyUnits] = {};
  bool ok = true;
  if (ddd_ReadHeaderString(&c->primary, kUserRootHeaderEntry, 0, &root) == kDddOk && root &&
      store_GetPrinterId(printer, id)) {
    /* (A printer without an id has no per-user key: the id, a printer
     * value, comes with a new change identifier.) */
    ok = store_BuildUserKeyPath(root, id, nullptr, path) && src->user.Record(HKEY_CURRENT_USER, path, kUserRecordValue);
  }
  ddd_MemFree(root);
  return ok;
}

/* Prepares the printer; with `src`, records its sources first and answers
 * in *keep whether the result may be kept. */
std::shared_ptr<PreparedPrinter> Prepare(HANDLE printer, Sources *src, bool *keep) {
  auto p = std::make_shared<PreparedPrinter>();
  bool cacheable = src && SourcesBefore(printer, src);
  p->context = dctx_Open(printer);
  if (!p->context) return p;
  p->context->prepared = p.get();
  cacheable = cacheable && SourcesOfContext(printer, p->context, src);
  if (fdb_EnumSystemForms(printer, &p->forms.list, &p->forms.bytes, &p->forms.count) == kFormOk) {
    p->context->forms = &p->forms;
  }
  p->settings.assign(kSettingsBlockSize, 0);
  p->printerData.assign(kPrinterDataBlockSize, 0);
  /* The printer's settings: its own DEVMODE in the current layout (or the
   * defaults where it has none), with the enforced Special1 values, and
   * its PrinterDataBlock as the printer-level settings load it. */
  INT32 size = INT32(kSettingsBlockSize);
  BOOL ok = FALSE;
  PRINTER_INFO_2W *info =
      devq_GetPrinterDefaults(printer, p->context, reinterpret_cast<DEVMODEW *>(p->settings.data()), &size, &ok);
  p->loaded = info && ok && pset_LoadPrinterData(printer, p->printerData.data(), p->context);
  GlobalFree(info);
  if (p->loaded) p->papers = fdb_Load(printer, p->context, p->printerData.data());
  /* A file written while it was being read leaves its stamp behind. */
  if (cacheable)
    for (const auto &f : src->files) cacheable = cacheable && f->StillHolds();
  *keep = cacheable && p->loaded;
  return p;
}

}  // namespace

PreparedPrinter::~PreparedPrinter() {
  if (context) {
    fdb_Free(context);
    context->forms = nullptr;
    context->prepared = nullptr;
    dctx_Close(context);
  }
  if (forms.list) GlobalFree(forms.list);
}

std::shared_ptr<PreparedPrinter> pcache_Acquire(HANDLE printer) {
  bool keep = false;
  DWORD id = 0;
  if (!printer || !ChangeIdOf(printer, &id)) return Prepare(printer, nullptr, &keep);
  Entry found;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = std::find_if(g_entries.begin(), g_entries.end(), [&](const Entry &e) { return e.sources->changeId == id; });
    if (it != g_entries.end()) {
      found = *it;
      g_entries.erase(it);
    }
  }
  if (found.state && found.sources->StillHold()) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_entries.insert(g_entries.begin(), found);
    return found.state;
  }
  auto src = std::make_shared<Sources>();
  src->changeId = id;
  std::shared_ptr<PreparedPrinter> p = Prepare(printer, src.get(), &keep);
  if (keep) {
    std::lock_guard<std::mutex> lock(g_lock);
    /* Another thread may have prepared the same printer meanwhile. */
    g_entries.erase(std::remove_if(g_entries.begin(), g_entries.end(),
                                   [&](const Entry &e) { return e.sources->changeId == id; }),
                    g_entries.end());
    g_entries.insert(g_entries.begin(), Entry{p, src});
    if (g_entries.size() > kPrinterCacheEntries) g_entries.pop_back();
  }
  return p;
}

void pcache_Flush() {
  std::vector<Entry> gone;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    gone.swap(g_entries);
  }
}

}  // namespace pdrv
