/*
 * overlay_text.cpp - the device-font records of overlay strings, the
 * form name record and the model data file (overlay_text.h).
 *
 * Every record is written through one small big-endian writer that
 * refuses to pass its room, so a block is either whole or not written.
 * The model data file's name comes from the description file and is used
 * only as a plain name under the driver folder.
 */
#include "overlay_text.h"

#include <string.h>

#include "ddd_file.h"
#include "ddd_query.h"
#include "driver_context.h"
#include "kernel32.h"
#include "pdev.h"
#include "printer_level.h"

namespace pdrv {
namespace {

/* The model data file's name: header entry 28 of the description file. */
constexpr WORD kModelDataEntry = 28;
/* Bytes of one read of the model data file. */
constexpr DWORD kModelDataPiece = 512;
/* Units of a form name (a 512-byte buffer). */
constexpr size_t kFormNameUnits = 256;

/* A bounded big-endian writer. */
struct Writer {
  // A null target turns the writer into a counter: at still advances and room still applies, but
  // nothing is stored.
  BYTE *out;
  size_t room, at = 0;
  bool ok = true;
  // A piece goes in whole or not at all, and the first refusal blocks all later pieces, even ones
  // that would fit. Callers can therefore chain writes and test ok once at the end. Since at never
  // passes room, room - at cannot wrap.
  void Bytes(const void *p, size_t n) {
    if (!ok || n > room - at) {
      ok = false;
      return;
    }
    if (out) memcpy(out + at, p, n);
    at += n;
  }
  void Op(char a, char b) {
    const BYTE op[2] = {BYTE(a), BYTE(b)};
    Bytes(op, 2);
  }
  void U8(BYTE v) { Bytes(&v, 1); }
  void U16(WORD v) {
    const BYTE b[2] = {BYTE(v >> 8), BYTE(v)};
    Bytes(b, 2);
  }
  void U32(DWORD v) {
    const BYTE b[4] = {BYTE(v >> 24), BYTE(v >> 16), BYTE(v >> 8), BYTE(v)};
    Bytes(b, 4);
  }
  void F32(FLOAT f) {
    DWORD v;
    memcpy(&v, &f, 4);
    U32(v);
  }
};

/* The ANSI bytes of a wide text (without its zero), at most room - 1; -1
 * when it does not convert or does not fit. */
int ToAnsi(const WCHAR *text, char *out, int room) {
  if (!text) return -1;
  if (!text[0]) {
    out[0] = 0;
    return 0;
  }
  // With length -1 the count includes the terminating zero, so "AB" gives 3 and the result is 2.
  // The zero must fit in room too.
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, out, room, nullptr, nullptr);
  return n > 0 ? n - 1 : -1;
}

int AnsiLength(const WCHAR *text) {
  char buf[kOverlayTextBytes];
  return ToAnsi(text, buf, kOverlayTextBytes);
}

}  // namespace

// Gives an upper bound for ovl_BuildTextRuns. Each ANSI byte is charged 5: itself plus a 4-byte
// advance. A double-byte character has only one advance, so the built block can be shorter.
INT32 ovl_MeasureTextRuns(const OverlayString *strings, int count) {
  if (!strings || count < 0) return -1;
  INT64 total = kOverlayHeaderBytes;
  for (int i = 0; i < count; ++i) {
    const OverlayString &s = strings[i];
    if (i == 0 || s.fontKind != strings[i - 1].fontKind) total += 4;
    // The first string is compared with size 0, later ones with their predecessor. These
    // conditions must match those in ovl_BuildTextRuns, or the buffer may come out too small.
    if (i == 0 ? s.size != 0 : s.size != strings[i - 1].size) total += 26;
    const int n = AnsiLength(s.text);
    total += 15 + 5 * INT64(n < 0 ? 0 : n);
  }
  return total > 0x7FFFFFFF ? -1 : INT32(total);
}

// Size counts tenths of a point, hence 72 x 10: size 120 at 600 dpi gives 600 * 120 / 720 = 100
// dots. The vertical scale is negated.
void ovl_SetFontMatrix(WORD resolutionX, WORD resolutionY, WORD size, FLOAT matrix[6]) {
  FLOAT sx = FLOAT(resolutionX) * FLOAT(size), sy = FLOAT(resolutionY) * FLOAT(size);
  sx = sx / 720.0f;
  sy = sy / 720.0f;
  matrix[0] = sx, matrix[1] = 0, matrix[2] = 0, matrix[3] = -sy, matrix[4] = 0, matrix[5] = 0;
}

bool ovl_PrepareTextRun(const OverlayFontSource *fonts, WORD rx, WORD ry, const OverlayString *s,
                        OverlayTextRun *run) {
  if (!fonts || !fonts->font || !fonts->width || !s || !run) return false;
  WORD id = 0;
  if (!fonts->font(fonts->context, s->fontKind == 2 ? 1 : 0, &id)) return false;
  /* The text is taken only up to its zero within the record. */
  WCHAR text[129];
  memcpy(text, s->text, sizeof text);
  text[128] = 0;
  const int n = ToAnsi(text, run->text, kOverlayTextBytes);
  if (n < 0) return false;
  // The record carries the id with bit 1 set, but the width lookup below needs the plain id the
  // source returned.
  run->fontId = WORD(id | 2);
  run->bytes = WORD(n);
  WORD count = 0;
  // i walks bytes while count walks characters: one single-byte and one double-byte character give
  // n = 3 and count = 2.
  for (int i = 0; i < n; ++count) {
    const BYTE lead = BYTE(run->text[i]);
    WORD code = lead;
    // A lead byte at the very end has no partner and is taken as a code of its own.
    if (i + 1 < n && IsDBCSLeadByteEx(CP_ACP, lead)) {
      code = WORD(lead << 8 | BYTE(run->text[i + 1]));
      i += 2;
    } else {
      i += 1;
    }
    const INT32 w = fonts->width(fonts->context, id, code);
    // One missing width fails the whole string, and with it the whole block.
    if (w == -1) return false;
    // Widths are thousandths of the font size: w 500, size 120 and 600 dpi give 60, 36000, 500 and
    // finally 50 dots.
    FLOAT a = FLOAT(w) * FLOAT(s->size);
    a = a / 1000.0f;
    a = a * FLOAT(rx);
    a = a / 72.0f;
    a = a / 10.0f;
    run->advances[count] = a;
  }
  run->count = count;
  // Positions are in tenths of a millimetre, 254 to the inch, so 254 at 600 dpi becomes 600 dots.
  FLOAT x = FLOAT(s->x) * FLOAT(rx), y = FLOAT(s->y) * FLOAT(ry);
  run->x = x / 254.0f;
  run->y = y / 254.0f;
  return true;
}

// On -1 the target may already hold the first records, so its content must be discarded.
INT32 ovl_BuildTextRuns(const OverlayString *strings, int count, const OverlayFontSource *fonts, WORD rx, WORD ry,
                        BYTE *out, size_t room) {
  if (!strings || count < 0 || !out) return -1;
  Writer w{out, room};
  w.Op('A', 'R');
  w.Op('A', 'K'), w.U8(2);
  w.Op('A', 'L'), w.U8(1), w.U32(13);
  w.Op('A', 'M'), w.U8(2), w.U8(4), w.U8(0), w.U8(0), w.U8(0);
  OverlayTextRun run;
  for (int i = 0; i < count; ++i) {
    const OverlayString &s = strings[i];
    if (!ovl_PrepareTextRun(fonts, rx, ry, &s, &run)) return -1;
    if (i == 0 || s.fontKind != strings[i - 1].fontKind) w.Op('D', 'A'), w.U16(run.fontId);
    if (i == 0 ? s.size != 0 : s.size != strings[i - 1].size) {
      FLOAT m[6];
      ovl_SetFontMatrix(rx, ry, s.size, m);
      w.Op('D', 'b');
      for (FLOAT v : m) w.F32(v);
    }
    // Advances and text bytes each carry their own count, because the two differ once double-byte
    // characters occur.
    w.Op('D', 'd'), w.F32(run.x), w.F32(run.y), w.U8(2), w.U16(run.count);
    for (WORD k = 0; k < run.count; ++k) w.F32(run.advances[k]);
    w.U16(run.bytes), w.Bytes(run.text, run.bytes);
  }
  return w.ok ? INT32(w.at) : -1;
}

// Keeps what lies between the last separator and the last dot: "C:\forms\a.b.ovl" gives "a.b". A
// name such as ".ovl" leaves nothing and returns false; a long one is cut to room - 1 units.
bool ovl_FormNameOf(const WCHAR *path, WCHAR *name, size_t room) {
  if (!path || !name || room == 0) return false;
  name[0] = 0;
  const WCHAR *start = path;
  for (const WCHAR *p = path; *p; ++p)
    if (*p == u'\\' || *p == u'/' || *p == u':') start = p + 1;
  const WCHAR *end = start;
  while (*end) ++end;
  for (const WCHAR *p = end; p > start; --p)
    if (p[-1] == u'.') {
      end = p - 1;
      break;
    }
  const size_t n = size_t(end - start) < room - 1 ? size_t(end - start) : room - 1;
  memcpy(name, start, n * sizeof(WCHAR));
  name[n] = 0;
  return n > 0;
}

INT32 ovl_MeasureFormName(const WCHAR *name) {
  if (!name || !name[0]) return 0;
  char buf[kFormNameUnits * 2];
  const int n = ToAnsi(name, buf, int(sizeof buf));
  // The 29 bytes are operator 2, length 2, six floats 24 and a closing byte 1, so "ABC" measures
  // 32.
  return n <= 0 ? 0 : n + 29;
}

INT32 ovl_BuildFormName(const WCHAR *name, BYTE *out, size_t room) {
  if (!name || !out) return -1;
  char buf[kFormNameUnits * 2];
  const int n = ToAnsi(name, buf, int(sizeof buf));
  if (n <= 0) return -1;
  Writer w{out, room};
  w.Op('E', 'g'), w.U16(WORD(n)), w.Bytes(buf, size_t(n));
  for (FLOAT v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) w.F32(v);
  w.U8(0);
  return w.ok ? INT32(w.at) : -1;
}

// The two parts are joined directly, so the directory must end in its own separator.
HANDLE ovl_OpenModelDataIn(const WCHAR *directory, const WCHAR *name) {
  if (!directory || !name || !ddd_IsPlainFileName(name)) return INVALID_HANDLE_VALUE;
  WCHAR path[MAX_PATH];
  const size_t a = size_t(lstrlenW(directory)), b = size_t(lstrlenW(name));
  if (a + b + 1 > MAX_PATH) return INVALID_HANDLE_VALUE;
  memcpy(path, directory, a * sizeof(WCHAR));
  memcpy(path + a, name, (b + 1) * sizeof(WCHAR));
  return CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE ovl_OpenModelData(RenderPdev *pdev) {
  if (!pdev || !pdev->context) return INVALID_HANDLE_VALUE;
  WCHAR *directory = pset_GetDriverDirectory(pdev->printer);
  WCHAR *name = ddd_GetHeaderStringAlloc(&pdev->context->primary, kModelDataEntry, 0);
  const HANDLE h = ovl_OpenModelDataIn(directory, name);
  ddd_MemFree(name);
  if (directory) GlobalFree(directory);
  return h;
}

// The handle is closed here at end of file or on a read error, but stays open when count bytes
// were delivered. A result below count therefore means the handle is gone. A file of exactly count
// bytes needs a second call, which returns 0 and closes it.
INT32 ovl_ReadModelData(HANDLE file, DWORD count, BYTE *target) {
  if (file == INVALID_HANDLE_VALUE || !file || !target) return -1;
  DWORD total = 0;
  while (total < count) {
    const DWORD want = count - total < kModelDataPiece ? count - total : kModelDataPiece;
    DWORD got = 0;
    if (!ReadFile(file, target + total, want, &got, nullptr)) {
      CloseHandle(file);
      return -1;
    }
    if (got == 0) {
      CloseHandle(file);
      break;
    }
    total += got;
  }
  return INT32(total);
}

}  // namespace pdrv
