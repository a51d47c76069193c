/*
 * surface.cpp - fuzz entry of window surface files (what `machine
 * shot` reads of another process's window): the input is the file, its
 * process and window fields set to this process and a window number so
 * the reading goes past them, then written as a PNG.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "fuzz.h"
#include "pl/gdi.h"
#include "pl/root.h"
#include "windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  constexpr uint32_t kWindow = 0x00FF0042;
  std::vector<uint8_t> file(data, data + size);
  const uint32_t pid = uint32_t(getpid());
  for (int i = 0; i < 4; ++i) {
    if (file.size() >= 32) file[28 + i] = uint8_t(pid >> (8 * i));
    if (file.size() >= 36) file[32 + i] = uint8_t(kWindow >> (8 * i));
  }
  const std::string dir = pl::RootPath("run/surfaces");
  mkdir(pl::RootPath("run").c_str(), 0755);
  mkdir(dir.c_str(), 01777);
  char name[32];
  snprintf(name, sizeof name, "/%08x.surf", kWindow);
  std::ofstream(dir + name, std::ios::binary).write(reinterpret_cast<const char *>(file.data()),
                                                    std::streamsize(file.size()));
  pl::SaveWindowPng(reinterpret_cast<HWND>(uintptr_t(kWindow)), pid, pl::RootPath("fuzz.png"));
  return 0;
}
