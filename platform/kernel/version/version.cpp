/*
 * version.cpp - the version library: a file's VERSIONINFO resource
 * (kernel/winver.h).
 *
 * The file is opened as data (LoadLibraryEx with LOAD_LIBRARY_AS_DATAFILE,
 * nothing of it runs) and its resource VS_VERSION_INFO copied out.  The
 * block is a tree of nodes, each
 *     WORD wLength, WORD wValueLength, WORD wType (1 text, 0 binary),
 *     WCHAR key[] NUL, padding to 4, value, padding to 4, children
 * and VerQueryValue walks it by key.  After the copy, the block holds a
 * marker and room for the ANSI texts VerQueryValueA answers: each ANSI text
 * sits at the same distance from that room's start as its UTF-16 form from
 * the block's start, so repeated queries answer the same address.
 */
#include <cstring>
#include <string>

#include "kernel32.h"
#include "kernel/winver.h"
#include "pl/codepage.h"
#include "pl/le.h"
#include "pl/path.h"
#include "pl/utf.h"

namespace {

/* Marks a block that has room for ANSI texts ("PLA1"). */
constexpr uint32_t kAnsiMarker = 0x31414C50u;

size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }

/* The VS_VERSION_INFO resource of a file: copied into out. */
bool ReadVersion(LPCWSTR file, std::string *out) {
  if (!file || !*file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  HMODULE h = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!h) {
    DWORD e = GetLastError();
    SetLastError(e == ERROR_MOD_NOT_FOUND ? ERROR_FILE_NOT_FOUND : e);
    return false;
  }
  HRSRC r = FindResourceW(h, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16));
  bool ok = false;
  if (r) {
    DWORD size = SizeofResource(h, r);
    const char *p = static_cast<const char *>(LockResource(LoadResource(h, r)));
    /* A root shorter than a node's head (wLength below 6) is no block:
     * accepted, its copy would be only the ANSI marker, read as a length. */
    if (p && size >= 6 && pl_get16(p) >= 6 && pl_get16(p) <= size) {
      out->assign(p, pl_get16(p));
      ok = true;
    }
  }
  FreeLibrary(h);
  SetLastError(ok ? ERROR_SUCCESS : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return ok;
}

DWORD SizeFor(const std::string &v) { return static_cast<DWORD>(Align4(v.size()) * 2 + 8); }

/* One node of a block, located. */
struct Node {
  const unsigned char *p;  /* first byte                */
  size_t len;              /* wLength, within bounds    */
  size_t valueAt;          /* offset of the value       */
  size_t valueBytes;       /* bytes of the value        */
  uint16_t valueLength;    /* wValueLength as stored    */
  bool text;               /* wType 1                   */
  std::u16string key;      /* the key                   */
};

bool ReadNode(const unsigned char *p, size_t avail, Node *n) {
  if (avail < 6) {
    return false;
  }
  n->p = p;
  n->len = pl_get16(p);
  if (n->len < 6 || n->len > avail) {
    return false;
  }
  n->valueLength = pl_get16(p + 2);
  n->text = pl_get16(p + 4) == 1;
  n->key.clear();
  size_t o = 6;
  for (;; o += 2) {
    if (o + 2 > n->len) {
      return false;
    }
    char16_t c = static_cast<char16_t>(pl_get16(p + o));
    if (!c) {
      break;
    }
    n->key += c;
  }
  n->valueAt = Align4(o + 2);
  n->valueBytes = n->text ? size_t(n->valueLength) * 2 : n->valueLength;
  if (n->valueAt > n->len || n->valueBytes > n->len - n->valueAt) {
    n->valueBytes = n->valueAt > n->len ? 0 : n->len - n->valueAt;
  }
  return true;
}

/* Finds the node a sub-block path names ("\" alone: the root). */
bool Walk(const unsigned char *block, std::u16string_view path, Node *found) {
  Node n;
  if (!ReadNode(block, pl_get16(block), &n)) {
    return false;
  }
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == u'\\') {
      ++i;
    }
    size_t j = path.find(u'\\', i);
    if (j == std::u16string_view::npos) {
      j = path.size();
    }
    if (j == i) {
      break;
    }
    std::u16string_view part = path.substr(i, j - i);
    size_t o = Align4(n.valueAt + n.valueBytes);
    bool hit = false;
    while (o + 6 <= n.len) {
      Node c;
      if (!ReadNode(n.p + o, n.len - o, &c)) {
        break;
      }
      if (pl::FileNameEquals(c.key, part)) {
        n = c;
        hit = true;
        break;
      }
      o = Align4(o + c.len);
    }
    if (!hit) {
      return false;
    }
    i = j;
  }
  *found = n;
  return true;
}

}  // namespace

PLAPI DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle) {
    *lpdwHandle = 0;
  }
  std::string v;
  return ReadVersion(lptstrFilename, &v) ? SizeFor(v) : 0;
}

PLAPI DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) {
  std::u16string w = pl::AnsiToWide(lptstrFilename);
  return GetFileVersionInfoSizeW(lptstrFilename ? w.c_str() : nullptr, lpdwHandle);
}

PLAPI BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
  if (!lpData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string v;
  if (!ReadVersion(lptstrFilename, &v)) {
    return FALSE;
  }
  unsigned char *out = static_cast<unsigned char *>(lpData);
  size_t n = v.size() < dwLen ? v.size() : dwLen;
  memcpy(out, v.data(), n);
  if (n >= 2 && n < v.size()) {
    pl_put16(out, static_cast<uint16_t>(n)); /* the copy ends where it was cut */
  }
  if (dwLen >= SizeFor(v)) {
    memset(out + v.size(), 0, dwLen - v.size());
    pl_put32(out + Align4(v.size()), kAnsiMarker);
  }
  return TRUE;
}

PLAPI BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData) {
  std::u16string w = pl::AnsiToWide(lptstrFilename);
  return GetFileVersionInfoW(lptstrFilename ? w.c_str() : nullptr, dwHandle, dwLen, lpData);
}

PLAPI BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID *lplpBuffer, PUINT puLen) {
  if (puLen) {
    *puLen = 0;
  }
  if (!pBlock || !lpSubBlock || !lplpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Node n;
  if (!Walk(static_cast<const unsigned char *>(pBlock), pl::U16View(lpSubBlock), &n)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  *lplpBuffer = const_cast<unsigned char *>(n.p + n.valueAt);
  if (puLen) {
    *puLen = n.text ? static_cast<UINT>(n.valueBytes / 2) : static_cast<UINT>(n.valueBytes);
  }
  return TRUE;
}

PLAPI BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID *lplpBuffer, PUINT puLen) {
  if (puLen) {
    *puLen = 0;
  }
  if (!pBlock || !lpSubBlock || !lplpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const unsigned char *block = static_cast<const unsigned char *>(pBlock);
  Node n;
  if (!Walk(block, pl::AnsiToWide(lpSubBlock), &n)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  if (!n.text || n.p == block) {
    /* Binary values (and the fixed part) are the same in both forms. */
    *lplpBuffer = const_cast<unsigned char *>(n.p + n.valueAt);
    if (puLen) {
      *puLen = static_cast<UINT>(n.valueBytes);
    }
    return TRUE;
  }
  size_t rootLen = pl_get16(block);
  unsigned char *room = const_cast<unsigned char *>(block) + Align4(rootLen);
  if (pl_get32(room) != kAnsiMarker) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::u16string w;
  for (size_t i = 0; i + 1 < n.valueBytes; i += 2) {
    char16_t c = static_cast<char16_t>(pl_get16(n.p + n.valueAt + i));
    if (!c) {
      break;
    }
    w += c;
  }
  std::string a = pl::WideToAnsi(w);
  size_t at = static_cast<size_t>(n.p + n.valueAt - block);
  /* The ANSI text never needs more bytes than its UTF-16 form. */
  if (a.size() + 1 > n.valueBytes) {
    a.resize(n.valueBytes ? n.valueBytes - 1 : 0);
  }
  char *dst = reinterpret_cast<char *>(room + 4 + at);
  memcpy(dst, a.data(), a.size());
  dst[a.size()] = '\0';
  *lplpBuffer = dst;
  if (puLen) {
    *puLen = static_cast<UINT>(a.size() + 1);
  }
  return TRUE;
}
