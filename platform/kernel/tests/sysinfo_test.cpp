// Tests of what the system says of itself: the version answers for a table
// of machine profiles, WOW64 and the processor per width, the size
// protocols of the name, folder and environment queries, the environment
// and its inheritance, the command line, and the debug log shared by
// several processes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "child.h"
#include "kernel32.h"
#include "pl/environment.h"
#include "pl/path.h"
#include "pl/root.h"
#include "pl/utf.h"

namespace {

constexpr bool k64 = sizeof(void *) == 8;

std::string U8(const WCHAR *s) { return pl::Utf16ToUtf8(pl::U16View(s)); }

/* One machine profile of the version table and what it must answer. */
struct VersionCase {
  const char *name;
  DWORD platform, major, minor, build;
  const char *csd;
  WORD spMajor, spMinor, suite;
  BYTE product;
  // Describes the machine and not this test program: a 32-bit build also runs the rows where it is
  // true.
  bool system64;
  bool exForm;        /* GetVersionEx takes the EX structure            */
  bool atLeastXpSp2;  /* VerifyVersionInfo: 5.1 SP2 or later            */
  bool atLeastVista;  /* VerifyVersionInfo: 6.0 or later                */
};

// Neighbouring rows sit on either side of a limit: NT 4.0 SP5 and SP6 for the EX structure, XP SP1
// and SP3 for the 5.1 SP2 check. The table test restores nothing, so the last row stays set when
// it ends.
const VersionCase kVersions[] = {
    {"Windows 98 SE", 1, 4, 10, 2222, "A", 0, 0, 0, 0, false, false, false, false},
    {"NT 4.0 SP5", 2, 4, 0, 1381, "Service Pack 5", 5, 0, 0, 1, false, false, false, false},
    {"NT 4.0 SP6", 2, 4, 0, 1381, "Service Pack 6", 6, 0, 0, 1, false, true, false, false},
    {"2000 SP4", 2, 5, 0, 2195, "Service Pack 4", 4, 0, 0, 1, false, true, false, false},
    {"XP SP1 Home", 2, 5, 1, 2600, "Service Pack 1", 1, 0, 0x0300, 1, false, true, false, false},
    {"XP SP3", 2, 5, 1, 2600, "Service Pack 3", 3, 0, 0x0100, 1, false, true, true, false},
    {"Server 2003 SP2 x64", 2, 5, 2, 3790, "Service Pack 2", 2, 0, 0x0110, 3, true, true, true, false},
    {"Vista SP2 x64", 2, 6, 0, 6002, "Service Pack 2", 2, 0, 0x0100, 1, true, true, true, true},
    {"7 SP1 32-bit", 2, 6, 1, 7601, "Service Pack 1", 1, 0, 0x0100, 1, false, true, true, true},
    {"10 x64", 2, 10, 0, 19045, "", 0, 0, 0x0100, 1, true, true, true, true},
};

// Writes every version key each time, so no value of the previous row is left to mix with the
// next.
void SetProfile(const VersionCase &c) {
  // A failed ASSERT leaves only the lambda. The failure is recorded, but the remaining keys are
  // still written.
  auto set = [](const char *key, const std::string &v) { ASSERT_TRUE(pl::SetProfileValue("Version", key, v)); };
  set("PlatformId", std::to_string(c.platform));
  set("Major", std::to_string(c.major));
  set("Minor", std::to_string(c.minor));
  set("Build", std::to_string(c.build));
  set("CSDVersion", c.csd);
  set("ServicePackMajor", std::to_string(c.spMajor));
  set("ServicePackMinor", std::to_string(c.spMinor));
  set("SuiteMask", std::to_string(c.suite));
  set("ProductType", std::to_string(c.product));
  set("System64", c.system64 ? "1" : "0");
}

/* VerifyVersionInfoW: major.minor SPsp or later. */
bool AtLeast(DWORD major, DWORD minor, WORD sp) {
  OSVERSIONINFOEXW v = {};
  v.dwOSVersionInfoSize = sizeof v;
  v.dwMajorVersion = major;
  v.dwMinorVersion = minor;
  v.wServicePackMajor = sp;
  // Each call adds the condition for one field to the mask, so the result must be fed into the
  // next call. The fields then count in order of weight: 6.1 SP1 passes for "5.1 SP2 or later"
  // because major 6 over 5 decides before the service pack is compared.
  ULONGLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  SetLastError(0);
  BOOL ok = VerifyVersionInfoW(&v, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask);
  // A plain "no" must carry ERROR_OLD_WIN_VERSION; another code would mean that the question
  // itself was refused.
  if (!ok) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
  }
  return ok != FALSE;
}

TEST(Version, ProfilesTable) {
  for (const VersionCase &c : kVersions) {
    SCOPED_TRACE(c.name);
    SetProfile(c);
    OSVERSIONINFOA a = {};
    // The size field tells the call which structure it was given, so it must be set beforehand.
    a.dwOSVersionInfoSize = sizeof a;
    ASSERT_TRUE(GetVersionExA(&a));
    EXPECT_EQ(a.dwPlatformId, c.platform);
    EXPECT_EQ(a.dwMajorVersion, c.major);
    EXPECT_EQ(a.dwMinorVersion, c.minor);
    EXPECT_STREQ(a.szCSDVersion, c.csd);
    // On the 9x platform the build field's high word repeats the version.
    EXPECT_EQ(a.dwBuildNumber, c.platform == 1 ? (c.major << 24 | c.minor << 16 | c.build) : c.build);
    // The low byte is the major version and the next one the minor: 5.1 gives 0x0105 and 4.10
    // gives 0x0A04.
    EXPECT_EQ(GetVersion() & 0xFFFF, c.major | c.minor << 8);
    // The top bit is set on the 9x platform alone, which is how callers tell it from NT.
    EXPECT_EQ((GetVersion() & 0x80000000u) != 0, c.platform == 1);

    OSVERSIONINFOEXW w = {};
    w.dwOSVersionInfoSize = sizeof w;
    SetLastError(0);
    // The larger size asks for the EX form. Rows that predate it must refuse, and the last error
    // was cleared above so that the code read below belongs to this call.
    EXPECT_EQ(GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&w)) != FALSE, c.exForm);
    if (c.exForm) {
      EXPECT_EQ(w.wServicePackMajor, c.spMajor);
      EXPECT_EQ(w.wSuiteMask, c.suite);
      EXPECT_EQ(w.wProductType, c.product);
      EXPECT_EQ(U8(w.szCSDVersion), c.csd);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
      // The fallback the callers take: the basic structure.
      OSVERSIONINFOW b = {};
      b.dwOSVersionInfoSize = sizeof b;
      EXPECT_TRUE(GetVersionExW(&b));
      EXPECT_EQ(b.dwMajorVersion, c.major);
    }

    EXPECT_EQ(AtLeast(5, 1, 2), c.atLeastXpSp2);
    EXPECT_EQ(AtLeast(6, 0, 0), c.atLeastVista);

    // Starts at 2, which counts as true in the check below, so an answer left unwritten fails
    // wherever false is expected.
    BOOL wow = 2;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow));
    // True only for a 32-bit program on a 64-bit system. A 64-bit build expects false in every
    // row, a 32-bit build true in rows such as Vista SP2 x64.
    EXPECT_EQ(wow != FALSE, !k64 && c.system64);
    WCHAR dir[MAX_PATH];
    SetLastError(0);
    UINT n = GetSystemWow64DirectoryW(dir, MAX_PATH);
    if (c.system64) {
      EXPECT_EQ(U8(dir), "C:\\Windows\\SysWOW64");
      // The length of the path without its terminator.
      EXPECT_EQ(n, 19u);
    } else {
      EXPECT_EQ(n, 0u);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    }
    SYSTEM_INFO own, native;
    GetSystemInfo(&own);
    GetNativeSystemInfo(&native);
    // GetSystemInfo answers for the width of the calling program, GetNativeSystemInfo for the
    // machine. They differ when a 32-bit build runs a row with system64 set; a 64-bit build gets
    // AMD64 from both, even in 32-bit rows.
    EXPECT_EQ(own.wProcessorArchitecture, k64 ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL);
    EXPECT_EQ(native.wProcessorArchitecture,
              (k64 || c.system64) ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL);
  }
}

TEST(Version, BadArgumentsAndSizes) {
  OSVERSIONINFOEXA v = {};
  // The ANSI call accepts 148 bytes for the basic structure and 156 for the EX one. 147 and 150
  // lie beside the first, while 276 and 284 are the sizes of the wide structures, which must not
  // pass here.
  for (DWORD size : {0u, 147u, 150u, 276u, 284u}) {
    v.dwOSVersionInfoSize = size;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&v))) << size;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  }
  // This call fills the structure with the running system's values. The checks below start from
  // them and change one field or two at a time.
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&v)));
  // No type, or a type without a condition.
  SetLastError(0);
  EXPECT_FALSE(VerifyVersionInfoA(&v, 0, VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_ARGUMENTS));
  EXPECT_FALSE(VerifyVersionInfoA(&v, VER_MAJORVERSION | VER_BUILDNUMBER,
                                  VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_ARGUMENTS));
  // The running system equals itself; suites by AND and OR; product type.
  ULONGLONG eq = VerSetConditionMask(0, VER_MAJORVERSION | VER_MINORVERSION | VER_BUILDNUMBER | VER_PLATFORMID |
                                            VER_PRODUCT_TYPE, VER_EQUAL);
  EXPECT_TRUE(VerifyVersionInfoA(
      &v, VER_MAJORVERSION | VER_MINORVERSION | VER_BUILDNUMBER | VER_PLATFORMID | VER_PRODUCT_TYPE, eq));
  // AND needs every suite bit asked for, OR needs one of them. The two opposite answers hold on a
  // machine that has just one of these two bits.
  v.wSuiteMask = VER_SUITE_SINGLEUSERTS | VER_SUITE_PERSONAL;
  EXPECT_FALSE(VerifyVersionInfoA(&v, VER_SUITENAME, VerSetConditionMask(0, VER_SUITENAME, VER_AND)));
  EXPECT_TRUE(VerifyVersionInfoA(&v, VER_SUITENAME, VerSetConditionMask(0, VER_SUITENAME, VER_OR)));
  v.wProductType = VER_NT_SERVER;
  EXPECT_FALSE(VerifyVersionInfoA(&v, VER_PRODUCT_TYPE, VerSetConditionMask(0, VER_PRODUCT_TYPE, VER_EQUAL)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
  // A major version greater than ours fails GREATER_EQUAL however small
  // the minor; a lesser one passes.
  v.dwMajorVersion = 11;
  v.dwMinorVersion = 0;
  ULONGLONG ge = VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL), VER_MINORVERSION,
                                     VER_GREATER_EQUAL);
  EXPECT_FALSE(VerifyVersionInfoA(&v, VER_MAJORVERSION | VER_MINORVERSION, ge));
  v.dwMajorVersion = 6;
  // On a 10.0 system the minor 0 is below 3, yet the check passes because major 10 over 6 settles
  // it first.
  v.dwMinorVersion = 3;
  EXPECT_TRUE(VerifyVersionInfoA(&v, VER_MAJORVERSION | VER_MINORVERSION, ge));
}

TEST(Wow64, ExportedAndChecksItsHandle) {
  // Looks the function up by its plain name at run time, so it must be exported without C++ name
  // mangling.
  EXPECT_NE(dlsym(RTLD_DEFAULT, "IsWow64Process"), nullptr);
  BOOL wow;
  SetLastError(0);
  EXPECT_FALSE(IsWow64Process(reinterpret_cast<HANDLE>(0x1234), &wow));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(IsWow64Process(GetCurrentProcess(), nullptr));
  // The pseudo handles are the constants -1 and -2. Going through LONG_PTR extends the sign to the
  // full pointer width in both builds.
  EXPECT_EQ(GetCurrentProcess(), reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)));
  EXPECT_EQ(GetCurrentThread(), reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)));
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  DWORD other = 0;
  // The thread is joined before its id is compared, so the write to the captured variable is
  // complete.
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, GetCurrentThreadId());
}

TEST(SizeProtocols, ComputerNameAndFolders) {
  // GetComputerName: too small answers the size needed with the terminator.
  for (DWORD size : {0u, 9u, 10u, 64u}) {
    SCOPED_TRACE(size);
    WCHAR w[64];
    char a[64];
    // The size goes in as the buffer's capacity and comes back changed, so each form needs its own
    // copy.
    DWORD nw = size, na = size;
    BOOL okW = GetComputerNameW(w, &nw), okA = GetComputerNameA(a, &na);
    if (size > 9) {
      EXPECT_TRUE(okW && okA);
      // On success the count leaves the terminator out, whereas the failure branch gets 10, which
      // includes it.
      EXPECT_EQ(nw, 9u);
      EXPECT_EQ(na, 9u);
      EXPECT_EQ(U8(w), "PRINTHOST");
      EXPECT_STREQ(a, "PRINTHOST");
    } else {
      EXPECT_FALSE(okW || okA);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
      EXPECT_EQ(nw, 10u);
      EXPECT_EQ(na, 10u);
    }
  }
  SetLastError(0);
  EXPECT_FALSE(GetComputerNameW(nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  struct Folder {
    // The wide and ANSI forms sit side by side so that one loop can hold both to the same rules.
    UINT(WINAPI *w)(LPWSTR, UINT);
    UINT(WINAPI *a)(LPSTR, UINT);
    const char *text;
  } folders[] = {
      {GetWindowsDirectoryW, GetWindowsDirectoryA, "C:\\Windows"},
      {GetSystemWindowsDirectoryW, GetSystemWindowsDirectoryA, "C:\\Windows"},
      {GetSystemDirectoryW, GetSystemDirectoryA, "C:\\Windows\\System32"},
  };
  for (const Folder &f : folders) {
    SCOPED_TRACE(f.text);
    const UINT len = static_cast<UINT>(strlen(f.text));
    WCHAR w[MAX_PATH] = {u'x'};
    char a[MAX_PATH] = {'x'};
    // A null or short buffer answers the size with the terminator, a sufficient one the length
    // without it: for C:\Windows 11, then 10. Callers can tell the cases apart by comparing the
    // answer with the size they passed.
    EXPECT_EQ(f.w(nullptr, 0), len + 1);
    EXPECT_EQ(f.w(w, len), len + 1);
    EXPECT_EQ(w[0], u'x'); /* nothing copied */
    EXPECT_EQ(f.w(w, len + 1), len);
    EXPECT_EQ(U8(w), f.text);
    EXPECT_EQ(f.a(a, len), len + 1);
    EXPECT_EQ(f.a(a, MAX_PATH), len);
    EXPECT_STREQ(a, f.text);
  }
}

TEST(SizeProtocols, TempPathFromTmpThenTempThenWindows) {
  struct Case {
    const char16_t *tmp, *temp; /* nullptr: unset */
    const char *want;
  } cases[] = {
      {u"C:\\Temp\\sub", u"C:\\Other", "C:\\Temp\\sub\\"},
      {nullptr, u"c:\\x\\..\\y\\", "C:\\y\\"},
      {u"", u"D:/z", "D:\\z\\"},
      {nullptr, nullptr, "C:\\Windows\\Temp\\"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    // A null value removes the variable, which differs from the empty string in the third case. An
    // empty TMP must still be passed over in favour of TEMP.
    ASSERT_TRUE(SetEnvironmentVariableW(u"TMP", c.tmp));
    ASSERT_TRUE(SetEnvironmentVariableW(u"TEMP", c.temp));
    const DWORD len = static_cast<DWORD>(strlen(c.want));
    WCHAR w[MAX_PATH];
    char a[MAX_PATH];
    EXPECT_EQ(GetTempPathW(0, nullptr), len + 1);
    EXPECT_EQ(GetTempPathW(len, w), len + 1);
    EXPECT_EQ(GetTempPathW(len + 1, w), len);
    EXPECT_EQ(U8(w), c.want);
    EXPECT_EQ(GetTempPathA(MAX_PATH, a), len);
    EXPECT_STREQ(a, c.want);
  }
}

TEST(Environment, DefaultsOfTheMachine) {
  // Drops what earlier tests changed in this process, such as TMP and TEMP, before the defaults
  // are read.
  pl::ResetEnvironment();
  struct Case {
    const char16_t *name;
    const char *value; /* nullptr: only present */
  } cases[] = {
      {u"SystemRoot", "C:\\Windows"},
      {u"WINDIR", "C:\\Windows"},
      {u"SystemDrive", "C:"},
      {u"OS", "Windows_NT"},
      {u"COMPUTERNAME", "PRINTHOST"},
      {u"PROCESSOR_ARCHITECTURE", k64 ? "AMD64" : "x86"},
      {u"ProgramFiles", k64 ? "C:\\Program Files" : "C:\\Program Files (x86)"},
      {u"ProgramFiles(x86)", "C:\\Program Files (x86)"},
      {u"CommonProgramFiles", nullptr},
      {u"ProgramData", "C:\\ProgramData"},
      {u"ALLUSERSPROFILE", "C:\\ProgramData"},
      {u"path", "C:\\Windows\\System32;C:\\Windows;C:\\Windows\\System32\\Wbem"},
      {u"TEMP", nullptr},
      {u"TMP", nullptr},
      {u"USERNAME", nullptr},
      {u"USERPROFILE", nullptr},
      {u"APPDATA", nullptr},
      {u"LOCALAPPDATA", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(pl::Utf16ToUtf8(c.name));
    WCHAR buf[512];
    DWORD n = GetEnvironmentVariableW(c.name, buf, 512);
    // Rows without a value stop here: for them it is enough that the variable exists and is not
    // empty.
    ASSERT_GT(n, 0u);
    if (c.value) {
      EXPECT_EQ(U8(buf), c.value);
    }
  }
  // The temporary folder the environment names exists.
  WCHAR temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  std::string host;
  DWORD err;
  // Translates the Windows path into the host path, so that stat can check the real folder.
  ASSERT_TRUE(pl::WindowsToHost(pl::U16View(temp), &host, &err));
  struct stat st;
  EXPECT_EQ(stat(host.c_str(), &st), 0) << host;
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(Environment, SetGetAndTheSizeProtocol) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"PrintSet_Var", u"value1"));
  WCHAR buf[16] = {u'x'};
  // "value1" needs 7 places with its terminator. A buffer of 6 is answered with 7 and left
  // untouched, one of 7 with the length 6.
  EXPECT_EQ(GetEnvironmentVariableW(u"PRINTSET_VAR", nullptr, 0), 7u);
  EXPECT_EQ(GetEnvironmentVariableW(u"printset_var", buf, 6), 7u);
  EXPECT_EQ(buf[0], u'x');
  EXPECT_EQ(GetEnvironmentVariableW(u"printset_var", buf, 7), 6u);
  EXPECT_EQ(U8(buf), "value1");
  char a[16];
  EXPECT_EQ(GetEnvironmentVariableA("PrintSet_Var", a, sizeof a), 6u);
  EXPECT_STREQ(a, "value1");
  // One name whatever its case: setting it again replaces the value.
  ASSERT_TRUE(SetEnvironmentVariableA("PRINTSET_VAR", ""));
  // An empty value and a missing variable both return 0, so only the last error separates them.
  // The 1234 proves that the call itself sets NO_ERROR for the empty one.
  SetLastError(1234);
  EXPECT_EQ(GetEnvironmentVariableW(u"PrintSet_Var", buf, 16), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  // Null deletes the variable, so the same query now reports ERROR_ENVVAR_NOT_FOUND.
  ASSERT_TRUE(SetEnvironmentVariableW(u"printset_var", nullptr));
  EXPECT_EQ(GetEnvironmentVariableW(u"PrintSet_Var", buf, 16), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  for (const char16_t *bad : {u"", u"A=B"}) {
    SetLastError(0);
    EXPECT_FALSE(SetEnvironmentVariableW(bad, u"x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // An equals sign is accepted as the first character of a name, although "A=B" was refused above.
  EXPECT_TRUE(SetEnvironmentVariableW(u"=C:", u"C:\\"));
  // The whole block holds it, and children get it through the host.
  LPWCH block = GetEnvironmentStringsW();
  ASSERT_NE(block, nullptr);
  bool found = false;
  // The strings lie one after another, each with its own NUL, and an empty string ends the block.
  // The step is therefore the length plus one.
  for (const WCHAR *p = block; *p; p += pl::U16Len(p) + 1) {
    found = found || U8(p) == "OS=Windows_NT";
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(FreeEnvironmentStringsW(block));
  LPCH ablock = GetEnvironmentStrings();
  ASSERT_NE(ablock, nullptr);
  EXPECT_TRUE(FreeEnvironmentStringsA(ablock));
  // In the host environment built for a child, the variable OS travels under the prefix PL_ENV_.
  std::vector<std::string> child = pl::ChildHostEnvironment(nullptr);
  EXPECT_NE(std::find(child.begin(), child.end(), "PL_ENV_OS=Windows_NT"), child.end());
}

TEST(Environment, ExpandStrings) {
  // Set but empty, so it expands to nothing, while the name that is not set keeps its percent
  // signs in the result.
  ASSERT_TRUE(SetEnvironmentVariableW(u"Empty", u""));
  struct Case {
    const char16_t *src;
    const char *want;
  } cases[] = {
      {u"%SystemRoot%\\System32", "C:\\Windows\\System32"},
      {u"%systemroot%;%OS%", "C:\\Windows;Windows_NT"},
      {u"%NoSuchVar%\\x", "%NoSuchVar%\\x"},
      {u"50% of %windir%", "50% of C:\\Windows"},
      {u"100%", "100%"},
      {u"%%", "%%"},
      {u"[%Empty%]", "[]"},
      {u"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    // Unlike GetEnvironmentVariable, this call counts the terminator on success as well, so the
    // same number is expected from every call below.
    const DWORD need = static_cast<DWORD>(strlen(c.want)) + 1;
    WCHAR w[MAX_PATH] = {u'x'};
    EXPECT_EQ(ExpandEnvironmentStringsW(c.src, nullptr, 0), need);
    // An empty result needs 1, and one less would be 0, a size the line above has already asked
    // with.
    if (need > 1) {
      EXPECT_EQ(ExpandEnvironmentStringsW(c.src, w, need - 1), need);
      EXPECT_EQ(w[0], u'x');
    }
    EXPECT_EQ(ExpandEnvironmentStringsW(c.src, w, need), need);
    EXPECT_EQ(U8(w), c.want);
    char a[MAX_PATH];
    std::string src = pl::Utf16ToUtf8(c.src);
    EXPECT_EQ(ExpandEnvironmentStringsA(src.c_str(), a, MAX_PATH), need);
    EXPECT_STREQ(a, c.want);
  }
}

PL_CHILD_MAIN(sys_report) {
  // Prints what the child sees: a variable its parent set, the temporary
  // folder, and its command line.
  WCHAR v[64] = {};
  // If the variable is missing, the zeroed buffer prints as an empty value, which the parent's
  // search for "var=yes" rejects.
  GetEnvironmentVariableW(u"FROM_PARENT", v, 64);
  WCHAR t[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, t);
  printf("var=%s\ntemp=%s\ncmd=%s\n", U8(v).c_str(), U8(t).c_str(), U8(GetCommandLineW()).c_str());
  return 0;
}

TEST(Environment, ParentVariablesWinAndTheCommandLineIsQuoted) {
  // Set in the host environment, from which the child builds its own. The lower-case "tmp" must
  // still replace the child's TMP whatever its case.
  setenv("PL_ENV_FROM_PARENT", "yes", 1);
  setenv("PL_ENV_tmp", "C:\\FromParent", 1);
  auto r = pl::test::RunChild("sys_report", {"a b", "plain", "q\"uote", "tail\\"});
  // Removed before the ASSERT below can leave the test, so that children started later do not
  // inherit them.
  unsetenv("PL_ENV_FROM_PARENT");
  unsetenv("PL_ENV_tmp");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("var=yes\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("temp=C:\\FromParent\\\n"), std::string::npos) << r.output;
  // A blank or a quote puts the argument in quotes, and an inner quote gets a backslash. A
  // trailing backslash without blanks stays as it is. The newline in the search text proves that
  // nothing follows the last argument.
  EXPECT_NE(r.output.find(" \"a b\" plain \"q\\\"uote\" tail\\\n"), std::string::npos) << r.output;
}

PL_CHILD_MAIN(sys_debug_lines) {
  for (int i = 0; i < 200; ++i) {
    // The 300 equal characters make each line long and give the parent a uniform tail in which
    // foreign text would show.
    OutputDebugStringA(("child line " + std::to_string(i) + " " + std::string(300, 'c')).c_str());
  }
  return 0;
}

TEST(DebugOutput, LinesOfSeveralProcessesStayWhole) {
  // Does not wait, so the child writes its lines while the loop below writes the parent's.
  // WaitChild collects it afterwards.
  auto child = pl::test::RunChild("sys_debug_lines", {}, {.wait = false});
  for (int i = 0; i < 200; ++i) {
    std::u16string line = u"parent line " + pl::Utf8ToUtf16(std::to_string(i)) + u" " + std::u16string(300, u'p');
    OutputDebugStringW((line + u"\r\n").c_str()); /* a line that ends itself gets no second newline */
  }
  // A null string must add nothing to the log, because even an empty line would be counted as torn
  // below.
  OutputDebugStringW(nullptr);
  auto r = pl::test::WaitChild(child);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::ifstream f(pl::RootPath("debug.log"));
  std::string line;
  int parent = 0, kid = 0;
  while (std::getline(f, line)) {
    // getline removes only the newline, so the carriage return the parent sent has to go before
    // the tail is measured.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.rfind("parent line ", 0) == 0) {
      // The last 300 characters must all be the writer's own letter; a piece of the other
      // process's line among them fails the comparison.
      EXPECT_EQ(line.substr(line.size() - 300), std::string(300, 'p'));
      ++parent;
    } else if (line.rfind("child line ", 0) == 0) {
      EXPECT_EQ(line.substr(line.size() - 300), std::string(300, 'c'));
      ++kid;
    } else {
      // Every other line counts as a failure, so the log of this machine root must hold no output
      // but that of these two loops.
      ADD_FAILURE() << "torn line: " << line.substr(0, 40);
    }
  }
  // The counts show that no line was lost and that none was joined to the end of another.
  EXPECT_EQ(parent, 200);
  EXPECT_EQ(kid, 200);
}

}  // namespace
