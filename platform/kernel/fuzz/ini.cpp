/*
 * ini.cpp - fuzz entry of the ini-file reader and its rewrite.
 *
 * The input is an ini file's bytes as they stand on disk (ANSI, UTF-8 or
 * UTF-16 with a mark).  Every section and key is read back through the
 * profile functions, in both the W and the A form, then one key is
 * rewritten, one deleted and one section replaced, and the file read
 * again: a rewrite must leave a file the reader takes.
 */
#include <string>
#include <vector>

#include "fuzz.h"
#include "windows.h"

namespace {
const WCHAR kFile[] = u"C:\\fuzz.ini";
constexpr int kMaxSections = 16; /* sections and keys read per input */
constexpr int kMaxKeys = 16;

/* The NUL-separated list in buf (n characters) as strings. */
template <typename C>
std::vector<std::basic_string<C>> Split(const C *buf, DWORD n) {
  std::vector<std::basic_string<C>> out;
  for (DWORD i = 0; i < n;) {
    std::basic_string<C> s(buf + i);
    if (s.empty()) break;
    i += DWORD(s.size()) + 1;
    out.push_back(std::move(s));
  }
  return out;
}

void ReadAll() {
  static WCHAR buf[8192];
  DWORD n = GetPrivateProfileSectionNamesW(buf, 8192, kFile);
  auto sections = Split(buf, n);
  int ns = 0;
  for (const auto &sec : sections) {
    if (ns++ >= kMaxSections) break;
    WCHAR sbuf[4096];
    GetPrivateProfileSectionW(sec.c_str(), sbuf, 4096, kFile);
    GetPrivateProfileSectionW(sec.c_str(), sbuf, 7, kFile); /* a short buffer */
    DWORD k = GetPrivateProfileStringW(sec.c_str(), nullptr, u"", buf, 8192, kFile);
    int nk = 0;
    for (const auto &key : Split(buf, k)) {
      if (nk++ >= kMaxKeys) break;
      WCHAR v[512];
      GetPrivateProfileStringW(sec.c_str(), key.c_str(), u"d", v, 512, kFile);
      GetPrivateProfileStringW(sec.c_str(), key.c_str(), u"d", v, 3, kFile);
      GetPrivateProfileIntW(sec.c_str(), key.c_str(), -1, kFile);
    }
  }
  char abuf[4096];
  DWORD an = GetPrivateProfileSectionNamesA(abuf, sizeof abuf, "C:\\fuzz.ini");
  auto asec = Split(abuf, an);
  if (!asec.empty()) {
    char v[256];
    GetPrivateProfileStringA(asec[0].c_str(), nullptr, "", v, sizeof v, "C:\\fuzz.ini");
    GetPrivateProfileSectionA(asec[0].c_str(), abuf, sizeof abuf, "C:\\fuzz.ini");
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!pl::test::FuzzPutFile(kFile, data, size)) return 0;
  ReadAll();
  WCHAR names[4096];
  DWORD n = GetPrivateProfileSectionNamesW(names, 4096, kFile);
  std::u16string first = n ? std::u16string(names) : u"new";
  WritePrivateProfileStringW(first.c_str(), u"fuzzkey", u"value", kFile);
  WritePrivateProfileStringW(first.c_str(), u"fuzzkey", nullptr, kFile);
  WritePrivateProfileSectionW(u"fuzzsec", u"a=1\0b=2\0", kFile);
  WritePrivateProfileStringA("fuzzsec", "c", "3", "C:\\fuzz.ini");
  ReadAll();
  WritePrivateProfileStringW(first.c_str(), nullptr, nullptr, kFile);
  ReadAll();
  return 0;
}
