/*
 * expand.cpp - expand.exe of the system folder: a file of the classic
 * compressed format expanded, any other file copied.
 *
 *   expand SOURCE DESTINATION
 *
 * The result is written to a temporary name in the destination's folder
 * and renamed over DESTINATION only when the whole file was written, so
 * a short or malformed source leaves the destination as it was.  Exit
 * code 0 done, 1 with the reason on stderr, 2 for a usage error.
 */
#include <cstdio>
#include <string>

#include "lzdecode.h"
#include "pl/utf.h"
#include "windows.h"

namespace {

int Fail(const std::string &why) {
  std::fprintf(stderr, "expand: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: expand SOURCE DESTINATION\n");
    return 2;
  }
  const std::u16string src = pl::Utf8ToUtf16(argv[1]), dst = pl::Utf8ToUtf16(argv[2]);
  HANDLE in = CreateFileW(src.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return Fail(std::string("cannot open ") + argv[1]);
  std::string bytes;
  char buf[65536];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(in, buf, sizeof buf, &got, nullptr)) && got) {
    if (bytes.size() + got > lz::kMaxExpanded + lz::kHeaderBytes) {
      ok = false;
      break;
    }
    bytes.append(buf, got);
  }
  CloseHandle(in);
  if (!ok) return Fail(std::string("cannot read ") + argv[1]);
  std::string out;
  if (lz::IsCompressed(bytes)) {
    if (!lz::Decode(bytes, &out)) return Fail(std::string(argv[1]) + " is short or malformed; nothing written");
  } else {
    out = std::move(bytes);
  }
  /* A temporary name beside the destination, renamed over it at the end. */
  const size_t cut = dst.find_last_of(u"\\/");
  const std::u16string folder = cut == std::u16string::npos ? u"." : dst.substr(0, cut);
  WCHAR tmp[MAX_PATH];
  if (!GetTempFileNameW(folder.c_str(), u"exp", 0, tmp)) return Fail(std::string("cannot write in the folder of ") + argv[2]);
  HANDLE f = CreateFileW(tmp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put = 0;
  ok = f != INVALID_HANDLE_VALUE && (out.empty() || (WriteFile(f, out.data(), DWORD(out.size()), &put, nullptr) &&
                                                     put == out.size()));
  if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  if (!ok || !MoveFileExW(tmp, dst.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(tmp);
    return Fail(std::string("cannot write ") + argv[2]);
  }
  return 0;
}
