/*
 * queries.cpp - the DEVMODE queries without user interface
 * (queries.h): the document-properties query, DrvConvertDevMode's and
 * DevQueryPrintEx's bodies, and the typed error formatter.
 */
#include "queries.h"

#include <stddef.h>
#include <string.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "defaults.h"
#include "devm_merge.h"
#include "devq.h"
#include "entry_items.h"
#include "kernel32.h"
#include "log.h"
#include "printer_cache.h"
#include "printer_level.h"
#include "settings_blocks.h"
#include "util.h"
#include "winerror.h"

namespace pdrv {
namespace {

constexpr DWORD kUserDefaultMode = 0x40;   /* the user's default settings */
constexpr WORD kItemKeepGlobalSize = 1341; /* a GlobalAlloc output gets what fits */

/* Whether an input DEVMODE's item passes the value check. */
bool Passes(DriverContext *context, WORD ddmid, const DEVMODEW *in, BYTE *printerData) {
  return devm_CheckItemValue(context, ddmid, const_cast<DEVMODEW *>(in), printerData, 2) != 0;
}

/* The length of the copy to the caller's output (step 5 of the query). */
DWORD CopyLength(DriverContext *context, const DOCUMENTPROPERTYHEADER *h, const BYTE *result, BYTE *printerData) {
  if (entry::On(kItemKeepGlobalSize, result, printerData)) {
    if (HGLOBAL block = GlobalHandle(h->pdmOut)) {
      /* a smaller block gets the public part only, never more than it holds */
      return GlobalSize(block) >= kPrivateDevmodeSize ? kPrivateDevmodeSize : kPublicDevmodeSize;
    }
  }
  if (h->pdmIn && Passes(context, 2, h->pdmIn, printerData) && Passes(context, 4, h->pdmIn, printerData))
    return h->pdmIn->dmDriverExtra == 0 ? kPublicDevmodeSize : kPrivateDevmodeSize;
  return kPrivateDevmodeSize;
}

/* The trace's dumps of the query; an input shorter than the driver's
 * DEVMODE is dumped by its public part only. */
void DumpQuery(const DEVMODEW *in, const DEVMODEW *out, const BYTE *printerData) {
  if (!log_IsEnabled())
    return;
  if (in && DWORD(in->dmSize) + in->dmDriverExtra >= kPrivateDevmodeSize)
    log_DumpItems(0x40000, u"<INPUT  DEVMODE>", in, printerData);
  else if (in)
    log_DumpPublicDevmode(u"<INPUT  DEVMODE>", in);
  if (out && printerData)
    log_DumpItems(0x40000, u"<OUTPUT DEVMODE>", out, printerData);
}

}  // namespace

int ddi_CopyColorRequest(const DEVMODEW *in, DEVMODEW *out) {
  if (!in || !out)
    return 0;
  if (!util_IsWindowsVersionAtLeast(6, 2))
    return 1;
  if (in->dmSize < offsetof(DEVMODEW, dmColor) + sizeof in->dmColor)
    return 0;
  if (in->dmFields & DM_COLOR)
    out->dmColor = in->dmColor;
  return 1;
}

LONG ddi_QueryDocumentProperties(DOCUMENTPROPERTYHEADER *h) {
  if (!h)
    return -1;
  h->cbOut = kPrivateDevmodeSize;
  if (h->fMode == 0 || !h->pdmOut)
    return LONG(kPrivateDevmodeSize);
  if (!(h->fMode & (DM_UPDATE | DM_COPY))) {
    DumpQuery(h->pdmIn, nullptr, nullptr);
    return 1;
  }
  /* The printer's prepared state, kept per process while nothing it was
   * made from changes (printer_cache.h): this call's own copies of its
   * settings; the kept paper table stays aside, so the merge runs as on
   * a context opened for the call. */
  const std::shared_ptr<PreparedPrinter> prepared = pcache_Acquire(h->hPrinter);
  std::lock_guard<std::mutex> hold(prepared->use);
  DriverContext *context = prepared->context;
  if (!context)
    return -1;
  if (!prepared->loaded)
    return -1;
  context->printer = h->hPrinter;
  std::vector<BYTE> settings(prepared->settings), printerData(prepared->printerData);
  auto *dm = reinterpret_cast<DEVMODEW *>(settings.data());
  void *papers = context->papers;
  context->papers = nullptr;
  LONG result = 1;
  const bool merge = h->pdmIn && !(h->fMode & kUserDefaultMode) && Passes(context, 4, h->pdmIn, printerData.data());
  if (merge && (!devm_Merge(context, dm, h->pdmIn, printerData.data(), h->hPrinter, 2) ||
                !ddi_CopyColorRequest(h->pdmIn, dm)))
    result = -1;
  if (result == 1) {
    const DWORD length = CopyLength(context, h, settings.data(), printerData.data());
    memcpy(h->pdmOut, settings.data(), length);
    if (length != kPrivateDevmodeSize)
      h->pdmOut->dmDriverExtra = 0;
    DumpQuery(h->pdmIn, h->pdmOut, printerData.data());
  }
  context->papers = papers;
  return result;
}

int devq_FormatError(HMODULE module, WCHAR *buffer, DWORD capacity, DWORD *needed, const WCHAR *format,
                     std::initializer_list<DevqArg> args) {
  std::u16string text;
  const DevqArg *next = args.begin();
  auto take = [&]() -> const DevqArg * { return next != args.end() ? next++ : nullptr; };
  auto hex = [&](UINT64 v, bool upper) {
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::u16string s;
    do
      s.insert(s.begin(), char16_t(digits[v & 15])), v >>= 4;
    while (v);
    return s;
  };
  auto dec = [](INT64 v) {
    std::u16string s;
    const bool neg = v < 0;
    UINT64 u = neg ? UINT64(0) - UINT64(v) : UINT64(v);
    do
      s.insert(s.begin(), char16_t(u'0' + u % 10)), u /= 10;
    while (u);
    return neg ? u"-" + s : s;
  };
  for (const WCHAR *p = format; p && *p; ++p) {
    if (*p != u'%') {
      text.push_back(*p);
      continue;
    }
    if (!p[1])
      break;
    const WCHAR c = *++p;
    const DevqArg *a =
        (c == u'!' || c == u's' || c == u'c' || c == u'd' || c == u'u' || c == u'x' || c == u'X') ? take() : nullptr;
    switch (c) {
      case u'!': {
        WCHAR s[257] = {};
        if (a && module)
          LoadStringW(module, UINT(a->number), s, 257);
        text += s;
        break;
      }
      case u's':
        for (const WCHAR *t = a && a->kind == DevqArg::kText ? a->text : nullptr; t && *t; ++t)
          text.push_back(*t);
        break;
      case u'c':
        if (a)
          text.push_back(WCHAR(a->number));
        break;
      case u'd':
        text += dec(a ? a->number : 0);
        break;
      case u'u':
        text += dec(a ? INT64(UINT32(a->number)) : 0);
        break;
      case u'x':
      case u'X':
        text += hex(a ? UINT32(a->number) : 0, c == u'X');
        break;
      default:
        text.push_back(c);
        break;
    }
  }
  if (needed)
    *needed = DWORD(text.size() + 1);
  if (!buffer || capacity == 0)
    return 0;
  const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  memcpy(buffer, text.data(), n * sizeof(WCHAR));
  buffer[n] = 0;
  return int(n);
}

}  // namespace pdrv
