/*
 * fuzz_root.cpp - the fresh machine root of a fuzz entry (fuzz.h).
 */
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "fuzz.h"
#include "pl/root.h"
#include "windows.h"

namespace {
std::string g_root; /* the root this process made, removed at exit */

void RemoveRoot() {
  if (g_root.empty()) return;
  if (getenv("PL_KEEP_ROOT")) {
    fprintf(stderr, "machine root kept: %s\n", g_root.c_str());
    return;
  }
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}
}  // namespace

namespace pl::test {

bool FuzzEnterMachineRoot() {
  const char *tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/plfuzz-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    perror("mkdtemp");
    return false;
  }
  std::string err;
  if (!pl::InitMachineRoot(tmpl, &err)) {
    fprintf(stderr, "fuzz: %s\n", err.c_str());
    return false;
  }
  pl::UseMachineRoot(tmpl);
  g_root = tmpl;
  atexit(RemoveRoot);
  if (PlFuzzSetUp && PlFuzzSetUp() != 0) {
    fprintf(stderr, "fuzz: the target's set-up failed\n");
    return false;
  }
  return true;
}

bool FuzzPutFile(const char16_t *path, const uint8_t *data, size_t size) {
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  BOOL ok = size == 0 || WriteFile(h, data, DWORD(size), &done, nullptr);
  CloseHandle(h);
  return ok && done == size;
}

}  // namespace pl::test
