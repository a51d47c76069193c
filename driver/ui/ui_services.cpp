/*
 * ui_services.cpp - the window-free services of the settings pages: the
 * counted list, value and text conversions, the text helpers and the
 * session lookup of a dialog window.
 */
#include "ui_services.h"

#include <string.h>

#include "item_access.h"
#include "kernel32.h"
#include "user32.h"
#include "util.h"
#include "units.h"
#include "value_helpers.h"

namespace pdrv {



/* ---- Values ---- */

namespace {

/* Items kept in tenths and shown whole. */
bool IsTenthsItem(WORD ddmid) {
  return ddmid == 268 || ddmid == 269 || ddmid == 311 || ddmid == 324 || ddmid == 1856;
}
/* Base of a power-of-two item (392-403), 0 for others. */
INT64 PowerBase(WORD ddmid) {
  if (ddmid < 392 || ddmid > 403) return 0;
  static constexpr INT64 kBases[3] = {1, 256, 65536};
  return kBases[(ddmid - 392) % 3];
}
INT32 Saturate(INT64 v, INT64 lo, INT64 hi) { return INT32(v < lo ? lo : v > hi ? hi : v); }
constexpr INT64 kInt32Min = -2147483647LL - 1, kInt32Max = 2147483647LL;

}  // namespace

int uik_ConvertItemValue(int direction, WORD ddmid, WORD type, const void *value, INT32 *converted) {
  if (!value || !converted) return 0;
  const bool toStored = direction == 1;
  INT64 base = PowerBase(ddmid);
  if (!IsTenthsItem(ddmid) && !base) {
    *converted = ddm_ValueToInt(type, value);
    return 0;
  }
  INT32 in32;
  memcpy(&in32, value, sizeof(in32));
  SHORT in16;
  memcpy(&in16, value, sizeof(in16));
  const INT64 v = (base || ddmid == 1856) ? INT64(in32) : INT64(in16);
  if (base) {
    if (toStored) {
      /* Codes past the 32-bit range saturate instead of wrapping. */
      INT64 r = v < -3 ? base / 2 : v + 3 >= 40 ? kInt32Max : base << (v + 3);
      *converted = Saturate(r, kInt32Min, kInt32Max);
    } else if (v < base) {
      *converted = -4;
    } else {
      INT32 code = -3;
      for (INT64 b = base; b < v; b <<= 1) ++code;
      *converted = code;
    }
    return 1;
  }
  if (!toStored) {
    *converted = INT32(v / 10);
  } else if (ddmid == 1856 && type == 3) {
    *converted = Saturate(v * 10, 0, 65535);
  } else if (ddmid == 1856 && type == 2) {
    *converted = Saturate(v * 10, -32768, 32767);
  } else {
    *converted = Saturate(v * 10, kInt32Min, kInt32Max);
  }
  return 1;
}

LONG uik_ItemValueToInches(LONG tenthMm, WORD ddmid) {
  LONG v = util_TenthMmToHundredthInch(tenthMm);
  if (ddmid == 268 || ddmid == 269 || ddmid == 324) v = v < -19 ? -19 : v > 19 ? 19 : v;
  return v;
}

/* ---- Texts ---- */

int uik_WideToAnsi(const WCHAR *text, char **out, INT32 *length) {
  if (!text || !out) return 0;
  *out = nullptr;
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return 0;
  auto *buf = (char *)GlobalAlloc(GMEM_FIXED, size_t(n));
  if (!buf) return 0;
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, buf, n, nullptr, nullptr) != n) {
    GlobalFree(buf);
    return 0;
  }
  *out = buf;
  if (length) *length = n - 1;
  return 1;
}

int uik_AnsiToWide(const char *text, WCHAR **out, INT32 *length) {
  if (!text || !out) return 0;
  *out = nullptr;
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return 0;
  auto *buf = (WCHAR *)GlobalAlloc(GMEM_FIXED, size_t(n) * sizeof(WCHAR));
  if (!buf) return 0;
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, buf, n) != n) {
    GlobalFree(buf);
    return 0;
  }
  *out = buf;
  if (length) *length = n - 1;
  return 1;
}

namespace {
/* Last occurrence of c in text[from, end), or -1. */
INT32 LastOf(const WCHAR *text, INT32 from, INT32 end, WCHAR c) {
  for (INT32 k = end - 1; k >= from; --k)
    if (text[k] == c) return k;
  return -1;
}
}  // namespace

void uik_StripParenthesis(WCHAR *text, int mode) {
  if (!text) return;
  INT32 n = lstrlenW(text), open = LastOf(text, 0, n, u'(');
  if (open < 0) return;
  if (mode == 0) {
    text[open] = 0;
  } else if (mode == 2) {
    INT32 close = LastOf(text, open + 1, n, u')');
    if (close < 0) return;
    memmove(text + open, text + close + 1, size_t(n - close) * sizeof(WCHAR));
  }
}

int uik_ExtractBetween(WCHAR **out, INT32 *length, const WCHAR *text, WCHAR start, WCHAR end) {
  if (!out || !length || !text) return 0;
  INT32 n = lstrlenW(text);
  if (n <= 1) return 0;
  INT32 open = -1;
  for (INT32 k = 0; k < n && open < 0; ++k)
    if (text[k] == start) open = k;
  if (open < 0) return 0;
  INT32 close = LastOf(text, open + 1, n, end);
  if (close < 0) return 0;
  INT32 len = close - open - 1;
  auto *buf = (WCHAR *)GlobalAlloc(GMEM_FIXED, size_t(len + 1) * sizeof(WCHAR));
  if (!buf) return 0;
  memcpy(buf, text + open + 1, size_t(len) * sizeof(WCHAR));
  buf[len] = 0;
  *out = buf;
  *length = len;
  return 1;
}

/* ---- Dialog session ---- */

namespace {
/* The record in the window's DWLP_USER, or null. */
const UiDocument *DocumentOf(HWND window) {
  if (!window || !IsWindow(window)) return nullptr;
  return reinterpret_cast<const UiDocument *>(GetWindowLongPtrW(window, DWLP_USER));
}
}  // namespace

UiSession *uik_GetDialogSession(HWND window) {
  const UiDocument *d = DocumentOf(window);
  return d ? d->session : nullptr;
}

HANDLE uik_GetDialogPrinter(HWND window) {
  const UiSession *s = uik_GetDialogSession(window);
  return s ? s->printer : nullptr;
}

int uik_GetDialogSettings(HWND window, BYTE **settings, BYTE **printerData) {
  const UiDocument *d = DocumentOf(window);
  if (!d || !settings || !printerData || !d->working.settings || !d->working.printerData) return 0;
  *settings = d->working.settings;
  *printerData = d->working.printerData;
  return 1;
}

BOOL uisess_HasCapability(const UiSession *session, DWORD code) {
  return session ? util_TestFeatureBit(session->features, code) : FALSE;
}

int uisess_GetUnitFlags(const UiSession *session, DWORD *inch, DWORD *oneDecimal) {
  if (!session || !inch || !oneDecimal) return 0;
  *inch = uisess_HasCapability(session, 0xFFFF0022) && session->shownUnits != 0 ? 1 : 0;
  *oneDecimal = uisess_HasCapability(session, 0xFFFF0023) ? 1 : 0;
  return 1;
}

int uictx_GetItem(const DialogContext *context, WORD ddmid, UINT64 *value) {
  if (!context || !value || !context->settings) return 0;
  WORD type = 0;
  INT32 size = 0;
  *value = 0;
  return ddm_GetItem(ddmid, reinterpret_cast<const DEVMODEW *>(context->settings), context->printerData, &type,
                     &size, value) == 0
             ? 1
             : 0;
}

int uictx_GetSettings(const DialogContext *context, BYTE **settings, BYTE **printerData) {
  if (!context || !settings || !printerData || !context->settings || !context->printerData) return 0;
  *settings = context->settings;
  *printerData = context->printerData;
  return 1;
}

}  // namespace pdrv
