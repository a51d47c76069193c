/*
 * test_provider.cpp - the stand-in status provider the tests install as
 * PSTATPRV.EXE in the suite's folder.  It appends its command line to PSTATPRV.LOG beside
 * itself, then sets the event "QVSVJP:<database>:Nsr:Initialize" of
 * every printer database that waits for one, as the real provider does
 * once it has loaded its printers.  With a file PSTATPRV.SILENT beside it
 * it sets nothing (a provider that never becomes ready).
 */
#include <cstdio>
#include <string>

#include "windows.h"

namespace {

/* The folder of this program, with its trailing backslash. */
std::string OwnFolder() {
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string p(path, n);
  size_t at = p.find_last_of('\\');
  return at == std::string::npos ? std::string() : p.substr(0, at + 1);
}

/* Appends one line to the log beside the program. */
void Record(const std::string &folder, const std::string &line) {
  HANDLE f = CreateFileA((folder + "PSTATPRV.LOG").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    return;
  }
  SetFilePointer(f, 0, nullptr, FILE_END);
  std::string text = line + "\n";
  DWORD done = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  CloseHandle(f);
}

}  // namespace

int main() {
  const std::string folder = OwnFolder();
  Record(folder, GetCommandLineA());
  if (GetFileAttributesA((folder + "PSTATPRV.SILENT").c_str()) != INVALID_FILE_ATTRIBUTES) {
    return 0;
  }
  /* The databases are "QVSVJPSRM_DB" followed by the printer index. */
  for (int i = 1; i <= 16; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "QVSVJP:QVSVJPSRM_DB%d:Nsr:Initialize", i);
    HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (e) {
      SetEvent(e);
      CloseHandle(e);
    }
  }
  return 0;
}
