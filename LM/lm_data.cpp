/*
 * lm_data.cpp - GetPrinterDataFromPort, the monitor's second door.
 *
 * With a nonzero control code it is a device request on the port: the
 * cancel and reset codes (7 and 0x160008) end a PostScript job with its
 * trailer and end the job tracking with cancellation without calling the
 * port monitor; the device-ID code is answered without asking the printer
 * while data moves in receive-budget mode; every other code goes to the
 * port monitor.
 *
 * Control code 0 is the command channel: the value name a program asked
 * GetPrinterData for is a command, matched case-sensitively against one
 * table, top to bottom (exact names and prefixes whose rest is the
 * argument).  A 32-bit answer goes into the caller's 4-byte buffer with
 * needed size 4 and the call fails with last error 87 (122 when the buffer
 * is missing or short): callers read the buffer, not the result.  Only
 * "TunebayUstatusEnd:" answers TRUE.  The "LM_" names answer blocks of the
 * port's configuration cache, asking the printer again when the answers
 * are a second old.
 */
#include <cstring>

#include "lm.h"

/* ControlCode: a nonzero control code, with the port mutex state of
 * the caller in *m (released and taken again by the cancel's resend
 * loop).  The port monitor's answer, or FALSE where the monitor answers
 * itself. */
static BOOL ControlCode(LmPortContext *ctx, DWORD control, LPWSTR valueName, LPWSTR in, DWORD inSize, LPWSTR out,
                        DWORD outSize, LPDWORD needed, LmMutexState *m) {
  if (!ctx->pm.pfnGetPrinterDataFromPort) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const bool cancel = control == kLmSoftReset || control == kLmParSetInformation;
  if (cancel) {
    if (lm_Has(ctx, kLmJobActive) && !lm_Has(ctx, kLmNoJobInfo)) {
      lm_SetJobStatusBits(ctx, kLmJobCancel, 0);
    }
    lm_SetFlags(ctx, kLmCancelCode);
  }
  if (!lm_Has(ctx, kLmPortOpen) && !lm_OpenForStatus(ctx)) {
    return FALSE;
  }
  if (control == kLmSoftReset && lm_IsUsb(ctx)) {
    /* The printer stopped taking the job: what was sent last goes again
     * while the printer answers; after a minute the cancel mark goes, and
     * the loop ends after kLmCancelBoundMs or when the port closes. */
    DWORD since = 0;
    bool unmarked = false;
    lm_TimerStart(&since);
    while (ctx->lastWriteError && ctx->lastWriteError != ERROR_CANCELLED && !lm_Has(ctx, kLmNotResponding) &&
           !lm_Has(ctx, kLmClosing) && !lm_TimerPassed(&since, kLmCancelBoundMs)) {
      if (!unmarked && lm_TimerPassed(&since, kLmLoopBoundMs)) {
        lm_SetJobStatusBits(ctx, 0, kLmJobCancel);
        unmarked = true;
      }
      lm_GivePortMutex(ctx, *m);
      Sleep(kLmCancelResendMs);
      *m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
      if (lm_Has(ctx, kLmNotResponding)) {
        break;
      }
      lm_Send(ctx, ctx->tail, DWORD(ctx->tailHeld), nullptr, false, false);
    }
  }
  BOOL result = FALSE;
  lm_Lock(ctx);
  if (control == kLmParQueryDeviceId && lm_BudgetMode(ctx) && ctx->sendingMark) {
    ctx->deviceIdSkipped = 1;
    if (out && outSize) {
      reinterpret_cast<BYTE *>(out)[0] = 0;
    }
    if (needed) {
      *needed = 1;
    }
    result = TRUE;
  } else if (cancel) {
    if (ctx->postScriptJob && !ctx->postScriptTrailer) {
      char trailer[kLmHeaderBuffer];
      const bool usb = lm_IsUsb(ctx);
      DWORD n = lm_BuildTrailer(ctx->jobName, usb, true, trailer);
      if (usb) {
        lm_StoreJobName(ctx, ctx->jobName, true);
      }
      lm_Send(ctx, reinterpret_cast<BYTE *>(trailer), n, nullptr, true, false);
      ctx->postScriptTrailer = 1;
    }
    lm_EndJobTracking(ctx, true);
    SetLastError(ERROR_SUCCESS);
    result = FALSE;
  } else {
    if (control == kLmParQueryDeviceId && lm_BudgetMode(ctx)) {
      Sleep(200);
    }
    result = ctx->pm.pfnGetPrinterDataFromPort(ctx->portHandle, control, valueName, in, inSize, out, outSize,
                                               needed);
  }
  if (control == kLmParSetInformation && in && inSize >= 1 && reinterpret_cast<const BYTE *>(in)[0] == 1 &&
      lm_IsUsb(ctx)) {
    ctx->resetSeen = 1;
  }
  DWORD e = GetLastError();
  lm_Unlock(ctx);
  if (control == kLmSoftReset && lm_Has(ctx, kLmJobActive)) {
    Sleep(1000);
  }
  SetLastError(e);
  return result;
}

/* lm_ControlCode: ControlCode for a caller that holds the port mutex and
 * keeps it. */
BOOL lm_ControlCode(LmPortContext *ctx, DWORD control, LPWSTR in, DWORD inSize, LPWSTR out, DWORD outSize,
                    LPDWORD needed) {
  LmMutexState m = kLmMutexNone; /* the caller's hold is not given up here */
  return ControlCode(ctx, control, nullptr, in, inSize, out, outSize, needed, &m);
}

/* ---- control code 0: the commands ---- */
namespace {

/* What a command is called with. */
struct Call {
  LmPortContext *ctx;
  const WCHAR *name; /* the whole value name          */
  const WCHAR *arg;  /* the rest after a prefix       */
  BYTE *out;         /* the caller's buffer (or NULL) */
  DWORD outSize;
  DWORD *needed;     /* never NULL here               */
};

/* A command's handler: the call's result, the last error set. */
typedef BOOL (*Handler)(Call &c);

/* The 32-bit answer: needed 4; written with last error 87 when the buffer
 * holds 4 bytes, else last error 122. */
BOOL Answer(Call &c, LONG value) {
  *c.needed = 4;
  if (!c.out || c.outSize < 4) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(c.out, &value, 4);
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

/* The buffer can take a 32-bit answer (else needed 4, last error 122). */
bool Room(Call &c) {
  *c.needed = 4;
  if (!c.out || c.outSize < 4) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  return true;
}

bool Busy(const LmPortContext *ctx) { return lm_Has(ctx, kLmJobActive) || ctx->exchangeOpen; }

BOOL IsWakeup(Call &c) { return Answer(c, 330); }

BOOL Refresh(Call &c) {
  if (!Room(c)) {
    return FALSE;
  }
  return Answer(c, Busy(c.ctx) ? -38 : lm_Refresh(c.arg, c.ctx));
}

BOOL WakeUp(Call &c) {
  if (!Room(c)) {
    return FALSE;
  }
  LmPortContext *ctx = c.ctx;
  if (ctx->pollingOn) {
    return Answer(c, -19);
  }
  lm_AskPolling(ctx, kLmAskWakeUp);
  if (ctx->portKind & kLmKindOther) {
    lm_RefreshClients(ctx);
    ctx->pollingOn = 0;
  }
  return Answer(c, 0);
}

BOOL StopPolling(Call &c) {
  if (!Room(c)) {
    return FALSE;
  }
  if (!c.ctx->pollingOn) {
    return Answer(c, -19);
  }
  c.ctx->pollingOn = 0;
  return Answer(c, 0);
}

BOOL Suspend(Call &c) {
  if (!Room(c)) {
    return FALSE;
  }
  LmPortContext *ctx = c.ctx;
  if (lm_Has(ctx, kLmJobActive)) {
    return Answer(c, -19);
  }
  if (lm_Has(ctx, kLmStatusThreadStarted)) {
    ctx->suspendRequest = 1;
    if (ctx->statusStopEvent) {
      SetEvent(ctx->statusStopEvent);
    }
    WaitForSingleObject(ctx->statusStoppedEvent, kLmSuspendWaitMs);
  }
  return Answer(c, 0);
}

/* The answers are older than kLmStaleAnswerMs, never stamped, or the tick
 * counter went back. */
bool Stale(LmPortContext *ctx) {
  if (ctx->answers[0].size == kLmUnbound) {
    return true;
  }
  const DWORD now = GetTickCount();
  return now < ctx->answerTick || now - ctx->answerTick >= kLmStaleAnswerMs;
}

/* The eight configuration names: a block of the port's answer table. */
BOOL Config(Call &c) {
  LmPortContext *ctx = c.ctx;
  *c.needed = 0;
  if (Stale(ctx)) {
    lm_ClearFlags(ctx, kLmTerminate);
    lm_RefreshClients(ctx);
    LmMutexState m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
    lm_PollDeviceId(ctx);
    lm_GivePortMutex(ctx, m);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  if (lm_Has(ctx, kLmNotResponding)) {
    /* -1, cut to the buffer: a 2-byte answer gets 2 bytes of it. */
    const LONG none = -1;
    if (c.out && c.outSize) {
      std::memcpy(c.out, &none, c.outSize < 4 ? c.outSize : 4);
    }
    return FALSE;
  }
  char name[256] = {}; /* 255 bytes and the zero */
  lm_WideToAnsiCut(c.name, name, sizeof name - 1);
  lm_Lock(ctx);
  for (DWORD i = 1; i < kLmAnswerRows; ++i) {
    const LmAnswerRow &row = ctx->answers[i];
    if (!row.name || std::strcmp(row.name, name) != 0) {
      continue;
    }
    if (c.out && c.outSize) {
      const DWORD n = c.outSize < row.size ? c.outSize : row.size;
      if (row.data) {
        std::memcpy(c.out, row.data, n);
      }
      *c.needed = n;
    } else {
      *c.needed = row.size;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
    }
    break;
  }
  lm_Unlock(ctx);
  return FALSE;
}

BOOL ServiceTagStatus(Call &c) { return Answer(c, LONG(c.ctx->serviceTagState)); }
BOOL DisplayLangStatus(Call &c) { return Answer(c, LONG(c.ctx->displayLangState)); }

/* A job listed on the port (the spooler's queue for its printer). */
bool JobListed(LmPortContext *ctx) { return ctx->jobHead || lm_Has(ctx, kLmJobActive) || lm_CountWaitingJobs(ctx); }

/* Sends a query; when not all went, the rest is flushed after 3 s.  False
 * when that failed or nothing went. */
bool SendQuery(LmPortContext *ctx, const char *query, DWORD n) {
  DWORD sent = 0;
  BOOL ok = lm_Send(ctx, reinterpret_cast<const BYTE *>(query), n, &sent, false, false);
  if (ok && !ctx->pendingCount) {
    return true;
  }
  if (!sent) {
    lm_DropPending(ctx);
    return false;
  }
  Sleep(kLmFlushWaitMs);
  lm_FlushPending(ctx, kLmLoopBoundMs);
  return ctx->pendingCount == 0;
}

/* The service-tag and display-language queries: the query sent, the
 * replies read up to 10 times 300 ms apart until the answer came.  The
 * state word says how it went. */
struct Query {
  const char *text; /* the query bytes */
  DWORD length;
  DWORD LmPortContext::*state;
  bool (*arrived)(LmPortContext *ctx);
  void (*clear)(LmPortContext *ctx);
};

void RunQuery(LmPortContext *ctx, const Query &q) {
  q.clear(ctx);
  ctx->*q.state = 1;
  if (!lm_IsUsb(ctx) || !ctx->items) {
    return;
  }
  if (JobListed(ctx)) {
    ctx->*q.state = ERROR_INVALID_PRINTER_STATE;
    return;
  }
  LmMutexState m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
  lm_PollDeviceId(ctx);
  if (lm_Has(ctx, kLmNotResponding)) {
    ctx->*q.state = ERROR_DEVICE_NOT_CONNECTED;
    lm_GivePortMutex(ctx, m);
    return;
  }
  bool took = false;
  if (!lm_TakePort(ctx, &took)) {
    lm_GivePortMutex(ctx, m);
    return;
  }
  lm_DrainInput(ctx, false);
  if (!SendQuery(ctx, q.text, q.length)) {
    ctx->*q.state = ERROR_INVALID_PRINTER_STATE;
  } else {
    for (DWORD i = 0; i < kLmQueryReads; ++i) {
      if (!lm_ReadAndParse(ctx, false)) {
        ctx->*q.state = ERROR_INVALID_PRINTER_STATE;
        break;
      }
      if (q.arrived(ctx)) {
        ctx->*q.state = 0;
        break;
      }
      Sleep(kLmQueryPauseMs);
    }
  }
  lm_GivePort(ctx, took);
  lm_GivePortMutex(ctx, m);
}

const char kServiceTagQuery[] = "\x1b%-12345X@PJL INFO SERVICETAG\r\n\x1b%-12345X";
const char kDisplayLangQuery[] = "\x1b%-12345X@PJL DINQUIRE LANG\r\n\x1b%-12345X";
static_assert(sizeof kServiceTagQuery - 1 == 40 && sizeof kDisplayLangQuery - 1 == 38, "the query blocks");

const Query kServiceTag = {
    kServiceTagQuery, 40, &LmPortContext::serviceTagState, [](LmPortContext *ctx) { return ctx->serviceTag[0] != 0; },
    [](LmPortContext *ctx) { std::memset(ctx->serviceTag, 0, sizeof ctx->serviceTag); }};
const Query kDisplayLang = {
    kDisplayLangQuery, 38, &LmPortContext::displayLangState, [](LmPortContext *ctx) { return ctx->displayLang != 0; },
    [](LmPortContext *ctx) { ctx->displayLang = 0; }};

/* "LM_ServiceTag": the tag as text (empty without an answer). */
BOOL ServiceTag(Call &c) {
  RunQuery(c.ctx, kServiceTag);
  char tag[sizeof c.ctx->serviceTag + 1] = {};
  std::memcpy(tag, c.ctx->serviceTag, sizeof c.ctx->serviceTag - 1);
  const DWORD n = DWORD(std::strlen(tag)) + 1;
  if (c.out && c.outSize) {
    const DWORD k = c.outSize < n ? c.outSize : n;
    std::memcpy(c.out, tag, k);
    c.out[k - 1] = 0;
  }
  *c.needed = n;
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

/* "LM_DisplayLang": the panel language as a 16-bit value. */
BOOL DisplayLang(Call &c) {
  RunQuery(c.ctx, kDisplayLang);
  const WORD lang = c.ctx->displayLang;
  if (c.out && c.outSize >= 2) {
    std::memcpy(c.out, &lang, 2);
  }
  *c.needed = 2;
  SetLastError(c.out && c.outSize >= 2 ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER);
  return FALSE;
}

/* The three exchange starts. */
BOOL RelayStart(Call &c) {
  LmPortContext *ctx = c.ctx;
  lm_EndAbandonedExchange(ctx);
  const LONG preset = Busy(ctx) ? -38 : 0;
  const LONG rc = lm_RelayOpen(c.arg, ctx, preset);
  if (rc == 0) {
    lm_TimerStart(&ctx->exchangeTick);
    ctx->exchangeOpen = 1;
    InterlockedExchange(&ctx->portBusy, 1);
    return FALSE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL RelayRead(Call &c) {
  lm_EndAbandonedExchange(c.ctx);
  const LONG rc = lm_RelayRead(c.arg, c.ctx, c.ctx->exchangeOpen ? 0 : ERROR_INVALID_PARAMETER);
  if (rc != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
  }
  return FALSE;
}

BOOL RelayEnd(Call &c) {
  lm_RelayClose(c.arg, c.ctx);
  lm_EndExchange(c.ctx);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

/* "Tunebay:" and "Tunebay2:": the relay's result is the answer. */
BOOL RelaySend(Call &c, bool expectAnswer) {
  LmPortContext *ctx = c.ctx;
  lm_EndAbandonedExchange(ctx);
  LONG preset = 0;
  if (Busy(ctx)) {
    preset = -38;
  } else if (!c.out || c.outSize < 4) {
    preset = ERROR_INSUFFICIENT_BUFFER;
  }
  const LONG rc = lm_RelaySend(c.arg, ctx, expectAnswer, preset);
  return Answer(c, rc);
}
BOOL Tunebay(Call &c) { return RelaySend(c, true); }
BOOL Tunebay2(Call &c) { return RelaySend(c, false); }

/* "GetPJL:": the caller's PJL sent as it is, what the printer answers
 * copied into the buffer. */
BOOL GetPjl(Call &c) {
  LmPortContext *ctx = c.ctx;
  SetLastError(ERROR_INVALID_PARAMETER);
  if (!lm_IsUsb(ctx) || !ctx->items || JobListed(ctx)) {
    return FALSE;
  }
  LmMutexState m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
  if (m == kLmMutexTimedOut) {
    return FALSE;
  }
  lm_PollDeviceId(ctx);
  bool took = false;
  char *query = lm_WideToAnsi(c.arg);
  if (query && !lm_Has(ctx, kLmNotResponding) && lm_TakePort(ctx, &took)) {
    lm_DrainInput(ctx, false);
    if (SendQuery(ctx, query, DWORD(std::strlen(query)))) {
      Sleep(kLmStaleAnswerMs);
      BYTE *answer = nullptr;
      DWORD capacity = 0, length = 0;
      lm_ReadAll(ctx, &answer, &capacity, &length);
      const DWORD n = c.out ? (c.outSize < length ? c.outSize : length) : 0;
      if (n) {
        std::memcpy(c.out, answer, n);
      }
      *c.needed = n;
      lm_Free(answer);
    }
    lm_GivePort(ctx, took);
  }
  lm_Free(query);
  lm_GivePortMutex(ctx, m);
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

/* One command: its name, prefix or exact, whether it clears the
 * terminate mark, its handler. */
struct Command {
  const WCHAR *name;
  bool prefix;
  bool clearsMark;
  Handler run;
};

const Command kCommands[] = {
    {u"IsWakeup", false, false, IsWakeup},
    {u"Refresh:", true, true, Refresh},
    {u"Wake Up", false, true, WakeUp},
    {u"Stop Polling", false, false, StopPolling},
    {u"Suspend", false, false, Suspend},
    {u"LM_InputTray", true, false, Config},
    {u"LM_SysName", true, false, Config},
    {u"LM_MemorySizeInKByte", true, false, Config},
    {u"LM_MemorySizeInMByte", true, false, Config},
    {u"LM_RamDisk", true, false, Config},
    {u"LM_DuplexModule", true, false, Config},
    {u"LM_HardDisk", true, false, Config},
    {u"LM_Finisher", true, false, Config},
    {u"LM_ServiceTagStatus", true, true, ServiceTagStatus},
    {u"LM_DisplayLangStatus", true, true, DisplayLangStatus},
    {u"LM_DisplayLang", true, true, DisplayLang},
    {u"LM_ServiceTag", true, true, ServiceTag},
    {u"TunebayUstatusStart_MachineCheck:", true, true, RelayStart},
    {u"TunebayUstatusStart_Send:", true, true, RelayStart},
    {u"TunebayUstatusStart:", true, true, RelayStart},
    {u"TunebayUstatusRead:", true, false, RelayRead},
    {u"TunebayUstatusEnd:", true, false, RelayEnd},
    {u"Tunebay2:", true, true, Tunebay2},
    {u"Tunebay:", true, true, Tunebay},
    {u"GetPJL:", true, true, GetPjl},
};

/* The rest of `name` after `head`, or NULL when it does not match. */
const WCHAR *Match(const WCHAR *name, const Command &cmd) {
  size_t i = 0;
  for (; cmd.name[i]; ++i) {
    if (name[i] != cmd.name[i]) {
      return nullptr;
    }
  }
  return cmd.prefix || !name[i] ? name + i : nullptr;
}

}  // namespace

/* lm_FindCommand: the row of the command table that `name` selects (the
 * first that matches), with *arg the rest of the name after it; -1 when
 * none does. */
int lm_FindCommand(const WCHAR *name, const WCHAR **arg) {
  *arg = nullptr;
  for (size_t i = 0; name && i < sizeof kCommands / sizeof kCommands[0]; ++i) {
    if (const WCHAR *rest = Match(name, kCommands[i])) {
      *arg = rest;
      return int(i);
    }
  }
  return -1;
}

/* PortDataCommand: control code 0 (see the file comment). */
static BOOL PortDataCommand(LmPortContext *ctx, LPWSTR valueName, LPWSTR out, DWORD outSize, LPDWORD needed) {
  DWORD ignored = 0;
  const WCHAR *arg = nullptr;
  const int row = lm_FindCommand(valueName, &arg);
  if (row < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Command &cmd = kCommands[row];
  if (cmd.clearsMark) {
    lm_ClearFlags(ctx, kLmTerminate);
  }
  Call c{ctx, valueName, arg, reinterpret_cast<BYTE *>(out), out ? outSize : 0, needed ? needed : &ignored};
  return cmd.run(c);
}

/* GetPrinterDataFromPort: see the file comment.  NULL or unknown handle:
 * ERROR_INVALID_PARAMETER. */
BOOL WINAPI GetPrinterDataFromPort(HANDLE h, DWORD control, LPWSTR valueName, LPWSTR in, DWORD inSize, LPWSTR out,
                                   DWORD outSize, LPDWORD needed) {
  LmPortContext *ctx = lm_Acquire(h);
  if (!ctx) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (control == 0) {
    BOOL ok = PortDataCommand(ctx, valueName, out, outSize, needed);
    DWORD e = GetLastError();
    lm_Release(ctx);
    SetLastError(e);
    return ok;
  }
  LmMutexState m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
  BOOL ok = ControlCode(ctx, control, valueName, in, inSize, out, outSize, needed, &m);
  DWORD e = GetLastError();
  lm_GivePortMutex(ctx, m);
  lm_Release(ctx);
  SetLastError(e);
  return ok;
}
