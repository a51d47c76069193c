/*
 * srm_items.cpp - the built-in status item table: 77 rows sorted by name
 * in the system's string order, with their sizes, flags, refresh periods,
 * initial values and hooks; the lookups of a handle's merged table; the
 * initial values of the configuration items.
 *
 * The table is constant.  A handle's merged table (built at open) refers
 * to these rows and to its own registry rows; both are searched the same
 * way, by binary search with an exact match.
 */
#include "srm_internal.h"

#include <algorithm>
#include <cstring>

#include "srm_notify.h"
#include "srm_rights.h"
#include "srm_terminate.h"

namespace srm {
namespace {

/* Initial values shared by many rows. */
constexpr BYTE kZeros[SRM_REQUEST_MSG_BYTES] = {};                 /* zeros, empty strings */
constexpr BYTE kUnknown[4] = {0xFF, 0xFF, 0xFF, 0xFF};             /* DWORD -1             */
constexpr BYTE kOne[4] = {1, 0, 0, 0};                             /* DWORD 1              */
constexpr BYTE kEmptyList[8] = {4, 0, 0, 0, 0, 0, 0, 0};           /* counted {4, 0}       */
constexpr BYTE kAllFF[12] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  /* ServerOS             */

/* Member lists of the composites. */
constexpr char kCurrentStatus[] = "PrinterStatus;SpoolerStatus;ClientStatus;JobStatus;";
constexpr char kDisStatus[] =
    "PrinterStatus;ErrCoverOpen;CurrentFeeder;TonerRemain;CRURemain;ErrHWError;ErrHWErrorDetail;DrumRemain;"
    "ErrSupplies;ErrSupplies2;ErrConsumables;ErrPeriodicChange;";
constexpr char kErrNoPaper2[] = "ErrNoPaper;ErrPaperState;";
constexpr char kPortEx[] = "PrinterExtStatus;Port;";
constexpr char kPrinterStatusEx[] =
    "PrinterStatus;ErrPaperJam;ErrPaperSizeError;ErrFormRegistError;ErrNoPaper;ErrNSMError;";
constexpr char kPrintingJobInfo2[] = "PrintingJobInfo;CoverageInfo;";


/* Hook sets. */
constexpr ItemHooks kNone{};
constexpr ItemHooks kText{.toWide = StringToWide, .toAnsi = StringToAnsi};
constexpr ItemHooks kTextIn{.toAnsi = StringToAnsi};
constexpr ItemHooks kJobGetter{.event = MyJobsEventThread, .getter = GetMyJobs};
/* The rows the common threads serve, named as their hooks. */
constexpr ItemHooks kCommon{.event = CommonEventThread, .callback = CommonCallbackThread};
/* The five rows that watch their one item their own way. */
constexpr ItemHooks kWatched{.event = WatchEventThread, .callback = WatchCallbackThread};

/* Rows of the fixed-size kinds: the value is size bytes of init. */
constexpr ItemRow Row(const char *name, DWORD flags, DWORD size, DWORD period, const BYTE *init,
                      ItemHooks hooks = kNone) {
  return ItemRow{flags, size, period, 0, init, size, hooks, name};
}
/* Counted rows: variable size, the empty list. */
constexpr ItemRow Counted(const char *name, DWORD flags, DWORD period, ItemHooks hooks = kNone) {
  return ItemRow{flags, 0, period, 0, kEmptyList, sizeof kEmptyList, hooks, name};
}
/* Composite rows: the member list (with its NUL) as the initial value. */
template <size_t N>
constexpr ItemRow Composite(const char *name, DWORD flags, DWORD size, DWORD period, const char (&members)[N],
                            ItemHooks hooks = kNone) {
  return ItemRow{flags, size, period, 0, reinterpret_cast<const BYTE *>(members), N, hooks, name};
}

/* The built-in rows, in name order, ended by the end row. */
const ItemRow kRows[] = {
    Counted("AccessControlList", 0x00000010, 0),
    Row("ClientStatus", 0x00010004, 4, 0, kZeros),
    Row("CompulsivePolling", 0x04310004, 4, 0, kZeros),
    Row("CoverageInfo", 0x00010020, 24, 0, kZeros),
    Row("CRURemain", 0x04310004, 4, 120000, kUnknown),
    Row("CurrentFeeder", 0x04310004, 4, 30000, kUnknown),
    Composite("CurrentStatus", 0x00010040, 24, 0, kCurrentStatus, kCommon),
    Row("DeleteJobId", 0x00030004, 4, 0, kUnknown, {.setter = SetDeleteJobId}),
    Composite("DisStatus", 0x00010040, 56, 0, kDisStatus),
    Row("DrumRemain", 0x04310004, 4, 120000, kUnknown),
    Row("DualLM", 0x00310004, 4, 60000, kZeros),
    Row("ErrConsumables", 0x04310004, 4, 120000, kUnknown),
    Row("ErrCoverOpen", 0x04310004, 4, 120000, kUnknown),
    Row("ErrFormRegistError", 0x00310404, 4, 120000, kUnknown),
    Row("ErrHWError", 0x04310004, 4, 120000, kUnknown),
    Row("ErrHWErrorDetail", 0x04310004, 4, 120000, kUnknown),
    Row("ErrJamZone", 0x00310404, 4, 120000, kUnknown),
    Row("ErrNoPaper", 0x00310420, 4, 120000, kUnknown),
    Composite("ErrNoPaper2", 0x04310440, 8, 120000, kErrNoPaper2),
    Row("ErrPaperJam", 0x00310404, 4, 120000, kUnknown),
    Row("ErrPaperSizeError", 0x00310404, 4, 120000, kUnknown),
    Row("ErrPaperState", 0x00010420, 4, 0, kZeros),
    Row("ErrPeriodicChange", 0x04310004, 4, 120000, kUnknown),
    Row("ErrSupplies", 0x04310004, 4, 120000, kUnknown),
    Row("ErrSupplies2", 0x04310004, 4, 120000, kUnknown),
    Row("FWStatus", 0x00310404, 4, 30000, kUnknown),
    Counted("JMValue", 0x0C030210, 0, kTextIn),
    Counted("JMValue2", 0x0C030210, 0, kTextIn),
    Row("JobStatus", 0x00310004, 4, 60000, kZeros, kCommon),
    Row("LMFunction", 0x00010004, 4, 0, kZeros),
    Row("LMStatus", 0x04310104, 4, 0, kZeros),
    Row("PageCount", 0x00310704, 4, 0, kUnknown),
    Row("Port", 0x00010020, 260, 0, kZeros, {.setter = SetPort, .toWide = PortToWide, .toAnsi = PortToAnsi}),
    Composite("PortEx", 0x00010040, 264, 0, kPortEx, {.toWide = PortExToWide, .toAnsi = PortExToAnsi}),
    Row("PowerSaveEnd", 0x04310004, 4, 60000, kUnknown),
    Counted("PrinterBinConfig", 0x02350D10, 3600000, {.initial = InitialBinConfig}),
    Row("PrinterDisplay", 0x04310420, 132, 0, kZeros),
    Row("PrinterDisplay2", 0x04310420, 260, 0, kZeros),
    Row("PrinterExtConfig", 0x04310404, 4, 30000, kUnknown),
    Row("PrinterExtStatus", 0x00310404, 4, 30000, kZeros, kWatched),
    Counted("PrinterFontInfo", 0x02350D10, 0, {.initial = InitialFontInfo}),
    Row("PrinterLocation", 0x04310408, 260, 1800000, kZeros, kText),
    Row("PrinterManufacturer", 0x00310408, 64, 1800000, kZeros, kText),
    Row("PrinterMemory", 0x02250504, 4, 0, kUnknown),
    Row("PrinterModel", 0x00310408, 64, 1800000, kZeros, kText),
    Row("PrinterName", 0x00010008, SRM_PRINTER_NAME_BYTES, 0, kZeros,
        {.setter = SetPrinterName, .toWide = StringToWide, .toAnsi = StringToAnsi}),
    Counted("PrinterOptConfig", 0x02350D10, 3600000, {.initial = InitialOptConfig}),
    Counted("PrinterQueue", 0x00310010, 60000,
            {.event = WatchEventThread, .callback = WatchCallbackThread, .toWide = QueueToWide, .toAnsi = QueueToAnsi}),
    Row("PrinterStatus", 0x00310420, 12, 30000, kZeros, kWatched),
    Row("PrinterStatus2", 0x04310404, 4, 30000, kUnknown),
    Composite("PrinterStatusEx", 0x00010040, 32, 0, kPrinterStatusEx),
    Row("PrintingJobInfo", 0x00310020, 296, 60000, kZeros,
        {.event = WatchEventThread, .callback = WatchCallbackThread, .setter = SetPrintingJobInfo,
         .toWide = PrintingJobToWide, .toAnsi = PrintingJobToAnsi}),
    Composite("PrintingJobInfo2", 0x04310040, 320, 60000, kPrintingJobInfo2,
              {.event = WatchEventThread, .callback = WatchCallbackThread, .setter = SetPrintingJobInfo,
               .toWide = PrintingJob2ToWide, .toAnsi = PrintingJob2ToAnsi}),
    Row("PrintingMyJob", 0x00010004, 4, 0, kZeros, kJobGetter),
    Row("PrintingStatus", 0x04310420, 8, 30000, kZeros),
    Row("ReadRequest", 0x00031008, 32, 0, kZeros, kText),
    Row("ReceivePort", 0x04310004, 4, 0, kUnknown),
    Row("RefreshStatus", 0x0C030208, 260, 0, kZeros, kTextIn),
    Row("RunningPSW", 0x00010004, 4, 0, kUnknown),
    Row("RWResult", 0x00011004, 4, 0, kZeros),
    Row("SendingJobInfo", 0x00310020, 292, 60000, kZeros,
        {.event = CommonEventThread, .callback = CommonCallbackThread, .setter = SetSendingJobInfo,
         .toWide = JobToWide, .toAnsi = JobToAnsi}),
    Row("ServerOS", 0x00110020, 12, 0, kAllFF),
    Row("ServiceTag", 0x04310408, 32, 1800000, kZeros, kText),
    Row("SetJob", 0x00030004, 4, 0, kUnknown, {.setter = SetSetJob}),
    Counted("SpoolerQueue", 0x00310410, 60000,
            {.event = CommonEventThread, .callback = CommonCallbackThread, .toWide = QueueToWide,
             .toAnsi = QueueToAnsi}),
    Row("SpoolerStatus", 0x00310004, 4, 60000, kZeros),
    Row("SpoolingMyJob", 0x00010404, 4, 0, kUnknown, kJobGetter),
    Row("TerminateManager", 0x00010004, 4, 0, kZeros, {.event = TerminateThread, .setter = SetTerminateManager}),
    Row("TonerRemain", 0x04310004, 4, 120000, kUnknown),
    Row("TunebayUstatusEnd", 0x0C030204, 4, 0, kZeros),
    Counted("TunebayUstatusRead", 0x0C030210, 0, kTextIn),
    Row("TunebayUstatusStart", 0x0C030204, 4, 0, kZeros),
    Row("TunebayUstatusStart_MC", 0x0C030204, 4, 0, kZeros),
    Row("TunebayUstatusStart_Send", 0x0C030204, 4, 0, kZeros),
    Row("UserAuthority", 0x00010004, 4, 60000, kOne, {.event = UserAuthorityThread, .getter = GetUserAuthority}),
    Row("WarmupRemains", 0x04310004, 4, 120000, kUnknown),
    Row("WriteRequest", 0x00031008, 32, 0, kZeros, kText),
    /* end row */
    ItemRow{0, 0xFFFFFFFFu, 0, 0, nullptr, 0, kNone, nullptr},
};
static_assert(sizeof kRows / sizeof kRows[0] == 78, "77 rows and the end row");

size_t g_rowCount = 0; /* rows before the end row, counted at load */

/* The items every printer database holds without a row. */
constexpr ExtraItem kExtras[] = {
    {"NotifyMsg", SDB_TYPE_COUNTED, 8},
    {"RequestMsg", SDB_TYPE_FIXED, SRM_REQUEST_MSG_BYTES},
    {"ReqResult", SDB_TYPE_COUNTED, 8},
};

/* StatusValueType of each kind byte. */
struct KindType {
  DWORD kind; /* the kind byte          */
  LONG type;  /* the server's type code */
};
constexpr KindType kKindTypes[] = {
    {SRM_ITEM_BYTE, SDB_TYPE_BYTE},       {SRM_ITEM_WORD, SDB_TYPE_WORD},
    {SRM_ITEM_DWORD, SDB_TYPE_DWORD},     {SRM_ITEM_STRING, SDB_TYPE_STRING},
    {SRM_ITEM_COUNTED, SDB_TYPE_COUNTED}, {SRM_ITEM_FIXED, SDB_TYPE_FIXED},
    {SRM_ITEM_COMPOSITE, SDB_TYPE_COMPOSITE},
};

}  // namespace

size_t CountBuiltinRows() {
  size_t n = 0;
  while (kRows[n].name) {
    ++n;
  }
  g_rowCount = n;
  return n;
}

std::span<const ItemRow> BuiltinRows() {
  return {kRows, g_rowCount ? g_rowCount : CountBuiltinRows()};
}

int CompareItemNames(const char *a, const char *b) { return lstrcmpA(a, b); }

const ItemRow *FindRowIn(std::span<const ItemRow *const> rows, const char *name) {
  if (!name) {
    return nullptr;
  }
  size_t lo = 0, hi = rows.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const int c = CompareItemNames(name, rows[mid]->name);
    if (c == 0) {
      /* The order ignores case at first; the match is exact. */
      return std::strcmp(name, rows[mid]->name) == 0 ? rows[mid] : nullptr;
    }
    if (c < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return nullptr;
}

const ItemRow *FindRow(const SrmManager *h, const char *name) { return FindRowIn(h->rows, name); }

LONG ServerType(DWORD flags) {
  const DWORD kindByte = flags & 0xFF;
  for (const KindType &k : kKindTypes) {
    if (k.kind == kindByte) {
      return k.type;
    }
  }
  return -1;
}

std::vector<BYTE> RowInitialValue(const ItemRow &r) {
  if (r.size == 0 && r.hooks.initial) {
    std::vector<BYTE> v(r.hooks.initial(nullptr));
    r.hooks.initial(v.data());
    return v;
  }
  if (!r.initial) {
    return std::vector<BYTE>(r.size, 0);
  }
  return std::vector<BYTE>(r.initial, r.initial + r.initialLen);
}

std::span<const ExtraItem> ExtraItems() { return kExtras; }

/* The configuration items' initial values.  Their length word counts the
 * bytes after it, as in every counted value, so a read answers exactly
 * {count, entries}. */
DWORD InitialBinConfig(BYTE *buf) {
  static constexpr WORD kCodes[5] = {1, 2, 3, 1001, 2001};
  if (buf) {
    std::memset(buf, 0, sizeof(SrmBinConfigInitial));
    pl_put32(buf, sizeof(SrmBinConfigInitial) - 4);
    pl_put32(buf + 4, 5);
    for (size_t i = 0; i < 5; ++i) {
      BYTE *e = buf + 8 + i * sizeof(SrmBinEntry);
      pl_put16(e, kCodes[i]);
      pl_put16(e + 2, kCodes[i]);
      pl_put16(e + 4, 9);
      e[6] = 1;
    }
  }
  return sizeof(SrmBinConfigInitial);
}

DWORD InitialOptConfig(BYTE *buf) {
  if (buf) {
    std::memset(buf, 0, sizeof(SrmOptConfigInitial));
    pl_put32(buf, sizeof(SrmOptConfigInitial) - 4);
    pl_put32(buf + 4, 1);
    pl_put16(buf + 8, 2001);
    pl_put16(buf + 10, 2001);
  }
  return sizeof(SrmOptConfigInitial);
}

DWORD InitialFontInfo(BYTE *buf) {
  if (buf) {
    pl_put32(buf, sizeof(SrmFontInfoInitial) - 4);
    pl_put32(buf + 4, 1);
    pl_put32(buf + 8, 2773);
  }
  return sizeof(SrmFontInfoInitial);
}

}  // namespace srm
