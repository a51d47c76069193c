/*
 * lz32.cpp - lz32.dll (lzexpand.h): LZOpenFileA, LZCopy and LZClose over
 * the one decoder (lzdecode.h).
 *
 * A read handle holds the file's bytes as read at open (at most the
 * format's header and kMaxExpanded bytes); LZCopy expands them when they
 * are compressed.  Handles are small numbers from 0x400 up, one table per
 * process, so a stale or foreign number is refused.
 */
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lzdecode.h"
#include "lzexpand.h"
#include "pl/ansi.h"
#include "windows.h"

namespace {

constexpr INT kFirstHandle = 0x400;

struct LzFile {
  HANDLE write = INVALID_HANDLE_VALUE; /* a created file, else none */
  std::string bytes;                   /* a read file's bytes        */
};

std::mutex g_lock;
std::vector<std::unique_ptr<LzFile>> g_files; /* index = handle - kFirstHandle */

INT Keep(std::unique_ptr<LzFile> f) {
  std::lock_guard<std::mutex> g(g_lock);
  for (size_t i = 0; i < g_files.size(); ++i) {
    if (!g_files[i]) {
      g_files[i] = std::move(f);
      return kFirstHandle + INT(i);
    }
  }
  g_files.push_back(std::move(f));
  return kFirstHandle + INT(g_files.size() - 1);
}

LzFile *Find(INT h) {
  std::lock_guard<std::mutex> g(g_lock);
  if (h < kFirstHandle || size_t(h - kFirstHandle) >= g_files.size()) return nullptr;
  return g_files[size_t(h - kFirstHandle)].get();
}

}  // namespace

/* Contract: a handle (0x400 up) or LZERROR_BADINHANDLE with the error in
 * lpReOpenBuf->nErrCode; LZERROR_BADVALUE for another style. */
PLAPI INT WINAPI LZOpenFileA(LPSTR lpFileName, LPOFSTRUCT lpReOpenBuf, WORD wStyle) {
  if (!lpFileName || (wStyle != OF_READ && wStyle != OF_CREATE)) return LZERROR_BADVALUE;
  pl::AnsiArg name(lpFileName);
  auto fail = [&](DWORD e) {
    if (lpReOpenBuf) lpReOpenBuf->nErrCode = WORD(e);
    SetLastError(e);
    return INT(LZERROR_BADINHANDLE);
  };
  auto f = std::make_unique<LzFile>();
  if (wStyle == OF_CREATE) {
    f->write = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f->write == INVALID_HANDLE_VALUE) return fail(GetLastError());
  } else {
    HANDLE in = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return fail(GetLastError());
    char buf[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(in, buf, sizeof buf, &got, nullptr)) && got) {
      if (f->bytes.size() + got > lz::kMaxExpanded + lz::kHeaderBytes) {
        ok = false;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        break;
      }
      f->bytes.append(buf, got);
    }
    const DWORD e = GetLastError();
    CloseHandle(in);
    if (!ok) return fail(e);
  }
  if (lpReOpenBuf) {
    std::memset(lpReOpenBuf, 0, sizeof *lpReOpenBuf);
    lpReOpenBuf->cBytes = sizeof *lpReOpenBuf;
    lpReOpenBuf->fFixedDisk = 1;
    WCHAR full[MAX_PATH];
    const DWORD n = GetFullPathNameW(name.c_str(), MAX_PATH, full, nullptr);
    const std::string narrow = n && n < MAX_PATH ? pl::WideToAnsi(std::u16string_view(full, n)) : std::string();
    std::strncpy(lpReOpenBuf->szPathName, narrow.c_str(), sizeof lpReOpenBuf->szPathName - 1);
  }
  return Keep(std::move(f));
}

/* Contract: the bytes written to hfDest (a read handle's bytes, expanded
 * when compressed), or an LZERROR_ value; nothing is written on a
 * malformed source. */
PLAPI LONG WINAPI LZCopy(INT hfSource, INT hfDest) {
  LzFile *src = Find(hfSource), *dst = Find(hfDest);
  if (!src || src->write != INVALID_HANDLE_VALUE) return LZERROR_BADINHANDLE;
  if (!dst || dst->write == INVALID_HANDLE_VALUE) return LZERROR_BADOUTHANDLE;
  std::string expanded;
  const std::string *data = &src->bytes;
  if (lz::IsCompressed(src->bytes)) {
    if (src->bytes[8] != 'A') return LZERROR_UNKNOWNALG;
    if (!lz::Decode(src->bytes, &expanded)) return LZERROR_READ;
    data = &expanded;
  }
  DWORD put = 0;
  if (!data->empty() && (!WriteFile(dst->write, data->data(), DWORD(data->size()), &put, nullptr) || put != data->size())) {
    return LZERROR_WRITE;
  }
  return LONG(data->size());
}

PLAPI void WINAPI LZClose(INT hFile) {
  std::unique_ptr<LzFile> f;
  {
    std::lock_guard<std::mutex> g(g_lock);
    if (hFile < kFirstHandle || size_t(hFile - kFirstHandle) >= g_files.size()) return;
    f = std::move(g_files[size_t(hFile - kFirstHandle)]);
  }
  if (f && f->write != INVALID_HANDLE_VALUE) CloseHandle(f->write);
}
