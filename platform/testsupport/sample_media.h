/*
 * sample_media.h - the sample driver's package on a test's media folder:
 * the media's INF (outside/media/driver/qv4200.inf, named by
 * PL_SAMPLE_INF) and its files, the modules as stubs of a width and the
 * language monitor the spooler tests' recording monitor.
 */
#ifndef PL_TESTSUPPORT_SAMPLE_MEDIA_H
#define PL_TESTSUPPORT_SAMPLE_MEDIA_H

#include <filesystem>
#include <fstream>
#include <string>

#include "module_stub.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "windows.h"

namespace pl::test {

/* Writes the package into C:\<folder>; answers its INF's Windows path. */
inline std::u16string WriteSampleMedia(const std::string &folder, unsigned bits) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(pl::RootPath("drives/c")) / folder;
  fs::create_directories(dir);
  fs::copy_file(PL_SAMPLE_INF, dir / "qv4200.inf", fs::copy_options::overwrite_existing);
  for (const char *m : {"pdrvgr.dll", "pdrvui.dll", "pdrvcoin.dll"}) std::ofstream(dir / m) << ModuleStub(bits);
  for (const char *f : {"QV4200.DDD", "QV4200X.DDD", "pdrvres.vrs", "QV4200.icm"}) std::ofstream(dir / f) << f;
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path() / "testmods";
  fs::copy_file(bin / "tstlm.so", dir / "qvlm.dll", fs::copy_options::overwrite_existing);
  return u"C:\\" + pl::Utf8ToUtf16(folder) + u"\\qv4200.inf";
}

/* True in a 32-bit process on a 64-bit profile: the spooler the tests run
 * in their own process is then a 32-bit one, which loads monitors from
 * SysWOW64, while a package puts its system-folder files into the native
 * System32, where the 64-bit spooler service loads them. */
inline bool SpoolerInProcessUnderWow64() {
  BOOL wow64 = FALSE;
  return sizeof(void *) == 4 && IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

/* In a 32-bit process, makes the root's profile a 32-bit system's (no
 * WOW64), so that the spooler a test runs in its own process and the
 * device installer it calls are of the system's native width, as the
 * spooler service and the device installer are; a 64-bit process keeps
 * its profile.  False when the profile could not be written. */
inline bool UseProfileOfThisWidth() {
  return sizeof(void *) == 8 || pl::SetProfileValue("Version", "System64", "0");
}

/* The native environment of a profile of this process's width, and its
 * driver folder's name. */
inline const char16_t *EnvironmentOfThisWidth() { return sizeof(void *) == 8 ? u"Windows x64" : u"Windows NT x86"; }
inline const char16_t *DriverFolderOfThisWidth() { return sizeof(void *) == 8 ? u"x64" : u"W32X86"; }

}  // namespace pl::test

#endif /* PL_TESTSUPPORT_SAMPLE_MEDIA_H */
