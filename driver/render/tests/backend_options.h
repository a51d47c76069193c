/*
 * backend_options.h - test helper: the render back-end stand-in's
 * options file (QV4200.RND in the sample driver's version folder: its
 * journal, its language, its coding, a call to fail), written whole.
 */
#ifndef PDRV_RENDER_TESTS_BACKEND_OPTIONS_H
#define PDRV_RENDER_TESTS_BACKEND_OPTIONS_H

#include <string>

#include "kernel32.h"
#include "sample_printer.h"

namespace qvtest {

/* The options file's path. */
inline std::u16string BackEndOptionsPath() { return VersionFolder() + u"\\QV4200.RND"; }

/* Writes `options` as the whole options file; false when it cannot. */
inline bool WriteBackEndOptions(const std::string &options) {
  HANDLE f = CreateFileW(BackEndOptionsPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool ok = WriteFile(f, options.data(), DWORD(options.size()), &put, nullptr) && put == options.size();
  CloseHandle(f);
  return ok;
}

}  // namespace qvtest

#endif /* PDRV_RENDER_TESTS_BACKEND_OPTIONS_H */
