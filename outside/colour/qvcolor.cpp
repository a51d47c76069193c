/*
 * qvcolor.cpp - stand-in of the model's outside colour engine (qvcolor.dll
 * in the driver folder, name-table string 4): the seven ZRT_* exports of
 * zrt_api.h, which record every call, and two exports tests use to script
 * and read it.
 *
 * The handle is 0x5A5A0000 plus the number of loads; ZRT_ColorConvert32
 * writes each byte inverted (255 - v), so a conversion shows on the page.
 * QVC_Script(entry, result) makes entry n (0-6 in kZrtNames' order)
 * answer `result` (a load answering 0 handle for any nonzero result);
 * entry 7 scripts only ZRT_CreateParam_End32's answer when no failure is
 * set (1: the engine declines).  QVC_Log copies the record: one line per
 * call, "NAME args".  The record lives with the module while it stays
 * loaded.
 */
#include <stdio.h>
#include <string.h>

#include <string>

#include "windows.h"
#include "zrt_api.h"

namespace {

std::string g_log;          /* the calls so far                        */
int g_fail = -1;            /* the entry scripted to fail, or -1       */
int g_failResult = 0;       /* its answer                              */
int g_endResult = 0;        /* ZRT_CreateParam_End32's ordinary answer */
UINT64 g_loads = 0;         /* loads so far                            */

void Note(const char *name, const std::string &args) { g_log += std::string(name) + " " + args + "\n"; }

std::string Num(long long v) { return std::to_string(v); }

int Answer(int entry) { return g_fail == entry ? g_failResult : 0; }

}  // namespace

extern "C" {

PLAPI UINT64 ZRT_LoadZRT32(const WCHAR *parameterFile) {
  std::string name;
  for (const WCHAR *p = parameterFile; p && *p; ++p) name += char(*p < 128 ? *p : '?');
  Note("ZRT_LoadZRT32", name);
  if (g_fail == 0 && g_failResult) return 0;
  return 0x5A5A0000ull + ++g_loads;
}

PLAPI int ZRT_FreeZRT32(UINT64 handle) {
  Note("ZRT_FreeZRT32", Num((long long)handle));
  return Answer(1);
}

PLAPI int ZRT_CreateParam_Begin32(UINT64 handle, WORD mode, const ZrtImageInfo *info) {
  Note("ZRT_CreateParam_Begin32", Num((long long)handle) + " " + Num(mode) + " " + Num(info ? info->images : -1));
  return Answer(2);
}

PLAPI int ZRT_CreateParam32(UINT64 handle, BYTE *pixels, INT32 width, INT32 height) {
  Note("ZRT_CreateParam32", Num((long long)handle) + " " + Num(width) + "x" + Num(height) + (pixels ? "" : " null"));
  return Answer(3);
}

PLAPI int ZRT_CreateParam_End32(UINT64 handle, const BYTE *, const ZrtImageInfo *info) {
  Note("ZRT_CreateParam_End32", Num((long long)handle) + " " + Num(info ? info->images : -1));
  return g_fail == 4 ? g_failResult : g_endResult;
}

PLAPI int ZRT_DeleteParam32(UINT64 handle, const BYTE *, const ZrtImageInfo *) {
  Note("ZRT_DeleteParam32", Num((long long)handle));
  return Answer(5);
}

PLAPI int ZRT_ColorConvert32(UINT64 handle, const BYTE *source, BYTE *target, INT32 width, INT32 height) {
  Note("ZRT_ColorConvert32", Num((long long)handle) + " " + Num(width) + "x" + Num(height));
  if (g_fail == 6) return g_failResult;
  if (!source || !target || width < 0 || height < 0) return 1;
  const size_t n = size_t(width) * size_t(height) * 3;
  for (size_t i = 0; i < n; ++i) target[i] = BYTE(255 - source[i]);
  return 0;
}

/* Scripts entry n (0-6) to answer `result`, or with n = 7 the ordinary
 * answer of ZRT_CreateParam_End32; n = -1 clears the script and the record. */
PLAPI void QVC_Script(int entry, int result) {
  if (entry < 0) {
    g_fail = -1, g_failResult = 0, g_endResult = 0;
    g_log.clear();
  } else if (entry == 7) {
    g_endResult = result;
  } else {
    g_fail = entry, g_failResult = result;
  }
}

/* Copies the record (terminated, cut to `room`); its full length. */
PLAPI int QVC_Log(char *buffer, int room) {
  if (buffer && room > 0) {
    const size_t n = g_log.size() < size_t(room - 1) ? g_log.size() : size_t(room - 1);
    memcpy(buffer, g_log.data(), n);
    buffer[n] = 0;
  }
  return int(g_log.size());
}

}  // extern "C"
