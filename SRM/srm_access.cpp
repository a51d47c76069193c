/*
 * srm_access.cpp - the plain item reads and writes of the request manager
 * and the hooks they run: the job view (SendingJobInfo, PrinterQueue,
 * PrintingJobInfo), job control (SetJob, DeleteJobId), the reset of
 * configuration items when the port changes, the wide conversions of the
 * W exports, and the mirroring of items into the printer's driver data.
 *
 * Values travel as the item table says: strings with their terminator,
 * counted items without their length word, fixed items with their row
 * size, composites as their members one after another.  Queue values and
 * records come from other processes: only the records their bytes hold
 * are walked, and text is read within its field.
 */
#include "srm_internal.h"
#include "srm_open.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "winspool.h"

namespace srm {
namespace {

/* Item names the hooks use. */
constexpr const char *kPrinterQueue = "PrinterQueue";
constexpr const char *kSpoolerQueue = "SpoolerQueue";
constexpr const char *kSendingJobInfo = "SendingJobInfo";
constexpr const char *kPrinterNameItem = "PrinterName";
constexpr const char *kPortItem = "Port";
constexpr const char *kPrintingMyJob = "PrintingMyJob";

constexpr DWORD kJobBytes = sizeof(SpoolerQueueEntryA);       /* 292 */
constexpr DWORD kWideJobBytes = sizeof(SpoolerQueueEntryW);   /* 580 */
constexpr DWORD kJobNamesBytes = offsetof(SpoolerQueueEntryA, jobId); /* document and user */
constexpr int kMyJobTries = 4;                                /* reads of a job list  */

/* ANSI text of n bytes (up to a NUL) as wide text. */
std::u16string AnsiToWideText(const char *p, size_t n) {
  n = strnlen(p, n);
  if (n == 0) {
    return {};
  }
  const int w = MultiByteToWideChar(CP_ACP, 0, p, static_cast<int>(n), nullptr, 0);
  std::u16string out(w > 0 ? static_cast<size_t>(w) : 0, u'\0');
  if (w > 0) {
    MultiByteToWideChar(CP_ACP, 0, p, static_cast<int>(n), out.data(), w);
  }
  return out;
}

/* Wide text of n units (up to a NUL) as ANSI text. */
std::string WideToAnsiText(const char16_t *p, size_t n) {
  size_t len = 0;
  while (len < n && p[len]) {
    ++len;
  }
  if (len == 0) {
    return {};
  }
  const int a = WideCharToMultiByte(CP_ACP, 0, p, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  std::string out(a > 0 ? static_cast<size_t>(a) : 0, '\0');
  if (a > 0) {
    WideCharToMultiByte(CP_ACP, 0, p, static_cast<int>(len), out.data(), a, nullptr, nullptr);
  }
  return out;
}

/* Wide units of little-endian bytes (any alignment). */
std::u16string WideUnits(const BYTE *p, size_t units) {
  std::u16string w(units, u'\0');
  for (size_t i = 0; i < units; ++i) {
    w[i] = static_cast<char16_t>(pl_get16(p + 2 * i));
  }
  return w;
}

/* Writes w into a wide field of chars units, cut (never inside a pair)
 * and terminated, zero-filled. */
void PutWideField(BYTE *dst, size_t chars, std::u16string w) {
  if (w.size() > chars - 1) {
    size_t n = chars - 1;
    if (n > 0 && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) {
      --n; /* a lead surrogate without its trail */
    }
    w.resize(n);
  }
  std::memset(dst, 0, chars * 2);
  for (size_t i = 0; i < w.size(); ++i) {
    pl_put16(dst + 2 * i, w[i]);
  }
}

/* ---- records: one table of fields per layout -------------------------- */

struct Field {
  enum Kind { kText, kRaw } kind; /* text field, or bytes copied unchanged */
  DWORD n;                        /* characters of a text, bytes of raw     */
};
struct Layout {
  const Field *fields; /* in record order */
  size_t count;        /* fields          */
};

constexpr DWORD AnsiSize(const Layout &l) {
  DWORD s = 0;
  for (size_t i = 0; i < l.count; ++i) {
    s += l.fields[i].n;
  }
  return s;
}
constexpr DWORD WideSize(const Layout &l) {
  DWORD s = 0;
  for (size_t i = 0; i < l.count; ++i) {
    s += l.fields[i].kind == Field::kText ? 2 * l.fields[i].n : l.fields[i].n;
  }
  return s;
}

constexpr Field kPortFields[] = {{Field::kRaw, 4}, {Field::kText, 128}, {Field::kText, 128}};
constexpr Field kPortExFields[] = {{Field::kRaw, 8}, {Field::kText, 128}, {Field::kText, 128}};
constexpr Field kJobFields[] = {{Field::kText, 256}, {Field::kText, 32}, {Field::kRaw, 4}};
constexpr Field kPrintingFields[] = {{Field::kText, 256}, {Field::kText, 32}, {Field::kRaw, 8}};
constexpr Field kPrinting2Fields[] = {{Field::kText, 256}, {Field::kText, 32}, {Field::kRaw, 32}};
constexpr Layout kPort{kPortFields, 3}, kPortEx{kPortExFields, 3}, kJob{kJobFields, 3},
    kPrinting{kPrintingFields, 3}, kPrinting2{kPrinting2Fields, 3};
static_assert(AnsiSize(kPort) == sizeof(PortItemRecordA) && WideSize(kPort) == sizeof(PortItemRecordW));
static_assert(AnsiSize(kPortEx) == sizeof(PortExA) && WideSize(kPortEx) == sizeof(PortExW));
static_assert(AnsiSize(kJob) == sizeof(SpoolerQueueEntryA) && WideSize(kJob) == sizeof(SpoolerQueueEntryW));
static_assert(AnsiSize(kPrinting) == sizeof(PrintingJobRecordA) &&
              WideSize(kPrinting) == sizeof(PrintingJobRecordW));
static_assert(AnsiSize(kPrinting2) == sizeof(PrintingJobInfo2A) &&
              WideSize(kPrinting2) == sizeof(PrintingJobInfo2W));

/* Converts one record at src (exactly its source size) to dst (exactly
 * its destination size). */
void ConvertFields(const Layout &l, bool toWide, const BYTE *src, BYTE *dst) {
  for (size_t i = 0; i < l.count; ++i) {
    const Field &f = l.fields[i];
    if (f.kind == Field::kRaw) {
      std::memcpy(dst, src, f.n);
      src += f.n;
      dst += f.n;
    } else if (toWide) {
      PutWideField(dst, f.n, AnsiToWideText(reinterpret_cast<const char *>(src), f.n));
      src += f.n;
      dst += 2 * f.n;
    } else {
      const std::u16string w = WideUnits(src, f.n);
      PutAnsiField(dst, f.n, WideToAnsiText(w.data(), w.size()));
      src += 2 * f.n;
      dst += f.n;
    }
  }
}

/* A fixed record conversion: a short source counts as zero-filled. */
LONG ConvertRecord(const Layout &l, bool toWide, const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap,
                   DWORD *size) {
  const DWORD in = toWide ? AnsiSize(l) : WideSize(l);
  const DWORD out = toWide ? WideSize(l) : AnsiSize(l);
  if (!src) {
    *size = 0;
    return SRM_E_NO_SOURCE;
  }
  *size = out;
  if (!dst || cap < out) {
    return SRM_E_MEMORY;
  }
  std::vector<BYTE> whole(in, 0);
  std::memcpy(whole.data(), src, std::min(in, srcLen));
  ConvertFields(l, toWide, whole.data(), dst);
  return SRM_OK;
}

/* A job list conversion: {count, records}, the records the bytes hold. */
LONG ConvertQueue(bool toWide, const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap, DWORD *size) {
  const DWORD in = toWide ? kJobBytes : kWideJobBytes;
  const DWORD out = toWide ? kWideJobBytes : kJobBytes;
  if (!src) {
    *size = 0;
    return SRM_E_NO_SOURCE;
  }
  const DWORD n = ListRecords(src, srcLen, in);
  *size = 4 + n * out;
  if (!dst || cap < *size) {
    return SRM_E_MEMORY;
  }
  pl_put32(dst, n);
  for (DWORD i = 0; i < n; ++i) {
    ConvertFields(kJob, toWide, src + 4 + i * in, dst + 4 + i * out);
  }
  return SRM_OK;
}

}  // namespace

DWORD ListRecords(const BYTE *v, size_t len, DWORD recordBytes) {
  if (len < 4 || recordBytes == 0) {
    return 0;
  }
  return static_cast<DWORD>(std::min<size_t>(pl_get32(v), (len - 4) / recordBytes));
}

/* ---- database helpers -------------------------------------------------- */

/* The counted value of item without its length word (the bytes its length
 * word and the stored block agree on). */
LONG ReadCountedPayload(const SrmManager *h, const char *item, std::vector<BYTE> *payload) {
  return ReadCountedPayload(h->session, item, payload);
}

LONG ReadCountedPayload(ULONG_PTR session, const char *item, std::vector<BYTE> *payload) {
  std::vector<BYTE> whole;
  payload->clear();
  const LONG r = DbReadWhole(session, item, &whole);
  if (r != SDB_OK) {
    return r;
  }
  if (whole.size() >= 4) {
    const size_t n = std::min<size_t>(pl_get32(whole.data()), whole.size() - 4);
    payload->assign(whole.begin() + 4, whole.begin() + 4 + static_cast<std::ptrdiff_t>(n));
  }
  return SDB_OK;
}

/* Writes payload as the counted value {length, payload} of item. */
LONG WriteCountedPayload(const SrmManager *h, const char *item, const std::vector<BYTE> &payload) {
  std::vector<BYTE> block(4 + payload.size());
  pl_put32(block.data(), static_cast<DWORD>(payload.size()));
  std::copy(payload.begin(), payload.end(), block.begin() + 4);
  return DbWriteItem(h->session, item, block.data(), static_cast<LONG>(block.size()));
}

/* Reads exactly n bytes of a fixed item (zero-filled beyond its value). */
LONG ReadFixed(const SrmManager *h, const char *item, BYTE *buf, DWORD n) {
  LONG got = 0;
  std::memset(buf, 0, n);
  return DbReadItem(h->session, item, buf, static_cast<LONG>(n), &got);
}

/* The current PrinterName item, within its field. */
std::string CurrentPrinterName(const SrmManager *h) {
  BYTE name[SRM_PRINTER_NAME_BYTES];
  if (ReadFixed(h, kPrinterNameItem, name, sizeof name) != SDB_OK) {
    return h->printer;
  }
  return FieldText(name, sizeof name);
}

namespace {

/* ---- the A forms by row ------------------------------------------------ */

/* Reads of a queue row (flag 0x80): the first record, removed. */
LONG ReadQueueRow(SrmManager *h, const ItemRow &row, BYTE *buf, DWORD size, LPDWORD returned) {
  DbMutexHold hold(h->dbMutex);
  if (hold.rc() != SRM_OK) {
    return hold.rc();
  }
  std::vector<BYTE> v;
  LONG r = ReadCountedPayload(h, row.name, &v);
  LONG result = r;
  const DWORD n = r == SDB_OK ? ListRecords(v.data(), v.size(), row.size) : 0;
  if (r != SDB_OK || n == 0) {
    /* nothing there: returned 0 and the read's result */
  } else if (!buf || size < row.size) {
    /* The record stays where it is: nothing is lost. */
    Reply(returned, row.size);
    result = SRM_E_BUFFER;
  } else {
    std::memcpy(buf, v.data() + 4, row.size);
    Reply(returned, row.size);
    std::vector<BYTE> rest(4 + (n - 1) * static_cast<size_t>(row.size));
    pl_put32(rest.data(), n - 1);
    std::memcpy(rest.data() + 4, v.data() + 4 + row.size, (n - 1) * static_cast<size_t>(row.size));
    result = WriteCountedPayload(h, row.name, rest);
  }
  return result;
}

}  // namespace

/* The read of an item by its row (the item is readable). */
LONG ReadRow(SrmManager *h, const ItemRow &row, BYTE *buf, DWORD size, LPDWORD returned) {
  Reply(returned, 0);
  if (row.flags & SRM_ITEM_QUEUE) {
    return ReadQueueRow(h, row, buf, size, returned);
  }
  const bool counted = (row.flags & (SRM_ITEM_COUNTED | SRM_ITEM_SIZED_1 | SRM_ITEM_SIZED_2)) != 0;
  std::optional<DbMutexHold> hold; /* counted reads: from the size question to the read */
  DWORD valueSize = row.size;
  if (counted && row.hooks.getter) {
    DWORD len = 0;
    const LONG r = row.hooks.getter(h, row, nullptr, 0, &len);
    if (r != SRM_OK) {
      return r;
    }
    valueSize = len;
  } else if (counted) {
    hold.emplace(h->dbMutex);
    if (hold->rc() != SRM_OK) {
      return hold->rc();
    }
    LONG needed = 0;
    const LONG r = DbReadItem(h->session, row.name, nullptr, 0, &needed);
    if (r != SDB_OK) {
      return r;
    }
    valueSize = needed >= 4 ? static_cast<DWORD>(needed) - 4 : 0;
  }
  if (!buf || size == 0) {
    Reply(returned, valueSize);
    return SRM_E_BUFFER;
  }

  std::vector<BYTE> value;
  DWORD length = 0;
  LONG r;
  if (row.hooks.getter) {
    value.assign(std::max<DWORD>(valueSize, 4), 0);
    r = row.hooks.getter(h, row, value.data(), static_cast<DWORD>(value.size()), &length);
    length = std::min<DWORD>(length, static_cast<DWORD>(value.size()));
  } else if (counted) {
    value.assign(valueSize + 4, 0);
    LONG got = 0;
    r = DbReadItem(h->session, row.name, value.data(), static_cast<LONG>(value.size()), &got);
    hold->Release();
    length = got >= 4 ? std::min<DWORD>(pl_get32(value.data()), static_cast<DWORD>(got) - 4) : 0;
    value.erase(value.begin(), value.begin() + 4);
  } else {
    value.assign(row.size, 0);
    LONG got = 0;
    r = DbReadItem(h->session, row.name, value.data(), static_cast<LONG>(row.size), &got);
    if (RowKind(row) == SRM_ITEM_STRING && row.size > 0) {
      const size_t n = strnlen(reinterpret_cast<const char *>(value.data()), row.size);
      length = static_cast<DWORD>(std::min<size_t>(n + 1, row.size));
      value[length - 1] = 0; /* text longer than its field is cut there */
    } else {
      length = row.size;
    }
  }
  if (r != SRM_OK) {
    return r;
  }
  const DWORD n = std::min(size, length);
  std::memcpy(buf, value.data(), n);
  if (size < length) {
    if (RowKind(row) == SRM_ITEM_STRING) {
      buf[size - 1] = 0;
    }
    Reply(returned, size);
    return SRM_E_BUFFER;
  }
  Reply(returned, length);
  return SRM_OK;
}

/* The write of an item by its row. */
LONG WriteRow(SrmManager *h, const ItemRow &row, const BYTE *data, DWORD length) {
  if (!data || (length == 0 && RowKind(row) == SRM_ITEM_STRING)) {
    return SRM_E_BUFFER; /* no value to write */
  }
  if (RowKind(row) == SRM_ITEM_FIXED && row.size != 0 && length != row.size) {
    return SRM_E_BUFFER; /* a fixed-size item written with another length */
  }
  std::vector<BYTE> copy(data, data + length); /* bad_alloc: -33 at the export */
  if (row.hooks.setter) {
    return row.hooks.setter(h, row, copy.data(), length);
  }
  LONG r;
  if (RowKind(row) == SRM_ITEM_STRING) {
    copy[length - 1] = 0;
    r = DbWriteItem(h->session, row.name, copy.data(), static_cast<LONG>(length));
  } else if (RowKind(row) == SRM_ITEM_COUNTED) {
    DbMutexHold hold(h->dbMutex);
    if (hold.rc() != SRM_OK) {
      return hold.rc();
    }
    r = WriteCountedPayload(h, row.name, copy);
  } else {
    r = DbWriteItem(h->session, row.name, copy.data(), static_cast<LONG>(length));
  }
  if (r == SDB_OK && (row.flags & SRM_ITEM_MIRRORED)) {
    const std::string name = CurrentPrinterName(h);
    std::memset(h->printer, 0, sizeof h->printer);
    std::memcpy(h->printer, name.data(), std::min(name.size(), sizeof h->printer - 1));
    MirrorItem(h, row, copy.data(), length);
  }
  return r;
}

namespace {

/* The item info by row. */
LONG InfoRow(SrmManager *h, const ItemRow &row, SYSTEMTIME *lastWrite) {
  if (!lastWrite) {
    return SRM_E_BUFFER;
  }
  SdbItemInfo info{};
  LONG r;
  {
    DbMutexHold hold(h->dbMutex);
    if (hold.rc() != SRM_OK) {
      return hold.rc();
    }
    r = DbGetItemInfo(h->session, row.name, &info);
  }
  if (r != SDB_OK) {
    return SRM_E_ITEM;
  }
  *lastWrite = info.lastWrite;
  return SRM_OK;
}

}  // namespace

LONG Resolve(ManagerHandle handle, const char *item, SrmManager **h, const ItemRow **row) {
  *h = FindManager(handle);
  if (!*h) {
    return SRM_E_HANDLE;
  }
  *row = item ? FindRow(*h, item) : nullptr;
  return *row ? SRM_OK : SRM_E_ITEM;
}

std::string ItemNameA(LPCWSTR item) {
  return WideToAnsi(item, SRM_ITEM_NAME_CHARS, 2 * SRM_ITEM_NAME_CHARS + 1);
}

LONG ReadExportA(ManagerHandle handle, LPCSTR item, LPVOID buffer, DWORD size, LPDWORD returned, RowReader read) {
  return WithItem(handle, item, [&](SrmManager *h, const ItemRow &row) -> LONG {
    return (row.flags & SRM_ITEM_READABLE) ? read(h, row, static_cast<BYTE *>(buffer), size, returned)
                                           : SRM_E_ITEM;
  });
}

LONG ReadExportW(ManagerHandle handle, LPCWSTR item, LPVOID buffer, DWORD size, LPDWORD returned, RowReader read) {
  return WithItemW(handle, item, [&](SrmManager *h, const ItemRow &row) -> LONG {
    return (row.flags & SRM_ITEM_READABLE) ? ReadWide(h, row, static_cast<BYTE *>(buffer), size, returned, read)
                                           : SRM_E_ITEM;
  });
}

LONG ReadWide(SrmManager *h, const ItemRow &row, BYTE *buffer, DWORD size, LPDWORD returned, RowReader read) {
  Reply(returned, 0);
  if (!row.hooks.toWide) {
    return read(h, row, buffer, size, returned);
  }
  /* The whole ANSI value, converted: a small or absent buffer gets the
   * full wide size with -33. */
  DWORD ansiSize = row.size;
  if (ansiSize == 0) {
    const LONG q = read(h, row, nullptr, 0, &ansiSize);
    if (q != SRM_E_BUFFER) {
      return q;
    }
  }
  if (ansiSize == 0) {
    return SRM_OK;
  }
  std::vector<BYTE> ansi(ansiSize);
  DWORD got = 0;
  const LONG r = read(h, row, ansi.data(), ansiSize, &got);
  if (r != SRM_OK || got == 0) {
    return r;
  }
  DWORD wide = 0;
  const LONG c = row.hooks.toWide(ansi.data(), got, buffer, buffer ? size : 0, &wide);
  Reply(returned, wide);
  return c;
}

LONG AnsiValueOf(const ItemRow &row, const BYTE *src, DWORD length, std::vector<BYTE> *ansi) {
  if (!row.hooks.toAnsi) {
    ansi->assign(src ? src : nullptr, src ? src + length : nullptr);
    return SRM_OK;
  }
  DWORD ansiSize = 0;
  LONG c = row.hooks.toAnsi(src, length, nullptr, 0, &ansiSize);
  if (c == SRM_E_NO_SOURCE) {
    return c;
  }
  if (ansiSize == 0) {
    return SRM_E_MEMORY;
  }
  ansi->assign(ansiSize, 0);
  c = row.hooks.toAnsi(src, length, ansi->data(), ansiSize, &ansiSize);
  ansi->resize(ansiSize);
  return c;
}

LONG CountMyJobs(ULONG_PTR session, HANDLE dbMutex, const char *userName, const char *list, DWORD *count, HANDLE stop) {
  std::vector<BYTE> v;
  LONG r = SRM_OK;
  *count = 0;
  for (int i = 0; i < kMyJobTries; ++i) {
    DbMutexHold hold(dbMutex, kDbMutexTimeoutMs, stop);
    if (hold.rc() != SRM_OK) {
      r = hold.rc(); /* a hung holder: no more tries of 30 s each */
      break;
    }
    r = ReadCountedPayload(session, list, &v);
    if (r == SDB_OK) {
      break;
    }
  }
  if (r != SDB_OK) {
    return r;
  }
  const DWORD n = ListRecords(v.data(), v.size(), kJobBytes);
  for (DWORD i = 0; i < n; ++i) {
    const char *user = reinterpret_cast<const char *>(v.data() + 4 + i * kJobBytes + SRM_DOCUMENT_CHARS);
    const std::string u(user, strnlen(user, SRM_JOB_USER_CHARS));
    if (lstrcmpiA(u.c_str(), userName) == 0) {
      ++*count;
    }
  }
  return SRM_OK;
}

namespace {

/* ---- job list changes -------------------------------------------------- */

/* Appends job (292 bytes) to PrinterQueue, keeping at most 50 records. */
LONG AppendToPrinterQueue(SrmManager *h, const BYTE *job) {
  DbMutexHold hold(h->dbMutex);
  if (hold.rc() != SRM_OK) {
    return hold.rc();
  }
  std::vector<BYTE> v;
  LONG r = ReadCountedPayload(h, kPrinterQueue, &v);
  if (r != SDB_OK) {
    return r;
  }
  const DWORD n = ListRecords(v.data(), v.size(), kJobBytes);
  const DWORD skip = n >= SRM_QUEUE_MAX_RECORDS ? n - (SRM_QUEUE_MAX_RECORDS - 1) : 0;
  std::vector<BYTE> list(4);
  list.insert(list.end(), v.begin() + 4 + static_cast<std::ptrdiff_t>(skip * kJobBytes),
              v.begin() + 4 + static_cast<std::ptrdiff_t>(n * kJobBytes));
  list.insert(list.end(), job, job + kJobBytes);
  pl_put32(list.data(), n - skip + 1);
  return WriteCountedPayload(h, kPrinterQueue, list);
}

/* A spooler handle on the printer named in PrinterName (NULL: failed). */
HANDLE OpenJobPrinter(const SrmManager *h) {
  std::string name = CurrentPrinterName(h);
  HANDLE p = nullptr;
  if (name.empty() || !OpenPrinterA(name.data(), &p, nullptr)) {
    return nullptr;
  }
  return p;
}

}  // namespace

/* ---- setters ----------------------------------------------------------- */

/* SendingJobInfo: the job being sent (292 bytes).  The record is written;
 * a nonzero job id is then queued in PrinterQueue.  Answers the first
 * failing write's code, -38, or 0. */
LONG SetSendingJobInfo(SrmManager *h, const ItemRow &row, const BYTE *data, DWORD len) {
  LONG r = DbWriteItem(h->session, row.name, data, static_cast<LONG>(len));
  if (r != SDB_OK) {
    return r; /* the sender resends only what failed */
  }
  if (len >= kJobBytes && SrmJobId(data) != 0) {
    r = AppendToPrinterQueue(h, data);
  }
  return r;
}

/* PrintingJobInfo (296 bytes) and PrintingJobInfo2 (320): the job being
 * printed.  An update (progress flag) of the shown job keeps its names; a
 * new job takes its names from the first queued record of the same id;
 * job id 0 (printing ended) removes that record.  Answers -36 for another
 * length, -38, or the record write's result. */
LONG SetPrintingJobInfo(SrmManager *h, const ItemRow &row, const BYTE *data, DWORD len) {
  if (len != row.size || row.size < sizeof(PrintingJobRecordA)) {
    return SRM_E_BUFFER;
  }
  std::vector<BYTE> rec(data, data + len), cur(row.size, 0);
  const DWORD id = SrmJobId(rec.data());
  if (id != 0 && SrmJobProgress(rec.data()) != 0) {
    if (ReadFixed(h, row.name, cur.data(), row.size) == SDB_OK && SrmJobId(cur.data()) == id) {
      std::memcpy(rec.data(), cur.data(), kJobNamesBytes);
    }
  } else {
    if (id == 0) {
      ReadFixed(h, row.name, cur.data(), row.size);
    }
    const DWORD match = id != 0 ? id : SrmJobId(cur.data());
    DbMutexHold hold(h->dbMutex);
    if (hold.rc() != SRM_OK) {
      return hold.rc();
    }
    std::vector<BYTE> q;
    LONG qr = ReadCountedPayload(h, kPrinterQueue, &q);
    const DWORD n = qr == SDB_OK ? ListRecords(q.data(), q.size(), kJobBytes) : 0;
    if (n > 0 && match != 0 && SrmJobId(q.data() + 4) == match) {
      if (id == 0) {
        std::vector<BYTE> rest(4);
        pl_put32(rest.data(), n - 1);
        rest.insert(rest.end(), q.begin() + 4 + kJobBytes, q.begin() + 4 + static_cast<std::ptrdiff_t>(n * kJobBytes));
        qr = WriteCountedPayload(h, kPrinterQueue, rest);
      } else {
        std::memcpy(rec.data(), q.data() + 4, kJobNamesBytes);
      }
    }
    /* The record below is what the caller pushed, and its write decides:
     * a resend could not repair the queue anyway (the job id is gone). */
    (void)qr;
  }
  return DbWriteItem(h->session, row.name, rec.data(), static_cast<LONG>(rec.size()));
}

/* SetJob: 1 pauses, 2 resumes the job of SendingJobInfo on the printer
 * named in PrinterName.  Other values -19; printer not opened -49; the
 * spooler refusing -50. */
LONG SetSetJob(SrmManager *h, const ItemRow &, const BYTE *data, DWORD len) {
  const DWORD value = len >= 4 ? pl_get32(data) : 0;
  if (value != 1 && value != 2) {
    return SRM_E_ITEM;
  }
  BYTE job[sizeof(SpoolerQueueEntryA)];
  ReadFixed(h, kSendingJobInfo, job, sizeof job);
  HANDLE p = OpenJobPrinter(h);
  if (!p) {
    return SRM_E_NO_SERVICE;
  }
  const BOOL ok = SetJobW(p, SrmJobId(job), 0, nullptr, value == 1 ? JOB_CONTROL_PAUSE : JOB_CONTROL_RESUME);
  ClosePrinter(p);
  return ok ? SRM_OK : SRM_E_NOT_FOUND;
}

/* DeleteJobId: cancels that spooler job.  Missing or already being
 * deleted -50; printer or job not obtained -49. */
LONG SetDeleteJobId(SrmManager *h, const ItemRow &, const BYTE *data, DWORD len) {
  if (len < 4) {
    return SRM_E_BUFFER;
  }
  const DWORD id = pl_get32(data);
  HANDLE p = OpenJobPrinter(h);
  if (!p) {
    return SRM_E_NO_SERVICE;
  }
  LONG r = SRM_OK;
  DWORD needed = 0;
  GetJobW(p, id, 1, nullptr, 0, &needed);
  std::vector<BYTE> info(std::max<DWORD>(needed, sizeof(JOB_INFO_1W)));
  if (!GetJobW(p, id, 1, info.data(), static_cast<DWORD>(info.size()), &needed)) {
    r = GetLastError() == ERROR_INVALID_PARAMETER ? SRM_E_NOT_FOUND : SRM_E_NO_SERVICE;
  } else if (reinterpret_cast<const JOB_INFO_1W *>(info.data())->Status & JOB_STATUS_DELETING) {
    r = SRM_E_NOT_FOUND;
  } else if (!SetJobW(p, id, 0, nullptr, JOB_CONTROL_CANCEL)) {
    r = SRM_E_NOT_FOUND;
  }
  ClosePrinter(p);
  return r;
}

/* Port: a change of a known port (kind nonzero before) resets every
 * 0x800 row to its initial value (mirrored rows mirrored) before the new
 * record is written.  Answers the record write's result. */
LONG SetPort(SrmManager *h, const ItemRow &row, const BYTE *data, DWORD len) {
  BYTE cur[sizeof(PortItemRecordA)];
  if (ReadFixed(h, row.name, cur, sizeof cur) == SDB_OK && SrmPortKind(cur) != 0) {
    auto text = [](const BYTE *p) { return FieldText(p, SRM_PORT_NAME_CHARS); };
    const BYTE *now = data;
    const bool differs = SrmPortKind(cur) != SrmPortKind(now) || text(cur + 4) != text(now + 4) ||
                         text(cur + 132) != text(now + 132);
    if (differs) {
      for (const ItemRow *r : h->rows) {
        /* Composites hold no value of their own: their members reset. */
        if (!(r->flags & SRM_ITEM_PORT_RESET) || ServerType(r->flags) < 0 || RowKind(*r) == SRM_ITEM_COMPOSITE) {
          continue;
        }
        const std::vector<BYTE> v = RowInitialValue(*r);
        DbWriteItem(h->session, r->name, v.data(), static_cast<LONG>(v.size()));
        if (r->flags & SRM_ITEM_MIRRORED) {
          const bool counted = RowKind(*r) == SRM_ITEM_COUNTED && v.size() >= 4;
          const DWORD skip = counted ? 4 : 0;
          MirrorItem(h, *r, v.data() + skip, static_cast<DWORD>(v.size() - skip));
        }
      }
    }
  }
  return DbWriteItem(h->session, row.name, data, static_cast<LONG>(len));
}

/* PrinterName: the rename, with the text up to its NUL (or the length). */
LONG SetPrinterName(SrmManager *h, const ItemRow &, const BYTE *data, DWORD len) {
  const std::string name = FieldText(data, len);
  return RenamePrinter(h, name.c_str()); /* cut to its field there */
}

/* ---- getters ----------------------------------------------------------- */

/* PrintingMyJob / SpoolingMyJob: the records of PrinterQueue /
 * SpoolerQueue whose user name equals the handle's, case ignored.  A size
 * question (buf NULL) answers 4.  Up to four reads; a mutex time-out ends
 * them at once.  The count is 0 when every read failed. */
LONG GetMyJobs(SrmManager *h, const ItemRow &row, BYTE *buf, DWORD size, DWORD *len) {
  *len = 4;
  if (!buf) {
    return SRM_OK;
  }
  DWORD mine = 0;
  const LONG r = CountMyJobs(h->session, h->dbMutex, h->user, MyJobsList(row.name), &mine);
  if (size >= 4) {
    pl_put32(buf, mine);
  }
  return r;
}

const char *MyJobsList(const char *item) {
  return std::strcmp(item, kPrintingMyJob) == 0 ? kPrinterQueue : kSpoolerQueue;
}

/* ---- conversions ------------------------------------------------------- */

/* Text: ANSI (up to its NUL or srcLen) to wide with terminator; the size
 * is the converted one (double-byte characters make it smaller than
 * twice the ANSI length). */
LONG StringToWide(const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap, DWORD *size) {
  if (!src) {
    *size = 0;
    return SRM_E_NO_SOURCE;
  }
  const std::u16string w = AnsiToWideText(reinterpret_cast<const char *>(src), srcLen);
  *size = static_cast<DWORD>(2 * (w.size() + 1));
  if (!dst || cap < *size) {
    return SRM_E_MEMORY;
  }
  for (size_t i = 0; i <= w.size(); ++i) {
    pl_put16(dst + 2 * i, i < w.size() ? w[i] : 0);
  }
  return SRM_OK;
}

/* Text: wide (srcLen / 2 units, up to a NUL) to ANSI with terminator; the
 * size is the converted one (double-byte characters make it larger than
 * half the wide length).  No text at all: size 0. */
LONG StringToAnsi(const BYTE *src, DWORD srcLen, BYTE *dst, DWORD cap, DWORD *size) {
  if (!src) {
    *size = 0;
    return SRM_E_NO_SOURCE;
  }
  if (srcLen < 2) {
    *size = 0; /* no text given: refused by the caller */
    return SRM_E_MEMORY;
  }
  const std::u16string units = WideUnits(src, srcLen / 2);
  const std::string a = WideToAnsiText(units.data(), units.size());
  *size = static_cast<DWORD>(a.size() + 1);
  if (!dst || cap < *size) {
    return SRM_E_MEMORY;
  }
  std::memcpy(dst, a.c_str(), a.size() + 1);
  return SRM_OK;
}

LONG PortToWide(const BYTE *s, DWORD n, BYTE *d, DWORD c, DWORD *z) { return ConvertRecord(kPort, true, s, n, d, c, z); }
LONG PortToAnsi(const BYTE *s, DWORD n, BYTE *d, DWORD c, DWORD *z) { return ConvertRecord(kPort, false, s, n, d, c, z); }
LONG PortExToWide(const BYTE *s, DWORD n, BYTE *d, DWORD c, DWORD *z) {
  return ConvertRecord(kPortEx, true, s, n, d, c, z);
}
LONG PortExToAnsi(const BYTE *s, DWORD n, BYTE *d, DWORD c, DWORD *z) {
  return ConvertRecord(kPortEx, false, s, n, d, c, z);
}
LONG JobToWide(const BYTE *s, DWORD n, BYTE *d, DWORD c, DWORD *z) { return ConvertRecord(kJob, true, s, n, d, c, z); }
LONG JobToAnsi(const BYTE *s, DWORD n, BYTE *d, DWORD c, DWORD *z) { return ConvertRecord(kJob, false, s, n, d, c, z); }
LONG PrintingJobToWide(const BYTE *s, DWORD n, BYTE *d, DWORD c, DWORD *z) {
  return ConvertRecord(kPrinting, true, s, n, d, c, z);
}
LONG PrintingJobToAnsi(const BYTE *s, DWORD n, BYTE *d, DWORD c, DWORD *z) {
  return ConvertRecord(kPrinting, false, s, n, d, c, z);
}
LONG PrintingJob2ToWide(const BYTE *s, DWORD n, BYTE *d, DWORD c, DWORD *z) {
  return ConvertRecord(kPrinting2, true, s, n, d, c, z);
}
LONG PrintingJob2ToAnsi(const BYTE *s, DWORD n, BYTE *d, DWORD c, DWORD *z) {
  return ConvertRecord(kPrinting2, false, s, n, d, c, z);
}
LONG QueueToWide(const BYTE *s, DWORD n, BYTE *d, DWORD c, DWORD *z) { return ConvertQueue(true, s, n, d, c, z); }
LONG QueueToAnsi(const BYTE *s, DWORD n, BYTE *d, DWORD c, DWORD *z) { return ConvertQueue(false, s, n, d, c, z); }

/* ---- names and mirroring ----------------------------------------------- */

std::string PrinterKeyPath(const char *printer, bool driverData) {
  std::string key = std::string(kPrintersKey) + "\\";
  for (const char *p = printer ? printer : ""; *p; ++p) {
    if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1]) {
      key += p[0];
      key += p[1]; /* a trail byte may be 0x5C: it is not a backslash */
      ++p;
    } else {
      key += *p == '\\' ? ',' : *p;
    }
  }
  if (driverData) {
    key = key + "\\" + kDriverData;
  }
  return key;
}

void MirrorItem(const SrmManager *h, const ItemRow &row, const BYTE *data, DWORD len) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PrinterKeyPath(h->printer, true).c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                    &key) != ERROR_SUCCESS) {
    return;
  }
  DWORD type = REG_BINARY;
  switch (RowKind(row)) {
    case SRM_ITEM_DWORD: type = REG_DWORD; len = std::min<DWORD>(len, 4); break;
    case SRM_ITEM_WORD: type = REG_DWORD; len = std::min<DWORD>(len, 2); break;
    case SRM_ITEM_BYTE: type = REG_DWORD; len = std::min<DWORD>(len, 1); break;
    case SRM_ITEM_STRING: type = REG_SZ; break;
    default: break;
  }
  const std::string name = std::string(kSeedPrefix) + row.name;
  std::vector<BYTE> stored(len + 1);
  DWORD storedType = 0, storedLen = static_cast<DWORD>(stored.size());
  const LSTATUS q = RegQueryValueExA(key, name.c_str(), nullptr, &storedType, stored.data(), &storedLen);
  const bool same = q == ERROR_SUCCESS && storedLen == len && std::memcmp(stored.data(), data, len) == 0;
  if (!same) {
    RegSetValueExA(key, name.c_str(), 0, type, data, len);
  }
  RegCloseKey(key);
}

std::string WideToAnsi(LPCWSTR w, size_t maxChars, size_t maxBytes) {
  if (!w) {
    return {};
  }
  size_t n = 0;
  while (n < maxChars && w[n]) {
    ++n;
  }
  if (n > 0 && n == maxChars && w[n] && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) {
    --n; /* never half a pair */
  }
  return maxBytes > 0 ? CutAnsi(WideToAnsiText(w, n).c_str(), SIZE_MAX, maxBytes) : std::string();
}

}  // namespace srm

/* ---- the exports -------------------------------------------------------
 * Memory running out anywhere below answers -33 (held mutexes are
 * released on the way out). */

/* Reads item into buffer[size]; *returned gets the bytes given (or the
 * size needed with -36).  -1 unknown handle, -19 unknown or unreadable
 * item, -36 buffer absent or small, -38 mutex time-out, server codes. */
PLAPI SrmStatus WINAPI GetPrinterStatusA(ManagerHandle handle, LPCSTR item, LPVOID buffer, DWORD size,
                                         LPDWORD returned) try {
  srm::Reply(returned, 0);
  return srm::ReadExportA(handle, item, buffer, size, returned, srm::ReadRow);
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/* Writes data[length] to item (any row of the table), through its setter
 * when it has one.  -1, -19, -33, -36 (no data, an empty string, a fixed
 * item of another length), -38, setter or server codes. */
PLAPI SrmStatus WINAPI UpdatePrinterStatusA(ManagerHandle handle, LPCSTR item, LPCVOID data, DWORD length) try {
  return srm::WithItem(handle, item, [&](SrmManager *h, const srm::ItemRow &row) -> LONG {
    return srm::WriteRow(h, row, static_cast<const BYTE *>(data), length);
  });
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/* The local time of item's last write.  -1, -19 (also when the server
 * fails), -36 no output, -38. */
PLAPI SrmStatus WINAPI GetPrinterStatusInfoA(ManagerHandle handle, LPCSTR item, SYSTEMTIME *lastWrite) try {
  return srm::WithItem(handle, item,
                       [&](SrmManager *h, const srm::ItemRow &row) -> LONG { return srm::InfoRow(h, row, lastWrite); });
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/* GetPrinterStatusA in the wide layout: rows with a to-wide conversion
 * answer -33 with the wide size when the buffer is absent or small. */
PLAPI SrmStatus WINAPI GetPrinterStatusW(ManagerHandle handle, LPCWSTR item, LPVOID buffer, DWORD size,
                                         LPDWORD returned) try {
  srm::Reply(returned, 0);
  return srm::ReadExportW(handle, item, buffer, size, returned, srm::ReadRow);
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/* UpdatePrinterStatusA of the data converted to ANSI by the row's to-ANSI
 * conversion (-34 no data, -33 nothing to convert). */
PLAPI SrmStatus WINAPI UpdatePrinterStatusW(ManagerHandle handle, LPCWSTR item, LPCVOID data, DWORD length) try {
  return srm::WriteExportW(handle, item, data, length, srm::WriteRow);
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/* GetPrinterStatusInfoA by the wide item name. */
PLAPI SrmStatus WINAPI GetPrinterStatusInfoW(ManagerHandle handle, LPCWSTR item, SYSTEMTIME *lastWrite) try {
  return srm::WithItemW(
      handle, item, [&](SrmManager *h, const srm::ItemRow &row) -> LONG { return srm::InfoRow(h, row, lastWrite); });
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}
