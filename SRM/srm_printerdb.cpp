/*
 * srm_printerdb.cpp - the master database "QVSVJPSRM_DB" with its list of
 * every printer the suite has seen, the printer databases
 * "QVSVJPSRM_DB<n>", the ownership of a printer by the first watcher
 * handle, the kind-1 check, the handle's merged item table with the
 * driver's Status Variables rows, the filling of a new printer database
 * (with the "SRM_" seeds of the printer's driver data) and the rename.
 *
 * The master list is read and written by every process; it is changed
 * only under the database mutex, and read as bytes another process wrote:
 * only the whole records its bytes hold are walked, and text fields are
 * cut at their field's end.
 */
#include "srm_printerdb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "srm_dispatch.h"
#include "srm_open.h"
#include "windows.h"
#include "winspool.h"

namespace {

/* Size of one master record and of the list's header. */
constexpr size_t kRecordBytes = sizeof(PrinterDatabaseRecord);
constexpr size_t kListHeader = 8;
/* A seed of this many bytes or more (with a counted item's length word)
 * is not used. */
constexpr DWORD kSeedLimit = 1024;
/* How often an open of a database that is still being initialised is
 * tried again after its event. */
constexpr int kInitializedTries = 3;

/* The list value of entries: {4 + 1340 n, n, records}. */
std::vector<BYTE> ListValue(const std::vector<srm::PrinterEntry> &entries) {
  std::vector<BYTE> v(kListHeader + kRecordBytes * entries.size(), 0);
  pl_put32(v.data(), static_cast<DWORD>(v.size() - 4));
  pl_put32(v.data() + 4, static_cast<DWORD>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    BYTE *r = v.data() + kListHeader + i * kRecordBytes;
    SrmDbRecordSetIndex(r, entries[i].index);
    SrmDbRecordSetOwner(r, entries[i].owner);
    srm::PutAnsiField(r + offsetof(PrinterDatabaseRecord, printerName), SRM_PRINTER_NAME_BYTES, entries[i].printer);
    srm::PutAnsiField(r + offsetof(PrinterDatabaseRecord, databaseName), SRM_DATABASE_NAME_BYTES, entries[i].database);
    srm::PutAnsiField(r + offsetof(PrinterDatabaseRecord, driverName), SRM_DRIVER_NAME_BYTES, entries[i].driver);
  }
  return v;
}

LONG WriteList(ULONG_PTR session, const std::vector<srm::PrinterEntry> &entries) {
  const std::vector<BYTE> v = ListValue(entries);
  return srm::DbWriteItem(session, srm::kPrinterDatabaseItem, v.data(), static_cast<LONG>(v.size()));
}


/* The database name of printer index n. */
std::string DatabaseName(DWORD n) { return std::string(srm::kMasterDatabase) + std::to_string(n); }

/* Opens database name, waiting (bounded) while the server initialises
 * it.  0 with *session, or the last failure. */
LONG OpenInitialized(const char *name, ULONG_PTR *session) {
  LONG rc = srm::DbOpenDatabase(name, session);
  for (int i = 0; rc == SDB_NOT_INITIALIZED && i < kInitializedTries; ++i) {
    if (!srm::WaitDatabaseInitialized(name)) {
      break;
    }
    rc = srm::DbOpenDatabase(name, session);
  }
  return rc;
}

/* Copies a master record into the handle. */
void TakeRecord(SrmManager *h, const srm::PrinterEntry &e) {
  srm::PutAnsiField(reinterpret_cast<BYTE *>(h->printer), sizeof h->printer, e.printer);
  srm::PutAnsiField(reinterpret_cast<BYTE *>(h->database), sizeof h->database, e.database);
  h->printerIndex = e.index;
  h->ownerPid = e.owner;
  if (!e.driver.empty()) {
    h->driver = e.driver;
  }
}

/* True when the row's kind byte is exactly one of the six plain kinds. */
bool PlainKind(DWORD flags) {
  switch (flags & 0xFF) {
    case SRM_ITEM_BYTE:
    case SRM_ITEM_WORD:
    case SRM_ITEM_DWORD:
    case SRM_ITEM_STRING:
    case SRM_ITEM_COUNTED:
    case SRM_ITEM_FIXED:
      return true;
    default:
      return false;
  }
}

/* The row's "SRM_" seed in the printer's driver data (key open in k), as
 * the item's initial value: counted rows get the length word in front;
 * other rows take it into a zero-filled value of the row's size, cut or
 * padded (a string stays terminated).  False when there is no usable seed. */
bool SeedValue(HKEY k, const srm::ItemRow &row, std::vector<BYTE> *out) {
  if (!k) {
    return false;
  }
  const std::string name = std::string(srm::kSeedPrefix) + row.name;
  DWORD type = 0, n = 0;
  if (RegQueryValueExA(k, name.c_str(), nullptr, &type, nullptr, &n) != ERROR_SUCCESS) {
    return false;
  }
  const bool counted = srm::RowKind(row) == SRM_ITEM_COUNTED;
  if (n + (counted ? 4u : 0u) >= kSeedLimit) {
    return false;
  }
  std::vector<BYTE> seed(n);
  if (RegQueryValueExA(k, name.c_str(), nullptr, &type, seed.data(), &n) != ERROR_SUCCESS) {
    return false;
  }
  seed.resize(n);
  if (counted) {
    out->assign(4, 0);
    pl_put32(out->data(), n);
    out->insert(out->end(), seed.begin(), seed.end());
    return true;
  }
  if (row.size == 0) {
    return false;
  }
  out->assign(row.size, 0);
  std::memcpy(out->data(), seed.data(), std::min<size_t>(seed.size(), row.size));
  if (srm::RowKind(row) == SRM_ITEM_STRING) {
    (*out)[row.size - 1] = 0;
  }
  return true;
}

/* Creates the items of a new printer database from h's merged table. */
void FillDatabase(SrmManager *h) {
  HKEY seeds = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, srm::PrinterKeyPath(h->printer, true).c_str(), 0, KEY_READ, &seeds) !=
      ERROR_SUCCESS) {
    seeds = nullptr;
  }
  for (const srm::ItemRow *row : h->rows) {
    if (PlainKind(row->flags)) {
      std::vector<BYTE> init;
      if (!((row->flags & SRM_ITEM_MIRRORED) && SeedValue(seeds, *row, &init))) {
        init = srm::RowInitialValue(*row);
      }
      /* Counted values carry their size in their length word. */
      DWORD size = srm::RowKind(*row) == SRM_ITEM_COUNTED ? static_cast<DWORD>(init.size()) : row->size;
      if (size == 0) {
        size = 8;
      }
      init.resize(std::max<size_t>(init.size(), size), 0);
      srm::DbCreateItem(h->session, row->name, srm::ServerType(row->flags), static_cast<LONG>(size), 0, init.data());
    }
  }
  if (seeds) {
    RegCloseKey(seeds);
  }
  /* Composites after every plain item: the server binds their members
   * when the member list is written. */
  for (const srm::ItemRow *row : h->rows) {
    if ((row->flags & 0xFF) == SRM_ITEM_COMPOSITE) {
      srm::DbCreateItem(h->session, row->name, SDB_TYPE_COMPOSITE, static_cast<LONG>(row->size), 0, nullptr);
      const std::string members = row->initial ? srm::FieldText(row->initial, row->initialLen) : std::string();
      srm::DbWriteItemString(h->session, row->name, members.c_str());
    }
  }
  for (const srm::ExtraItem &x : srm::ExtraItems()) {
    std::vector<BYTE> init(std::max<DWORD>(x.size, 8), 0);
    if (x.type == SDB_TYPE_COUNTED) {
      pl_put32(init.data(), 4);
    }
    srm::DbCreateItem(h->session, x.name, x.type, static_cast<LONG>(x.size), 0, init.data());
  }
  srm::DbSetInitialized(h->session);
  BYTE name[SRM_PRINTER_NAME_BYTES];
  srm::PutAnsiField(name, sizeof name, h->printer);
  srm::DbWriteItem(h->session, "PrinterName", name, sizeof name);
}

/* What the printer's key under kPrintersKey says of its driver. */
enum class DriverValue {
  kNoKey,   /* the printer has no key there           */
  kMissing, /* the key holds no "Printer Driver" text */
  kFound,   /* *driver holds it (cut at its field)     */
};
DriverValue ReadDriverValue(const char *printer, std::string *driver) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, srm::PrinterKeyPath(printer, false).c_str(), 0, KEY_READ, &k) !=
      ERROR_SUCCESS) {
    return DriverValue::kNoKey;
  }
  char buf[SRM_DRIVER_NAME_BYTES] = {};
  DWORD type = 0, n = sizeof buf - 1;
  const LONG rc = RegQueryValueExA(k, srm::kPrinterDriverValue, nullptr, &type, reinterpret_cast<BYTE *>(buf), &n);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS || type != REG_SZ) {
    return DriverValue::kMissing;
  }
  *driver = srm::FieldText(buf, n);
  return DriverValue::kFound;
}

/* The registry rows of driver's Status Variables (missing key: none). */
void ReadRegistryRows(const std::string &driver, std::vector<std::unique_ptr<srm::RegistryRow>> *out) {
  HKEY k = nullptr;
  const std::string key = std::string(srm::kDriversKey) + "\\" + driver + "\\" + srm::kStatusVariables;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) {
    return;
  }
  DWORD maxName = 0, maxData = 0;
  RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName, &maxData, nullptr,
                   nullptr);
  std::vector<char> name(maxName + 2);
  std::vector<BYTE> data(maxData + 1);
  for (DWORD i = 0;; ++i) {
    DWORD nameLen = static_cast<DWORD>(name.size()), dataLen = static_cast<DWORD>(data.size()), type = 0;
    LONG rc = RegEnumValueA(k, i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
    if (rc == ERROR_NO_MORE_ITEMS) {
      break;
    }
    if (rc != ERROR_SUCCESS || type != REG_BINARY) {
      continue;
    }
    auto row = std::make_unique<srm::RegistryRow>();
    if (srm::ImportRow(std::string(name.data(), nameLen), data.data(), dataLen, row.get())) {
      out->push_back(std::move(row));
    }
  }
  RegCloseKey(k);
}

}  // namespace

namespace srm {

std::vector<PrinterEntry> ParsePrinterList(const std::vector<BYTE> &value) {
  std::vector<PrinterEntry> out;
  if (value.size() < kListHeader) {
    return out;
  }
  const size_t byLength = std::min<size_t>(value.size(), 4ull + pl_get32(value.data()));
  const size_t whole = byLength < kListHeader ? 0 : (byLength - kListHeader) / kRecordBytes;
  const size_t n = std::min<size_t>(pl_get32(value.data() + 4), whole);
  for (size_t i = 0; i < n; ++i) {
    const BYTE *r = value.data() + kListHeader + i * kRecordBytes;
    out.push_back({SrmDbRecordIndex(r), SrmDbRecordOwner(r),
                   srm::FieldText(r + offsetof(PrinterDatabaseRecord, printerName), SRM_PRINTER_NAME_BYTES),
                   srm::FieldText(r + offsetof(PrinterDatabaseRecord, databaseName), SRM_DATABASE_NAME_BYTES),
                   srm::FieldText(r + offsetof(PrinterDatabaseRecord, driverName), SRM_DRIVER_NAME_BYTES)});
  }
  return out;
}

bool DriverNameOf(const char *printer, std::string *driver) {
  switch (ReadDriverValue(printer, driver)) {
    case DriverValue::kFound:
      return !driver->empty();
    case DriverValue::kMissing:
      return false;
    case DriverValue::kNoKey:
      break; /* the spooler knows it */
  }
  HANDLE p = nullptr;
  std::string name = printer;
  if (!OpenPrinterA(name.data(), &p, nullptr)) {
    return false;
  }
  DWORD need = 0;
  GetPrinterA(p, 2, nullptr, 0, &need);
  std::vector<BYTE> buf(need);
  bool ok = need && GetPrinterA(p, 2, buf.data(), need, &need);
  ClosePrinter(p);
  const PRINTER_INFO_2A *info = reinterpret_cast<const PRINTER_INFO_2A *>(buf.data());
  if (!ok || !info->pDriverName || !*info->pDriverName) {
    return false;
  }
  *driver = CutAnsi(info->pDriverName, SIZE_MAX, SRM_DRIVER_NAME_BYTES);
  return true;
}

bool KindOneAllowed(const char *printer) {
  std::string driver;
  switch (ReadDriverValue(printer, &driver)) {
    case DriverValue::kNoKey:
      return true;
    case DriverValue::kMissing:
      return false;
    case DriverValue::kFound:
      break;
  }
  HKEY drivers = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDriversKey, 0, KEY_READ, &drivers) != ERROR_SUCCESS) {
    return false;
  }
  DWORD subkeys = 0;
  if (RegQueryInfoKeyA(drivers, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS ||
      subkeys == 0) {
    RegCloseKey(drivers);
    return true;
  }
  bool allowed = false;
  for (DWORD i = 0; !allowed; ++i) {
    char sub[SRM_ITEM_NAME_CHARS + 1] = {};
    DWORD len = sizeof sub;
    const LONG rc = RegEnumKeyExA(drivers, i, sub, &len, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) {
      break;
    }
    if (rc != ERROR_SUCCESS || lstrcmpiA(sub, driver.c_str()) != 0) {
      continue; /* longer names than the field holds are not the suite's */
    }
    HKEY vars = nullptr;
    if (RegOpenKeyExA(drivers, (std::string(sub) + "\\" + kStatusVariables).c_str(), 0, KEY_READ, &vars) ==
        ERROR_SUCCESS) {
      RegCloseKey(vars);
      allowed = true;
    }
  }
  RegCloseKey(drivers);
  return allowed;
}

LONG RegisterPrinter(SrmManager *h) {
  const DWORD pid = GetCurrentProcessId();
  const DWORD newOwner = h->kind == SRM_KIND_WATCHER ? pid : 0;
  std::string driver;
  DriverNameOf(h->printer, &driver);
  h->driver = driver;
  ULONG_PTR s = 0;
  LONG rc = DbCreateDatabase(kMasterDatabase, &s);
  if (rc == SDB_OK) {
    if (!s) {
      return SRM_E_UNUSABLE;
    }
    h->master = s;
    const PrinterEntry first{1, newOwner, h->printer, DatabaseName(1), driver};
    BYTE empty[8];
    pl_put32(empty, 4);
    pl_put32(empty + 4, 0);
    DbCreateItem(s, kPrinterDatabaseItem, SDB_TYPE_COUNTED, sizeof empty, 0, empty);
    rc = WriteList(s, {first});
    DbSetInitialized(s);
    if (rc != SDB_OK) {
      return rc;
    }
    TakeRecord(h, first);
  } else if (rc == SDB_DATABASE_EXISTS) {
    rc = OpenInitialized(kMasterDatabase, &s);
    if (rc != SDB_OK) {
      return rc;
    }
    h->master = s;
    std::vector<BYTE> value;
    rc = DbReadWhole(s, kPrinterDatabaseItem, &value);
    if (rc != SDB_OK) {
      return rc;
    }
    if (value.size() < kRecordBytes) {
      return SRM_E_UNUSABLE;
    }
    std::vector<PrinterEntry> list = ParsePrinterList(value);
    DWORD highest = 0;
    PrinterEntry *mine = nullptr;
    for (PrinterEntry &e : list) {
      highest = std::max(highest, e.index);
      if (!mine && e.printer == h->printer) {
        mine = &e;
      }
    }
    if (mine) {
      /* An owner that died keeps its record: the next watcher takes over. */
      const bool ownerGone = mine->owner != 0 && mine->owner != pid && !OwnerAlive(mine->database.c_str());
      if (newOwner && (mine->owner == 0 || ownerGone)) {
        mine->owner = newOwner;
        rc = WriteList(s, list);
        if (rc != SDB_OK) {
          return rc;
        }
      }
      TakeRecord(h, *mine);
    } else {
      if (NeedsWatcher(h->kind) && !IsEarlyProgram()) {
        return SRM_E_UNUSABLE;
      }
      list.push_back({highest + 1, newOwner, h->printer, DatabaseName(highest + 1), driver});
      rc = WriteList(s, list);
      if (rc != SDB_OK) {
        return rc;
      }
      TakeRecord(h, list.back());
    }
  } else {
    return rc;
  }
  if (h->ownerPid) {
    AddSharedBits(KindBit(SRM_KIND_WATCHER));
  }
  /* The first watcher handle of the process is the owner; later ones of
   * the same printer are not (one dispatcher per printer). */
  if (h->kind == SRM_KIND_WATCHER && h->ownerPid == pid && !OwnerHandleOpen(h->database)) {
    h->flags |= kHandleOwner;
  }
  return SRM_OK;
}

bool ImportRow(const std::string &name, const BYTE *data, DWORD len, RegistryRow *out) {
  if (len < 12 || name.empty() || name.size() > SRM_ITEM_NAME_CHARS) {
    return false;
  }
  const DWORD size = pl_get32(data), flags = pl_get32(data + 4);
  const bool queue = (flags & SRM_ITEM_QUEUE) != 0;
  if (queue ? len != 12 : len != 8ull + size) {
    return false;
  }
  out->name = name;
  out->initial.clear();
  if (queue) {
    out->initial.assign(8, 0);
    pl_put32(out->initial.data(), 4);
  } else {
    if (flags & SRM_ITEM_COUNTED) {
      out->initial.assign(4, 0);
      pl_put32(out->initial.data(), size);
    }
    out->initial.insert(out->initial.end(), data + 8, data + 8 + size);
  }
  out->row = ItemRow{};
  out->row.flags = flags | SRM_ITEM_FROM_REGISTRY;
  out->row.size = size;
  out->row.initial = out->initial.data();
  out->row.initialLen = static_cast<DWORD>(out->initial.size());
  out->row.name = out->name.c_str();
  return true;
}

LONG BuildItemTable(SrmManager *h) {
  if (h->driver.empty()) {
    return SRM_E_MEMORY;
  }
  h->registryRows.clear();
  ReadRegistryRows(h->driver, &h->registryRows);
  std::sort(h->registryRows.begin(), h->registryRows.end(), [](const auto &a, const auto &b) {
    return CompareItemNames(a->row.name, b->row.name) < 0;
  });
  const std::span<const ItemRow> builtin = BuiltinRows();
  h->rows.clear();
  h->rows.reserve(builtin.size() + h->registryRows.size());
  size_t b = 0, r = 0;
  while (b < builtin.size() || r < h->registryRows.size()) {
    if (r == h->registryRows.size()) {
      h->rows.push_back(&builtin[b++]);
      continue;
    }
    ItemRow &reg = h->registryRows[r]->row;
    const int c = b < builtin.size() ? CompareItemNames(builtin[b].name, reg.name) : 1;
    if (c < 0) {
      h->rows.push_back(&builtin[b++]);
    } else {
      if (c == 0) {
        reg.period = builtin[b++].period; /* replaces the built-in row */
      }
      h->rows.push_back(&reg);
      ++r;
    }
  }
  /* A composite registry row is as large as its members together. */
  for (auto &reg : h->registryRows) {
    if ((reg->row.flags & 0xFF) != SRM_ITEM_COMPOSITE) {
      continue;
    }
    const std::string members = srm::FieldText(reg->row.initial, reg->row.initialLen);
    DWORD size = 0;
    for (size_t at = 0; at < members.size();) {
      size_t end = members.find(';', at);
      if (end == std::string::npos) {
        end = members.size();
      }
      const ItemRow *m = FindRowIn(h->rows, members.substr(at, end - at).c_str());
      size += m ? m->size : 0;
      at = end + 1;
    }
    reg->row.size = size;
  }
  return SRM_OK;
}

LONG OpenPrinterDatabase(SrmManager *h) {
  ULONG_PTR s = 0;
  LONG rc = DbCreateDatabase(h->database, &s);
  if (rc == SDB_OK && s) {
    h->session = s;
    h->flags |= kHandleCreatedDatabase;
    FillDatabase(h);
    return SRM_OK;
  }
  if (rc == SDB_DATABASE_EXISTS && OpenInitialized(h->database, &s) == SDB_OK) {
    h->session = s;
    return SRM_OK;
  }
  return SRM_E_UNUSABLE;
}

void GiveUpOwnershipLocked(SrmManager *h) {
  if (!(h->flags & kHandleOwner) || !h->master) {
    return;
  }
  std::vector<BYTE> value;
  if (DbReadWhole(h->master, kPrinterDatabaseItem, &value) != SDB_OK) {
    return;
  }
  std::vector<PrinterEntry> list = ParsePrinterList(value);
  for (PrinterEntry &e : list) {
    if (e.printer == h->printer && e.owner == h->ownerPid) {
      e.owner = 0;
      h->ownerPid = 0;
      h->flags &= ~kHandleOwner;
      WriteList(h->master, list);
      return;
    }
  }
}

void GiveUpOwnership(SrmManager *h) {
  if (!(h->flags & kHandleOwner) || LockDb(h->dbMutex) != SRM_OK) {
    return;
  }
  GiveUpOwnershipLocked(h);
  UnlockDb(h->dbMutex);
}

/*
 * RenamePrinter - the setter of PrinterName: renames h's printer in the
 * master list (under the database mutex, since other processes append to
 * that list), in the handle and in the item.  Answers 0 (also when the
 * name does not change), -50 when no record carries the current name,
 * -38 when the mutex does not come in time, or the failing write's code.
 */
LONG RenamePrinter(SrmManager *h, const char *newName) {
  if (!newName) {
    return SRM_E_NO_SOURCE;
  }
  const std::string name = CutAnsi(newName, SIZE_MAX, SRM_PRINTER_NAME_BYTES);
  std::vector<BYTE> current;
  LONG rc = DbReadWhole(h->session, "PrinterName", &current);
  if (rc != SDB_OK) {
    return rc;
  }
  const std::string old = srm::FieldText(current.data(), current.size());
  if (old == name) {
    return SRM_OK;
  }
  rc = LockDb(h->dbMutex);
  if (rc != SRM_OK) {
    return rc;
  }
  std::vector<BYTE> value;
  rc = DbReadWhole(h->master, kPrinterDatabaseItem, &value);
  std::vector<PrinterEntry> list = rc == SDB_OK ? ParsePrinterList(value) : std::vector<PrinterEntry>{};
  auto it = std::find_if(list.begin(), list.end(), [&](const PrinterEntry &e) { return e.printer == old; });
  if (rc == SDB_OK && it == list.end()) {
    rc = SRM_E_NOT_FOUND;
  }
  if (rc == SDB_OK) {
    it->printer = name;
    rc = WriteList(h->master, list);
  }
  UnlockDb(h->dbMutex);
  if (rc != SDB_OK) {
    return rc;
  }
  srm::PutAnsiField(reinterpret_cast<BYTE *>(h->printer), sizeof h->printer, name);
  BYTE item[SRM_PRINTER_NAME_BYTES];
  srm::PutAnsiField(item, sizeof item, name);
  return DbWriteItem(h->session, "PrinterName", item, sizeof item);
}

}  // namespace srm
