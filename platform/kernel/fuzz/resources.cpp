/*
 * resources.cpp - fuzz entry of the resource reader over a module's bytes.
 *
 * The input is a module file (the seeds are the tree's resource modules).
 * It is opened as data, as the driver opens resource files, so the
 * bounded ELF section reader finds the resource directory; then every
 * string of the first string blocks, the dialog, version and message
 * resources, the version block through GetFileVersionInfo and
 * VerQueryValue, and FormatMessage from the module's message table are
 * read.
 */
#include <vector>

#include "fuzz.h"
#include "windows.h"

namespace {
const WCHAR kFile[] = u"C:\\fuzzres.dll";

void Version() {
  DWORD handle = 0;
  DWORD n = GetFileVersionInfoSizeW(kFile, &handle);
  if (n == 0 || n > (1u << 20)) return;
  std::vector<BYTE> block(n);
  if (!GetFileVersionInfoW(kFile, 0, n, block.data())) return;
  static const WCHAR *const kPaths[] = {u"\\", u"\\VarFileInfo\\Translation",
                                        u"\\StringFileInfo\\040904B0\\FileVersion",
                                        u"\\StringFileInfo\\040904E4\\ProductName",
                                        u"\\StringFileInfo\\041104B0\\CompanyName", u"\\StringFileInfo"};
  for (const WCHAR *p : kPaths) {
    void *v = nullptr;
    UINT len = 0;
    VerQueryValueW(block.data(), p, &v, &len);
  }
  void *v = nullptr;
  UINT len = 0;
  VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileDescription", &v, &len);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!pl::test::FuzzPutFile(kFile, data, size)) return 0;
  for (DWORD how : {DWORD(LOAD_LIBRARY_AS_DATAFILE), DWORD(LOAD_LIBRARY_AS_IMAGE_RESOURCE)}) {
    HMODULE m = LoadLibraryExW(kFile, nullptr, how);
    if (!m) continue;
    WCHAR w[256];
    char a[256];
    for (UINT id = 0; id < 64; id++) {
      LoadStringW(m, id, w, 256);
      LoadStringA(m, id, a, 4);
    }
    const WCHAR *pointer = nullptr;
    LoadStringW(m, 1, reinterpret_cast<LPWSTR>(&pointer), 0); /* the text in place */
    for (LPCWSTR type : {RT_DIALOG, RT_VERSION, RT_MESSAGETABLE, RT_RCDATA, RT_GROUP_ICON, RT_BITMAP}) {
      for (UINT id = 1; id < 8; id++) {
        HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(id), type);
        if (!r) continue;
        HGLOBAL g = LoadResource(m, r);
        const volatile BYTE *p = static_cast<const BYTE *>(LockResource(g));
        DWORD n = SizeofResource(m, r);
        BYTE sum = 0;
        for (DWORD i = 0; p && i < n; i++) sum ^= p[i]; /* every byte it claims is readable */
        (void)sum;
      }
    }
    FindResourceW(m, u"NAMED", RT_RCDATA);
    for (DWORD id : {1u, 2u, 0x100u, 0xC0000001u, 0x40000002u}) {
      WCHAR *text = nullptr;
      FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, m,
                     id, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
      if (text) LocalFree(text);
    }
    FreeLibrary(m);
  }
  Version();
  return 0;
}
