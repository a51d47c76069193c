/*
 * colour.cpp - the colour matrix of the settings pages' preview, the
 * colour-profile check and the absent device extension.
 *
 * The matrix is computed in double precision and stored truncated toward
 * zero, exactly as the pages have always shown it; applying it is pure
 * integer arithmetic, so a preview is the same bit for bit everywhere.
 */
#include "colour.h"

#include <string.h>

#include "kernel32.h"
#include "pathcheck.h"

namespace pdrv {
namespace {

/* Bytes of an ICC profile header read by the check. */
constexpr DWORD kIccHeaderBytes = 132;
/* Offsets of the header's four-character codes. */
constexpr DWORD kIccClassOffset = 12;     /* device class              */
constexpr DWORD kIccSpaceOffset = 16;     /* colour space of the data  */
constexpr DWORD kIccPcsOffset = 20;       /* profile connection space  */
constexpr DWORD kIccSignatureOffset = 36; /* "acsp"                    */
/* Room for a full path and its zero. */
constexpr DWORD kPathRoom = MAX_PATH + 1;
/* The colour folder below the system folder. */
constexpr const char16_t kColorFolder[] = u"\\spool\\drivers\\color\\";

/* Luminance weights of red, green and blue. */
constexpr double kWeight[3] = {0.3, 0.59, 0.11};

int Clamp100(int v) { return v < -100 ? -100 : (v > 100 ? 100 : v); }

bool CodeIs(const BYTE *header, DWORD offset, const char *code) { return memcmp(header + offset, code, 4) == 0; }

/* A path beginning with two separators: UNC (\\server\share), device
 * (\\.\, \\?\) or pipe names. */
bool IsUncOrDevice(const char *path) {
  return (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
}

/* True when the first n units of a and b agree without regard to case
 * (n below kPathRoom): both folded by the system's upper-casing. */
bool EqualFolded(const WCHAR *a, const WCHAR *b, DWORD n) {
  WCHAR ua[kPathRoom], ub[kPathRoom];
  memcpy(ua, a, n * sizeof(WCHAR));
  memcpy(ub, b, n * sizeof(WCHAR));
  CharUpperBuffW(ua, n);
  CharUpperBuffW(ub, n);
  return memcmp(ua, ub, n * sizeof(WCHAR)) == 0;
}

}  // namespace

int clr_BuildAdjustMatrix(ColorAdjustMatrix *matrix, int brightness, int saturation, int contrast) {
  brightness = Clamp100(brightness);
  saturation = Clamp100(saturation);
  contrast = Clamp100(contrast);
  const double s = saturation > 0 ? 1.0 + saturation * 0.01 : 1.0 + saturation * 0.005;
  const double c = 1.0 + contrast * 0.003;
  const double offset = brightness * 0.5 + (1.0 - c) * 255.0;
  INT32 coef[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double v = i == j ? c * kWeight[j] + s * (1.0 - kWeight[j]) : c * kWeight[j] - s * kWeight[j];
      coef[3 * i + j] = (INT32)(v * 65536.0);
    }
  const INT32 off = (INT32)(offset * 65536.0);
  if (!matrix) return -1;
  memcpy(matrix->coef, coef, sizeof coef);
  for (int k = 0; k < 3; ++k) matrix->offset[k] = off;
  return 0;
}

void clr_ApplyAdjustMatrix(const ColorAdjustMatrix *matrix, const BYTE *in, BYTE *out, size_t count) {
  if (!in || !out) return;
  if (!matrix) {
    memmove(out, in, count * 3);
    return;
  }
  INT32 q[9], add[3];
  for (int i = 0; i < 9; ++i) q[i] = matrix->coef[i] >> 2;
  for (int k = 0; k < 3; ++k) add[k] = matrix->offset[k] >> 16;
  for (size_t p = 0; p < count; ++p, in += 3, out += 3) {
    /* Channels widened to 16 bits, in red, green, blue order. */
    const INT64 ch[3] = {in[2] * 257, in[1] * 257, in[0] * 257};
    BYTE res[3];
    for (int k = 0; k < 3; ++k) {
      const INT64 sum = ch[0] * q[3 * k] + ch[1] * q[3 * k + 1] + ch[2] * q[3 * k + 2];
      const INT64 v = (sum >> 22) + add[k];
      res[k] = v < 1 ? 0 : (v > 254 ? 255 : (BYTE)v);
    }
    out[0] = res[2];
    out[1] = res[1];
    out[2] = res[0];
  }
}

int clr_CheckIccProfile(const char *path) {
  if (!path) return kIccNullPath;
  if (IsUncOrDevice(path)) return kIccCannotOpen;
  WCHAR wide[kPathRoom], full[kPathRoom];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kPathRoom) == 0) return kIccCannotOpen;
  const DWORD f = GetFullPathNameW(wide, kPathRoom, full, nullptr);
  if (f == 0 || f >= kPathRoom || store_PathHasLink(full, 3)) return kIccCannotOpen;
  HANDLE h = CreateFileW(full, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kIccCannotOpen;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return kIccCannotOpen;
  }
  BYTE header[kIccHeaderBytes];
  DWORD got = 0, n = 0;
  while (got < kIccHeaderBytes && ReadFile(h, header + got, kIccHeaderBytes - got, &n, nullptr) && n > 0) got += n;
  const BOOL closed = CloseHandle(h);
  if (got < kIccHeaderBytes) return kIccTooShort;
  if (!closed) return kIccCannotClose;
  if (!CodeIs(header, kIccSignatureOffset, "acsp")) return kIccNoSignature;
  if (!CodeIs(header, kIccSpaceOffset, "RGB ")) return kIccWrongClass;
  if (!CodeIs(header, kIccPcsOffset, "XYZ ") && !CodeIs(header, kIccPcsOffset, "Lab ")) return kIccWrongPcs;
  if (!CodeIs(header, kIccClassOffset, "mntr") && !CodeIs(header, kIccClassOffset, "scnr")) return kIccWrongClass;
  return kIccOk;
}

BOOL clr_IsProfilePathAllowed(const WCHAR *path, size_t maxUnits) {
  if (!path) return FALSE;
  DWORD n = 0;
  while (n < maxUnits && n < kPathRoom && path[n] != 0) ++n;
  if (n == 0 || n >= kPathRoom || n == maxUnits) return FALSE; /* empty, too long or unterminated */
  if (path[0] == u'\\' || path[0] == u'/') return FALSE;      /* UNC, device, pipe, rooted */

  /* The colour folder, with its trailing separator. */
  WCHAR folder[kPathRoom];
  const UINT s = GetSystemDirectoryW(folder, kPathRoom);
  const DWORD extra = sizeof kColorFolder / sizeof kColorFolder[0] - 1;
  if (s == 0 || s + extra >= kPathRoom) return FALSE;
  DWORD flen = s;
  if (folder[flen - 1] == u'\\') --flen;
  memcpy(folder + flen, kColorFolder, (extra + 1) * sizeof(WCHAR));
  flen += extra;

  /* Already in full form, strictly below the folder, a file. */
  WCHAR full[kPathRoom];
  const DWORD f = GetFullPathNameW(path, kPathRoom, full, nullptr);
  if (f != n || !EqualFolded(full, path, n)) return FALSE;
  if (n <= flen || !EqualFolded(path, folder, flen)) return FALSE;
  if (path[n - 1] == u'\\') return FALSE;
  if (store_PathHasLink(path, 3)) return FALSE;
  const DWORD a = GetFileAttributesW(path);
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
  return TRUE;
}

int ext_QueryModelSupport(int, const WCHAR *) { return 0; }

int ext_QueryFolder(int, WCHAR *, DWORD) { return 0; }

INT_PTR ext_PageHandler(HWND, UINT, WPARAM, LPARAM) { return 0; }

int ext_Open(void) { return -100; }

int ext_GetState(void) { return -101; }

int ext_Read(int flag, const WCHAR *text1, const WCHAR *text2, void *buffer) {
  if (!flag || !text1 || !text2 || !buffer) return -1;
  void *scratch = LocalAlloc(LPTR, 16);
  if (!scratch) return -5;
  LocalFree(scratch);
  return -100;
}

int ext_FreeResult(ExtResult *record) {
  if (!record) return -1;
  if (record->data) LocalFree(record->data);
  LocalFree(record);
  return 1;
}

}  // namespace pdrv
