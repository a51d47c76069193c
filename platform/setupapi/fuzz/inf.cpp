/*
 * inf.cpp - fuzz entry of the INF reader.
 *
 * The input is an INF file's bytes as they stand on disk.  It is opened
 * through SetupOpenInfFileW (both styles, then as Win4 of class Printer),
 * and every line of [Version], [Manufacturer] and of each section a field
 * of those names is read back, field by field, in the W and the A form
 * and with a short buffer.
 */
#include <set>
#include <string>
#include <vector>

#include "fuzz.h"
#include "setupapi.h"
#include "windows.h"

namespace {
const WCHAR kFile[] = u"C:\\fuzz.inf";
constexpr int kMaxSections = 16; /* sections walked per input  */
constexpr int kMaxLines = 64;    /* lines read per section     */

/* Reads every field of every line of `section`; adds the fields to `names`. */
void Walk(HINF h, const std::u16string &section, std::vector<std::u16string> *names) {
  INFCONTEXT c;
  int n = 0;
  for (BOOL ok = SetupFindFirstLineW(h, section.c_str(), nullptr, &c); ok && n < kMaxLines;
       ok = SetupFindNextLine(&c, &c), ++n) {
    const DWORD fields = SetupGetFieldCount(&c);
    for (DWORD i = 0; i <= fields && i < 8; ++i) {
      DWORD need = 0;
      if (!SetupGetStringFieldW(&c, i, nullptr, 0, &need)) continue;
      std::u16string w(need, u'\0');
      if (SetupGetStringFieldW(&c, i, w.data(), need, &need) && need) {
        w.resize(need - 1);
        names->push_back(w);
      }
      WCHAR small[2];
      SetupGetStringFieldW(&c, i, small, 2, &need);
      char a[64];
      SetupGetStringFieldA(&c, i, a, sizeof a, &need);
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  HANDLE f = CreateFileW(kFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  DWORD put = 0;
  WriteFile(f, data, DWORD(size), &put, nullptr);
  CloseHandle(f);
  UINT line = 0;
  HINF h = SetupOpenInfFileW(kFile, u"Printer", INF_STYLE_WIN4, &line);
  if (h != INVALID_HANDLE_VALUE) SetupCloseInfFile(h);
  h = SetupOpenInfFileW(kFile, nullptr, INF_STYLE_OLDNT | INF_STYLE_WIN4, &line);
  if (h == INVALID_HANDLE_VALUE) return 0;
  std::vector<std::u16string> names = {u"Version", u"Manufacturer", u"Strings", u"DestinationDirs"};
  std::set<std::u16string> seen;
  for (size_t i = 0; i < names.size() && int(seen.size()) < kMaxSections; ++i) {
    if (!seen.insert(names[i]).second) continue;
    Walk(h, names[i], &names);
  }
  INFCONTEXT c;
  if (SetupFindFirstLineW(h, u"Version", u"Signature", &c)) SetupFindNextMatchLineW(&c, u"Class", &c);
  SetupCloseInfFile(h);
  return 0;
}
