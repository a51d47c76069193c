/*
 * sysinfo.cpp - version, processor, WOW64, computer name, the Windows
 * folders and the process's ids (kernel/sysinfo.h).
 *
 * What the running Windows says of itself is the machine profile's; what
 * the process is (32- or 64-bit) is the build's.  A 64-bit build always
 * runs on a 64-bit processor whatever the profile says; the profile's
 * System64 decides WOW64 for a 32-bit build and whether the system has a
 * SysWOW64 folder.
 */
#include "kernel/sysinfo.h"

#include <unistd.h>

#include <cstring>

#include "kernel32.h"
#include "pl/answer.h"
#include "pl/codepage.h"
#include "pl/handles.h"
#include "pl/root.h"
#include "pl/syscalls.h"
#include "pl/utf.h"

namespace {

pl::SysCall g_sys[] = {
    {"getpid", (void *)&::getpid, nullptr},
    {"gettid", (void *)&::gettid, nullptr},
    {"sysconf", (void *)&::sysconf, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osGetpid ((pid_t(*)(void))g_sys[0].current)
#define osGettid ((pid_t(*)(void))g_sys[1].current)
#define osSysconf ((long (*)(int))g_sys[2].current)

constexpr bool kProcess64 = sizeof(void *) == 8; /* the build's width */

/* The Windows folders, as GetWindowsDirectory and its kin answer them. */
constexpr std::u16string_view kWindowsDir = u"C:\\Windows";
constexpr std::u16string_view kSystemDir = u"C:\\Windows\\System32";
constexpr std::u16string_view kWow64Dir = u"C:\\Windows\\SysWOW64";

/* True when the profile's system is 64-bit (always so for a 64-bit build). */
bool System64() { return kProcess64 || pl::Profile().system64; }

/* Whether the EX structure is known to the profile's system: NT 4.0 from
 * its service pack 6 on, and every later NT. */
bool KnowsExForm(const pl::MachineProfile &p) {
  if (p.platformId != VER_PLATFORM_WIN32_NT) {
    return false;
  }
  return p.major > 4 || (p.major == 4 && p.spMajor >= 6);
}

/* The build number field: on the 9x platform the high word repeats the
 * major and minor version. */
DWORD BuildField(const pl::MachineProfile &p) {
  if (p.platformId == VER_PLATFORM_WIN32_WINDOWS) {
    return (p.major & 0xFF) << 24 | (p.minor & 0xFF) << 16 | (p.build & 0xFFFF);
  }
  return p.build;
}

/* Fills the fields common to the four structures; S is one of them, its
 * szCSDVersion of char (ANSI) or WCHAR. */
template <class S>
void FillBasic(S *v, const pl::MachineProfile &p) {
  v->dwMajorVersion = p.major;
  v->dwMinorVersion = p.minor;
  v->dwBuildNumber = BuildField(p);
  v->dwPlatformId = p.platformId;
  std::memset(v->szCSDVersion, 0, sizeof v->szCSDVersion);
  std::u16string csd = pl::Utf8ToUtf16(p.csdVersion);
  if constexpr (sizeof(v->szCSDVersion[0]) == 1) {
    pl::AnswerText<char>(pl::WideToAnsi(csd), v->szCSDVersion, 128);
  } else {
    pl::AnswerText<char16_t>(csd, v->szCSDVersion, 128);
  }
}

template <class S>
void FillEx(S *v, const pl::MachineProfile &p) {
  v->wServicePackMajor = p.spMajor;
  v->wServicePackMinor = p.spMinor;
  v->wSuiteMask = p.suiteMask;
  v->wProductType = p.productType;
  v->wReserved = 0;
}

template <class Basic, class Ex>
BOOL VersionEx(Basic *v) {
  if (!v) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const pl::MachineProfile &p = pl::Profile();
  if (v->dwOSVersionInfoSize == sizeof(Basic)) {
    FillBasic(v, p);
    return TRUE;
  }
  if (v->dwOSVersionInfoSize == sizeof(Ex) && KnowsExForm(p)) {
    Ex *e = reinterpret_cast<Ex *>(v);
    FillBasic(e, p);
    FillEx(e, p);
    return TRUE;
  }
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return FALSE;
}

/* The condition VerSetConditionMask recorded for type bit `bit`. */
BYTE ConditionOf(ULONGLONG mask, int bit) {
  return static_cast<BYTE>((mask >> (bit * VER_NUM_BITS_PER_CONDITION_MASK)) & VER_CONDITION_MASK);
}

/* a <cond> b for the numeric conditions; false for any other condition. */
bool Holds(BYTE cond, DWORD a, DWORD b) {
  switch (cond) {
    case VER_EQUAL: return a == b;
    case VER_GREATER: return a > b;
    case VER_GREATER_EQUAL: return a >= b;
    case VER_LESS: return a < b;
    case VER_LESS_EQUAL: return a <= b;
    default: return false;
  }
}

/* The fields VerifyVersionInfo compares, taken from either width. */
struct Wanted {
  DWORD major, minor, build, platform;
  WORD spMajor, spMinor, suite;
  BYTE product;
};

BOOL Verify(const Wanted &w, DWORD typeMask, ULONGLONG cond) {
  /* Every type asked for needs a condition. */
  if (typeMask == 0) {
    SetLastError(ERROR_BAD_ARGUMENTS);
    return FALSE;
  }
  for (int bit = 0; bit < 8; ++bit) {
    if ((typeMask & (1u << bit)) && ConditionOf(cond, bit) == 0) {
      SetLastError(ERROR_BAD_ARGUMENTS);
      return FALSE;
    }
  }
  const pl::MachineProfile &p = pl::Profile();
  bool ok = true;
  /* Major, minor, service pack major, minor: one version number, most
   * significant first (type bits 1, 0, 5, 4). */
  struct Part {
    DWORD type;
    int bit;
    DWORD have, want;
  } parts[] = {
      {VER_MAJORVERSION, 1, p.major, w.major},
      {VER_MINORVERSION, 0, p.minor, w.minor},
      {VER_SERVICEPACKMAJOR, 5, p.spMajor, w.spMajor},
      {VER_SERVICEPACKMINOR, 4, p.spMinor, w.spMinor},
  };
  BYTE lastCond = 0;
  bool decided = false;
  for (const Part &part : parts) {
    if (!(typeMask & part.type)) {
      continue;
    }
    lastCond = ConditionOf(cond, part.bit);
    if (part.have != part.want) {
      ok = Holds(lastCond, part.have, part.want);
      decided = true;
      break;
    }
  }
  if (!decided && lastCond != 0) {
    ok = Holds(lastCond, 0, 0); /* equal all through */
  }
  if (ok && (typeMask & VER_BUILDNUMBER)) {
    ok = Holds(ConditionOf(cond, 2), p.build, w.build);
  }
  if (ok && (typeMask & VER_PLATFORMID)) {
    ok = Holds(ConditionOf(cond, 3), p.platformId, w.platform);
  }
  if (ok && (typeMask & VER_SUITENAME)) {
    ok = ConditionOf(cond, 6) == VER_OR ? (p.suiteMask & w.suite) != 0 : (p.suiteMask & w.suite) == w.suite;
  }
  if (ok && (typeMask & VER_PRODUCT_TYPE)) {
    ok = Holds(ConditionOf(cond, 7), p.productType, w.product);
  }
  if (!ok) {
    SetLastError(ERROR_OLD_WIN_VERSION);
    return FALSE;
  }
  return TRUE;
}

template <class Ex>
Wanted WantedOf(const Ex *v) {
  return {v->dwMajorVersion, v->dwMinorVersion, v->dwBuildNumber, v->dwPlatformId,
          v->wServicePackMajor, v->wServicePackMinor, v->wSuiteMask, v->wProductType};
}

void FillSystemInfo(LPSYSTEM_INFO si, bool native) {
  if (!si) {
    return;
  }
  std::memset(si, 0, sizeof *si);
  const bool as64 = kProcess64 || (native && System64());
  si->wProcessorArchitecture = as64 ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL;
  si->dwProcessorType = as64 ? PROCESSOR_AMD_X8664 : PROCESSOR_INTEL_PENTIUM;
  si->dwPageSize = 4096;
  si->dwAllocationGranularity = 65536;
  si->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000));
  si->lpMaximumApplicationAddress =
      reinterpret_cast<LPVOID>(static_cast<uintptr_t>(kProcess64 ? 0x7FFFFFFEFFFFull : 0x7FFEFFFFull));
  long n = osSysconf(_SC_NPROCESSORS_ONLN);
  const long most = static_cast<long>(sizeof(DWORD_PTR) * 8);
  n = n < 1 ? 1 : (n > most ? most : n);
  si->dwNumberOfProcessors = static_cast<DWORD>(n);
  si->dwActiveProcessorMask = n == most ? ~static_cast<DWORD_PTR>(0) : ((static_cast<DWORD_PTR>(1) << n) - 1);
  si->wProcessorLevel = 6;
  si->wProcessorRevision = 0;
}

/* One folder by the folder protocol, in either width. */
UINT FolderW(std::u16string_view dir, LPWSTR buf, UINT size) { return pl::AnswerText<char16_t>(dir, buf, size); }
UINT FolderA(std::u16string_view dir, LPSTR buf, UINT size) {
  return pl::AnswerText<char>(pl::WideToAnsi(dir), buf, size);
}

template <class C>
BOOL ComputerName(std::basic_string_view<C> name, C *buf, LPDWORD nSize) {
  if (!nSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD r = pl::AnswerText<C>(name, buf, *nSize);
  if (r > name.size()) {
    *nSize = r;
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  *nSize = r;
  return TRUE;
}

}  // namespace

PLAPI DWORD WINAPI GetVersion(void) {
  const pl::MachineProfile &p = pl::Profile();
  DWORD v = (p.major & 0xFF) | (p.minor & 0xFF) << 8;
  if (p.platformId == VER_PLATFORM_WIN32_NT) {
    return v | (p.build & 0x7FFF) << 16;
  }
  return v | 0x80000000u;
}

PLAPI BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA v) { return VersionEx<OSVERSIONINFOA, OSVERSIONINFOEXA>(v); }

PLAPI BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW v) { return VersionEx<OSVERSIONINFOW, OSVERSIONINFOEXW>(v); }

PLAPI ULONGLONG WINAPI VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition) {
  if (Condition == 0) {
    return ConditionMask;
  }
  Condition &= VER_CONDITION_MASK;
  for (int bit = 0; bit < 8; ++bit) {
    if (TypeMask & (1u << bit)) {
      const int shift = bit * VER_NUM_BITS_PER_CONDITION_MASK;
      ConditionMask = (ConditionMask & ~(static_cast<ULONGLONG>(VER_CONDITION_MASK) << shift)) |
                      static_cast<ULONGLONG>(Condition) << shift;
    }
  }
  return ConditionMask;
}

PLAPI BOOL WINAPI VerifyVersionInfoA(LPOSVERSIONINFOEXA v, DWORD dwTypeMask, ULONGLONG dwlConditionMask) {
  if (!v) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Verify(WantedOf(v), dwTypeMask, dwlConditionMask);
}

PLAPI BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW v, DWORD dwTypeMask, ULONGLONG dwlConditionMask) {
  if (!v) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Verify(WantedOf(v), dwTypeMask, dwlConditionMask);
}

PLAPI void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) { FillSystemInfo(lpSystemInfo, false); }

PLAPI void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) { FillSystemInfo(lpSystemInfo, true); }

PLAPI BOOL WINAPI IsWow64Process(HANDLE hProcess, PBOOL Wow64Process) {
  if (!Wow64Process) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  /* This process, or a process handle of the table: every program of the
   * machine is built in the caller's width, so the answer is the same. */
  if (hProcess != GetCurrentProcess() && !pl::HandleObjectAs<pl::KObject>(hProcess, pl::ObjKind::Process)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *Wow64Process = (!kProcess64 && pl::Profile().system64) ? TRUE : FALSE;
  return TRUE;
}

PLAPI BOOL WINAPI GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize) {
  std::string name = pl::WideToAnsi(pl::Utf8ToUtf16(pl::Profile().computerName));
  return ComputerName<char>(name, lpBuffer, nSize);
}

PLAPI BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
  std::u16string name = pl::Utf8ToUtf16(pl::Profile().computerName);
  return ComputerName<char16_t>(name, lpBuffer, nSize);
}

PLAPI UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) { return FolderA(kWindowsDir, lpBuffer, uSize); }
PLAPI UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) { return FolderW(kWindowsDir, lpBuffer, uSize); }
PLAPI UINT WINAPI GetSystemWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  return FolderA(kWindowsDir, lpBuffer, uSize);
}
PLAPI UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return FolderW(kWindowsDir, lpBuffer, uSize);
}
PLAPI UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) { return FolderA(kSystemDir, lpBuffer, uSize); }
PLAPI UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) { return FolderW(kSystemDir, lpBuffer, uSize); }

PLAPI UINT WINAPI GetSystemWow64DirectoryA(LPSTR lpBuffer, UINT uSize) {
  if (!pl::Profile().system64) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  return FolderA(kWow64Dir, lpBuffer, uSize);
}

PLAPI UINT WINAPI GetSystemWow64DirectoryW(LPWSTR lpBuffer, UINT uSize) {
  if (!pl::Profile().system64) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  return FolderW(kWow64Dir, lpBuffer, uSize);
}

/* GetCurrentProcess(Id) and GetCurrentThread(Id) are in thread.cpp. */
