// Tests of the module loader: names and search order, reference counts and
// DllMain, exports and ordinals, module handles and file names, modules
// opened as data.  The test modules are in tests/modules/.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child.h"
#include "kernel32.h"
#include "pl/module.h"
#include "pl/path.h"
#include "pl/root.h"
#include "pl/utf.h"

namespace fs = std::filesystem;

namespace {

/* Host folder of the test program (the loader's "program folder"). */
fs::path ProgramDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

/* Windows path of the system folder for this process. */
std::u16string SystemFolder() {
  return sizeof(void *) == 4 && pl::Profile().system64 ? u"C:\\Windows\\SysWOW64" : u"C:\\Windows\\System32";
}

fs::path Host(std::u16string_view win) {
  std::string h;
  DWORD err;
  EXPECT_TRUE(pl::WindowsToHost(win, &h, &err));
  return h;
}

/* Copies a module of bin/testmods into a Windows folder of the root. */
void Place(const char *file, std::u16string_view folder, const char *as = nullptr) {
  fs::path dir = Host(folder);
  fs::create_directories(dir);
  fs::copy_file(ProgramDir() / "testmods" / file, dir / (as ? as : file), fs::copy_options::overwrite_existing);
}

std::u16string FileName(HMODULE h) {
  WCHAR buf[1024];
  DWORD n = GetModuleFileNameW(h, buf, 1024);
  return std::u16string(buf, n);
}

std::string ReadLog(const fs::path &p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

/* Points the test modules' DllMain log at a fresh file of the root. */
fs::path StartLog() {
  fs::path p = fs::path(pl::MachineRoot()) / "dllmain.log";
  fs::remove(p);
  setenv("PLT_LOG", p.c_str(), 1);
  return p;
}

/* A looked-up export as the function type it has (through void (*)(void),
 * the type every function pointer converts to without a warning). */
template <class Fn>
Fn As(FARPROC p) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(p));
}

std::string Hex(HMODULE h) {
  char buf[32];
  snprintf(buf, sizeof buf, "%p", static_cast<void *>(h));
  return buf;
}

TEST(Modules, AModuleIsFoundByItsOwnWindowsNameInAnyCase) {
  HMODULE first = LoadLibraryW(u"plt_alpha"); /* no extension: plt_alpha.dll */
  ASSERT_NE(first, nullptr) << GetLastError();
  for (const char16_t *name : {u"PLT_ALPHA.DLL", u"Plt_Alpha.dll", u"plt_alpha.dll"}) {
    HMODULE h = LoadLibraryW(name);
    EXPECT_EQ(h, first) << pl::Utf16ToUtf8(name);
    EXPECT_TRUE(FreeLibrary(h));
  }
  EXPECT_EQ(LoadLibraryA("PLT_ALPHA.DLL"), first);
  EXPECT_TRUE(FreeLibrary(first));
  const std::u16string file = FileName(first);
  EXPECT_EQ(file.substr(file.find_last_of(u"\\/") + 1), u"plt_alpha.dll");
  /* Another extension is another file, loaded or not; a trailing dot
   * means none. */
  for (const char16_t *name : {u"plt_alpha.drv", u"PLT_ALPHA.OCX", u"plt_alpha.", u"plt_alpha.dllx", u"plt_alpha.exe"}) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(name), nullptr) << pl::Utf16ToUtf8(name);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << pl::Utf16ToUtf8(name);
    EXPECT_EQ(GetModuleHandleW(name), nullptr) << pl::Utf16ToUtf8(name);
  }
  EXPECT_TRUE(FreeLibrary(first));
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(u"plt_alpha"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(Modules, AModuleRecordsItsWindowsExtension) {
  /* plt_drv records ".drv" (as winspool is WINSPOOL.DRV): installed under
   * its stem it is plt_drv.drv, and no .dll. */
  Place("plt_drv.so", SystemFolder());
  HMODULE h = LoadLibraryW(u"PLT_DRV.DRV");
  ASSERT_NE(h, nullptr) << GetLastError();
  EXPECT_EQ(FileName(h), SystemFolder() + u"\\plt_drv.drv");
  EXPECT_EQ(GetModuleHandleW(u"plt_drv.drv"), h);
  EXPECT_EQ(LoadLibraryW(u"plt_drv.dll"), nullptr);
  EXPECT_EQ(LoadLibraryW(u"plt_drv"), nullptr);
  FreeLibrary(h);
  /* A file of the name asked is that file, whatever it holds. */
  Place("plt_where.so", u"C:\\Drivers", "plt_where.ocx");
  h = LoadLibraryW(u"C:\\Drivers\\PLT_WHERE.OCX");
  ASSERT_NE(h, nullptr) << GetLastError();
  EXPECT_EQ(FileName(h), u"C:\\Drivers\\plt_where.ocx");
  FreeLibrary(h);
}

TEST(Modules, ProgramFolderComesBeforeTheSystemFolder) {
  Place("plt_order.so", SystemFolder());
  HMODULE h = LoadLibraryW(u"PLT_ORDER.DLL");
  ASSERT_NE(h, nullptr) << GetLastError();
  auto where = As<const char *(WINAPI *)(void)>(GetProcAddress(h, "Where"));
  ASSERT_NE(where, nullptr);
  EXPECT_STREQ(where(), "program");
  FreeLibrary(h);
}

TEST(Modules, EachSearchFolderIsSearched) {
  pl::SetCurrentDirectoryPath(u"C:\\Work");
  const char *oldPath = getenv("PATH");
  std::string saved = oldPath ? oldPath : "";
  setenv("PATH", "C:\\Nowhere;C:\\Tools", 1);
  const std::u16string folders[] = {SystemFolder(), u"C:\\Windows", u"C:\\Work", u"C:\\Tools"};
  for (const auto &folder : folders) {
    Place("plt_where.so", folder);
    HMODULE h = LoadLibraryW(u"plt_where.dll");
    ASSERT_NE(h, nullptr) << pl::Utf16ToUtf8(folder) << " " << GetLastError();
    EXPECT_EQ(FileName(h), folder + u"\\plt_where.dll");
    EXPECT_TRUE(FreeLibrary(h));
    fs::remove(Host(folder) / "plt_where.so");
  }
  setenv("PATH", saved.c_str(), 1);
  pl::SetCurrentDirectoryPath(u"C:\\");
}

TEST(Modules, FullPathLoadsThatFileOnly) {
  Place("plt_where.so", u"C:\\Drivers");
  std::u16string path = u"c:\\drivers\\PLT_WHERE.DLL";
  HMODULE h = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(h, nullptr) << GetLastError();
  EXPECT_EQ(FileName(h), u"C:\\Drivers\\plt_where.dll");
  EXPECT_EQ(GetModuleHandleW(path.c_str()), h);
  FreeLibrary(h);
  // The same name in a folder that does not have it is not searched further.
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"C:\\Windows\\plt_alpha.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(Modules, AModuleInAFolderOfItsOwnFindsTheLayersLibrariesItNeeds) {
  // plt_needs needs advapi32, which this program does not load; from a
  // driver folder the system linker alone would not find it.
  ASSERT_EQ(GetModuleHandleW(u"advapi32"), nullptr);
  Place("plt_needs.so", u"C:\\Drivers\\x64");
  HMODULE h = LoadLibraryW(u"C:\\Drivers\\x64\\plt_needs.dll");
  ASSERT_NE(h, nullptr) << GetLastError();
  auto closeNoKey = reinterpret_cast<LONG(WINAPI *)()>(GetProcAddress(h, "CloseNoKey"));
  ASSERT_NE(closeNoKey, nullptr);
  EXPECT_EQ(closeNoKey(), ERROR_INVALID_HANDLE);
  EXPECT_NE(GetModuleHandleW(u"advapi32"), nullptr);
  FreeLibrary(h);
}

TEST(Modules, LoadFailuresReportWindowsErrors) {
  fs::path sys = Host(SystemFolder());
  std::ofstream(sys / "junk.so") << "this is not a module\n";
  std::ofstream(Host(u"C:\\notes.txt")) << "plain text\n";
  const struct {
    const char16_t *name;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {u"no_such_module.dll", 0, ERROR_MOD_NOT_FOUND},
      {u"JUNK.DLL", 0, ERROR_BAD_EXE_FORMAT},
      {u"C:\\notes.txt", 0, ERROR_BAD_EXE_FORMAT},
      {u"C:\\notes.txt", LOAD_LIBRARY_AS_DATAFILE, ERROR_BAD_EXE_FORMAT},
      {u"", 0, ERROR_INVALID_PARAMETER},
      {u"plt_alpha", 0x80000000u, ERROR_INVALID_PARAMETER},
  };
  for (const auto &c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryExW(c.name, nullptr, c.flags), nullptr) << pl::Utf16ToUtf8(c.name);
    EXPECT_EQ(GetLastError(), c.error) << pl::Utf16ToUtf8(c.name);
  }
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Modules, ReferenceCountsAndDllMainOrder) {
  fs::path log = StartLog();
  HMODULE a = LoadLibraryW(u"plt_alpha.dll");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(LoadLibraryW(u"plt_alpha.dll"), a);
  EXPECT_EQ(ReadLog(log), "alpha attach " + Hex(a) + "\n");
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(GetModuleHandleW(u"plt_alpha"), a) << "one reference is left";
  EXPECT_EQ(ReadLog(log), "alpha attach " + Hex(a) + "\n");
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(ReadLog(log), "alpha attach " + Hex(a) + "\nalpha detach " + Hex(a) + "\n");
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(a));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // Loaded again: a new attach.
  HMODULE b = LoadLibraryW(u"plt_alpha.dll");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(FreeLibrary(b));
  std::string text = ReadLog(log);
  EXPECT_EQ(text, "alpha attach " + Hex(a) + "\nalpha detach " + Hex(a) + "\nalpha attach " + Hex(b) +
                      "\nalpha detach " + Hex(b) + "\n");
}

TEST(Modules, AThreadEndsItsModuleWithFreeLibraryAndExitThread) {
  using Start = HANDLE(WINAPI *)(HANDLE, BOOL);
  /* The reference taken as the thread starts, or by the module's own
   * detach while the thread still runs. */
  for (BOOL late : {FALSE, TRUE}) {
    SCOPED_TRACE(late ? "reference taken by the detach" : "reference taken at the start");
    fs::path log = StartLog();
    HMODULE m = LoadLibraryW(u"plt_linger.dll");
    ASSERT_NE(m, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE t = As<Start>(GetProcAddress(m, "LingerStart"))(release, late);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(GetModuleHandleW(u"plt_linger"), m) << "the thread's reference keeps it mapped";
    EXPECT_EQ(ReadLog(log), late ? "linger attach\nlinger detach\n" : "linger attach\n");
    SetEvent(release);
    ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(GetModuleHandleW(u"plt_linger"), nullptr) << "the last reference unloaded it";
    EXPECT_EQ(ReadLog(log), late ? "linger attach\nlinger detach\nlinger unwound\n"
                                 : "linger attach\nlinger unwound\nlinger detach\n")
        << "the frames unwound while mapped, one detach";
    CloseHandle(t);
    CloseHandle(release);
  }
}

PL_CHILD_MAIN(load_alpha_and_exit) {
  return LoadLibraryW(u"plt_alpha") ? 0 : 1;
}

TEST(Modules, ProcessExitDetachesWhatIsStillLoaded) {
  fs::path log = StartLog();
  auto r = pl::test::RunChild("load_alpha_and_exit");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::string text = ReadLog(log);
  EXPECT_EQ(text.find("alpha attach"), 0u) << text;
  EXPECT_NE(text.find("alpha detach-exit"), std::string::npos) << text;
}

TEST(Modules, DllMainFalseFailsTheLoad) {
  fs::path log = StartLog();
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"plt_failinit.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_EQ(ReadLog(log), "failinit attach\nfailinit detach\n");
  EXPECT_EQ(GetModuleHandleW(u"plt_failinit"), nullptr);
}

TEST(Modules, ExportsByNameAndOrdinal) {
  HMODULE h = LoadLibraryW(u"plt_alpha");
  ASSERT_NE(h, nullptr);
  using Fn = int(WINAPI *)(void);
  auto answer = As<Fn>(GetProcAddress(h, "AlphaAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(As<Fn>(GetProcAddress(h, MAKEINTRESOURCEA(1))), answer);
  auto second = As<Fn>(GetProcAddress(h, MAKEINTRESOURCEA(2)));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second(), 7);
  const struct {
    LPCSTR name;
    const char *what;
  } missing[] = {
      {"NoSuchExport", "unknown name"},
      {"GetLastError", "an export of another module (kernel32)"},
      {MAKEINTRESOURCEA(3), "an ordinal whose name is not exported"},
      {MAKEINTRESOURCEA(99), "an ordinal not in the table"},
      {"alphaanswer", "names are case-sensitive"},
  };
  for (const auto &m : missing) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(h, m.name), nullptr) << m.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND)) << m.what;
  }
  FreeLibrary(h);
}

TEST(Modules, HiddenExportIsMissingByNameAndOrdinalAndAfterReload) {
  pl::HideExport(u"PLT_ALPHA.DLL", "AlphaAnswer");
  HMODULE h = LoadLibraryW(u"plt_alpha");
  ASSERT_NE(h, nullptr);
  for (LPCSTR name : {static_cast<LPCSTR>("AlphaAnswer"), static_cast<LPCSTR>(MAKEINTRESOURCEA(1))}) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(h, name), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  }
  EXPECT_NE(GetProcAddress(h, "AlphaSecond"), nullptr) << "only the named export is hidden";
  pl::ShowAllExports();
  EXPECT_NE(GetProcAddress(h, "AlphaAnswer"), nullptr);
  FreeLibrary(h);
}

TEST(Modules, HandlesOfTheProgramAndTheLayersLibraries) {
  HMODULE prog = GetModuleHandleW(nullptr);
  ASSERT_NE(prog, nullptr);
  EXPECT_EQ(GetModuleHandleA(nullptr), prog);
  HMODULE k = GetModuleHandleA("kernel32");
  ASSERT_NE(k, nullptr);
  EXPECT_NE(k, prog);
  EXPECT_EQ(GetModuleHandleW(u"KERNEL32.DLL"), k);
  EXPECT_EQ(LoadLibraryW(u"kernel32.dll"), k) << "already loaded: the same handle";
  EXPECT_TRUE(FreeLibrary(k));
  EXPECT_EQ(GetModuleHandleW(u"kernel32"), k) << "the system's libraries stay loaded";
  EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(k, "GetLastError")), reinterpret_cast<void *>(&GetLastError));
  EXPECT_TRUE(DisableThreadLibraryCalls(k));
  // A module handle is no kernel object.
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(k)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The program's name is its folder and NAME.exe.
  std::u16string name = FileName(prog);
  const std::u16string tail = u"kernel_tests.exe";
  ASSERT_GT(name.size(), tail.size());
  EXPECT_EQ(name.substr(name.size() - tail.size()), tail) << pl::Utf16ToUtf8(name);
}

TEST(Modules, FileNameSizeProtocol) {
  Place("plt_where.so", SystemFolder());
  HMODULE h = LoadLibraryW(u"plt_where");
  ASSERT_NE(h, nullptr);
  const std::u16string full = SystemFolder() + u"\\plt_where.dll";
  const DWORD len = static_cast<DWORD>(full.size());
  const struct {
    DWORD size;
    DWORD answer;
    DWORD error;
    size_t kept;
  } cases[] = {
      {len + 10, len, ERROR_SUCCESS, len},
      {len + 1, len, ERROR_SUCCESS, len},
      {len, len, ERROR_INSUFFICIENT_BUFFER, len - 1},
      {5, 5, ERROR_INSUFFICIENT_BUFFER, 4},
      {1, 1, ERROR_INSUFFICIENT_BUFFER, 0},
  };
  for (const auto &c : cases) {
    WCHAR w[512];
    char a[512];
    std::fill(std::begin(w), std::end(w), u'#');
    SetLastError(0xdead);
    EXPECT_EQ(GetModuleFileNameW(h, w, c.size), c.answer) << c.size;
    EXPECT_EQ(GetLastError(), c.error) << c.size;
    EXPECT_EQ(std::u16string(w), full.substr(0, c.kept)) << c.size;
    SetLastError(0xdead);
    EXPECT_EQ(GetModuleFileNameA(h, a, c.size), c.answer) << c.size;
    EXPECT_EQ(GetLastError(), c.error) << c.size;
    EXPECT_EQ(std::string(a), pl::Utf16ToUtf8(full.substr(0, c.kept))) << c.size;
  }
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x1000), nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  FreeLibrary(h);
}

TEST(Modules, DataFilesAndUnresolvedLoadsRunNoDllMain) {
  fs::path log = StartLog();
  for (DWORD flags : {DWORD{LOAD_LIBRARY_AS_DATAFILE}, DWORD{LOAD_LIBRARY_AS_IMAGE_RESOURCE}}) {
    HMODULE d = LoadLibraryExW(u"plt_alpha.dll", nullptr, flags);
    ASSERT_NE(d, nullptr) << GetLastError();
    EXPECT_NE(reinterpret_cast<uintptr_t>(d) & 3, 0u) << "data-file handles are tagged";
    WCHAR text[64];
    EXPECT_GT(LoadStringW(d, 1, text, 64), 0) << "resources are readable";
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(d, "AlphaAnswer"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetModuleHandleW(u"plt_alpha"), nullptr) << "a data file is no loaded module";
    EXPECT_TRUE(FreeLibrary(d));
  }
  HMODULE u = LoadLibraryExW(u"plt_alpha.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(u, nullptr);
  EXPECT_NE(GetProcAddress(u, "AlphaAnswer"), nullptr);
  EXPECT_EQ(ReadLog(log), "") << "no DllMain ran";
  // A plain load of the same module then runs its attach once.
  EXPECT_EQ(LoadLibraryW(u"plt_alpha"), u);
  EXPECT_EQ(ReadLog(log), "alpha attach " + Hex(u) + "\n");
  FreeLibrary(u);
  FreeLibrary(u);
}

}  // namespace
