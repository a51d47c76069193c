/*
 * srm_direct.cpp - direct requests: GetPrinterStatusDirectA/W ask the
 * printer for a fresh value of an item before reading it, and
 * SetPrinterStatusDirectA/W send a value to the printer and answer the
 * printer's result.
 *
 * A request travels one of two roads, chosen by the handle's LMFunction
 * (read at open): nonzero, the request text goes through the server to
 * the printer's language monitor (SdbQueryPrinterData); 0, the request is
 * written to ReadRequest or WriteRequest and whoever serves those items
 * answers in RWResult (given up after 60 s, -38).  One request per
 * printer runs at a time over all processes: each holds the printer's
 * request mutex, waited for at most 30 s, from before it writes anything
 * until it has its result.
 *
 * The scrambled panel password of a settings exchange travels in
 * TunebayUstatusRead: once its request has a result, on either road, the
 * item is emptied before the mutex is released.
 */
#include <cstring>

#include "srm_request.h"
#include "srm_rights.h"

namespace srm {
namespace {

/* Flags that make a row direct-capable for reads. */
constexpr DWORD kDirectRead = SRM_ITEM_DIRECT | SRM_ITEM_DIRECT_READ;
/* Flags whose rows the read exports size by the server, as counted ones. */
constexpr DWORD kSizedByServer = SRM_ITEM_COUNTED | SRM_ITEM_SIZED_1 | SRM_ITEM_SIZED_2;

/* The value size a direct read answers without a buffer. */
LONG DirectValueSize(SrmManager *h, const ItemRow &row, DWORD *size) {
  *size = row.size;
  if (!(row.flags & kSizedByServer)) {
    return SRM_OK;
  }
  DbMutexHold hold(h->dbMutex);
  if (hold.rc() != SRM_OK) {
    return hold.rc();
  }
  LONG needed = 0;
  const LONG r = DbReadItem(h->session, row.name, nullptr, 0, &needed);
  *size = needed >= 4 ? static_cast<DWORD>(needed) - 4 : 0;
  return r;
}

/* Writes text (with its terminator) to a request item. */
LONG WriteRequestItem(SrmManager *h, const char *item, const std::string &text) {
  return WriteString(h->session, item, reinterpret_cast<const BYTE *>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1), 0);
}

/* The road without a monitor: text to item, then the wait for RWResult
 * (-38 after 60 s); a failure to start the wait or of the write is the
 * result. */
LONG AskThroughItems(SrmManager *h, const char *item, const std::string &text) {
  RwResultWait wait;
  LONG r = wait.Begin(h->session, h->database);
  if (r != SRM_OK) {
    return r;
  }
  r = WriteRequestItem(h, item, text);
  if (r != SDB_OK) {
    return r;
  }
  LONG result = SRM_E_TIMEOUT;
  return wait.Wait(kRwResultTimeoutMs, &result) ? result : SRM_E_TIMEOUT;
}

/*
 * DirectRead - a direct read of row (readable) into buf[size]: a row that
 * is not direct-capable is read as GetPrinterStatusA reads it; otherwise
 * the preconditions (-50, -48, -256), the request mutex (-38), the value
 * size without a buffer (-36), the request on the handle's road, and the
 * read of the item.  On the monitor's road "not obtained" (-38, which the
 * monitor answers every read with) falls back to the stored value; any
 * other nonzero answer is the result.
 */
LONG DirectRead(SrmManager *h, const ItemRow &row, BYTE *buf, DWORD size, LPDWORD returned) {
  Reply(returned, 0);
  if (!(row.flags & kDirectRead)) {
    return ReadRow(h, row, buf, size, returned);
  }
  if (!MonitorServes(h)) {
    return SRM_E_NOT_FOUND;
  }
  if (PortKindOf(h) == kPortKindRemote) {
    return SRM_E_PORT;
  }
  if (!(UserRights(h) & SRM_RIGHT_PRINT)) {
    return SRM_E_RIGHTS;
  }
  MutexHold req(h->reqMutex, kReqMutexTimeoutMs);
  if (req.rc() != SRM_OK) {
    return SRM_E_TIMEOUT;
  }
  DWORD valueSize = 0;
  if (!buf || size == 0) {
    const LONG r = DirectValueSize(h, row, &valueSize);
    Reply(returned, valueSize);
    return r == SDB_OK ? SRM_E_BUFFER : r;
  }
  LONG result;
  if (h->lmFunction) {
    const LONG w = WriteRequestItem(h, kReadRequestItem, row.name);
    if (w != SDB_OK) {
      return w;
    }
    if (!PortReady(h)) {
      return SRM_E_PORT;
    }
    const LONG answer = SendVerb(h, ReadVerb().verb);
    WriteDwordItem(h->session, kRwResultItem, static_cast<DWORD>(answer));
    result = answer == SDB_NO_PRINTER_DATA ? SRM_OK : answer;
  } else {
    result = AskThroughItems(h, kReadRequestItem, row.name);
  }
  if (result != SRM_OK) {
    return result;
  }
  return ReadRow(h, row, buf, size, returned);
}

/* Writes data for a direct write of row as its verb says; -19 when the
 * "W" item is missing or its write fails, else the write's result. */
LONG WriteForVerb(SrmManager *h, const ItemRow &row, const DirectVerb &v, const BYTE *data, DWORD length) {
  switch (v.written) {
    case Written::kString:
      return WriteString(h->session, row.name, data, length, row.size);
    case Written::kCountedText:
      return WriteCountedText(h->session, row.name, data, length);
    case Written::kDword:
      return WriteDwordItem(h->session, row.name, pl_get32(data));
    case Written::kItemName:
      break;
    case Written::kWItem: {
      const std::string wName = std::string(row.name) + "W";
      const ItemRow *w = FindRow(h, wName.c_str());
      if (!w) {
        return SRM_E_ITEM;
      }
      LONG r;
      if (RowKind(*w) == SRM_ITEM_COUNTED) {
        r = WriteCountedPayload(h, w->name, std::vector<BYTE>(data, data + length));
      } else {
        r = DbWriteItem(h->session, w->name, data, static_cast<LONG>(length));
      }
      return r == SDB_OK ? SRM_OK : SRM_E_ITEM;
    }
  }
  return SRM_E_ITEM;
}

/*
 * DirectWrite - a direct write of row (writable) of data[length], the
 * request mutex held: the verb's precondition (-50 without bidirectional
 * support), the write, and the request on the handle's road.
 */
LONG DirectWrite(SrmManager *h, const ItemRow &row, const BYTE *data, DWORD length) {
  const DirectVerb &v = WriteVerb(row.name);
  if (v.bidi && !BidiOn(h)) {
    return SRM_E_NOT_FOUND;
  }
  const LONG w = WriteForVerb(h, row, v, data, length);
  if (w != SRM_OK) {
    return w;
  }
  const std::string wName = std::string(row.name) + "W";
  if (!h->lmFunction) {
    return AskThroughItems(h, kWriteRequestItem, v.kind == SRM_VERB_W_ITEM ? wName : std::string(row.name));
  }
  if (v.kind == SRM_VERB_W_ITEM) {
    WriteRequestItem(h, kWriteRequestItem, wName);
  }
  if (!PortReady(h)) {
    return SRM_E_PORT;
  }
  const LONG answer = SendVerb(h, v.verb);
  if (v.from == ResultFrom::kServer) {
    WriteDwordItem(h->session, kRwResultItem, static_cast<DWORD>(answer));
    return answer;
  }
  DWORD written = 0;
  return ReadDwordItem(h->session, kRwResultItem, &written) == SDB_OK ? static_cast<LONG>(written) : answer;
}

/* The write export's body after the item is resolved. */
LONG SetDirect(SrmManager *h, const ItemRow &row, const BYTE *data, DWORD length) {
  if (!(row.flags & SRM_ITEM_WRITABLE)) {
    return SRM_E_ITEM;
  }
  if (!(row.flags & SRM_ITEM_DIRECT)) {
    /* ReadRequest and WriteRequest have neither verb nor setter. */
    return row.hooks.setter && data ? row.hooks.setter(h, row, data, length) : SRM_E_ITEM;
  }
  if (!data) {
    return SRM_E_BUFFER;
  }
  if (!MonitorServes(h)) {
    return SRM_E_NOT_FOUND;
  }
  if (!(row.flags & SRM_ITEM_NO_ADMIN) && !(UserRights(h) & SRM_RIGHT_ADMIN)) {
    return SRM_E_RIGHTS;
  }
  const DWORD kind = RowKind(row);
  if (kind != SRM_ITEM_STRING && kind != SRM_ITEM_COUNTED && length != row.size) {
    return SRM_E_BUFFER;
  }
  if (PortKindOf(h) == kPortKindRemote) {
    return SRM_E_PORT;
  }
  MutexHold req(h->reqMutex, kReqMutexTimeoutMs);
  if (req.rc() != SRM_OK) {
    return SRM_E_TIMEOUT;
  }
  const LONG result = DirectWrite(h, row, data, length);
  if (std::strcmp(row.name, kSecretItem) == 0) {
    ClearSecret(h->session);
  }
  return result;
}

}  // namespace
}  // namespace srm

/*
 * GetPrinterStatusDirectA - asks the printer for a fresh value of item,
 * then reads it as GetPrinterStatusA does.  -1, -19 (unknown or not
 * readable), -36 (buffer absent or small: *returned the size), -38 (the
 * request mutex did not come in 30 s, or nobody answered in 60 s), -48
 * (another computer's queue, port not ready), -50 (no monitor serves the
 * printer), -256 (no right to print), or the printer's code.
 */
PLAPI SrmStatus WINAPI GetPrinterStatusDirectA(ManagerHandle handle, LPCSTR item, LPVOID buffer, DWORD size,
                                               LPDWORD returned) try {
  srm::Reply(returned, 0);
  return srm::ReadExportA(handle, item, buffer, size, returned, srm::DirectRead);
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/* GetPrinterStatusDirectA of a wide item name, the value in the wide
 * layout as GetPrinterStatusW gives it. */
PLAPI SrmStatus WINAPI GetPrinterStatusDirectW(ManagerHandle handle, LPCWSTR item, LPVOID buffer, DWORD size,
                                               LPDWORD returned) try {
  srm::Reply(returned, 0);
  return srm::ReadExportW(handle, item, buffer, size, returned, srm::DirectRead);
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/*
 * SetPrinterStatusDirectA - sends data[length] of item to the printer
 * and answers its result.  A writable item that is not direct-capable
 * runs its setter (-19 without one: ReadRequest, WriteRequest).  -1, -19,
 * -33, -36 (no data; a fixed item of another length), -38, -48, -50 (no
 * monitor, or no bidirectional support for the exchange items), -256, or
 * the printer's code.
 */
PLAPI SrmStatus WINAPI SetPrinterStatusDirectA(ManagerHandle handle, LPCSTR item, LPCVOID data, DWORD length) try {
  return srm::WithItem(handle, item, [&](SrmManager *h, const srm::ItemRow &row) -> LONG {
    return srm::SetDirect(h, row, static_cast<const BYTE *>(data), length);
  });
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/* SetPrinterStatusDirectA of wide data: text items are converted to ANSI
 * (-34 no data, -33 nothing to convert). */
PLAPI SrmStatus WINAPI SetPrinterStatusDirectW(ManagerHandle handle, LPCWSTR item, LPCVOID data, DWORD length) try {
  return srm::WriteExportW(handle, item, data, length, srm::SetDirect);
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}
