/*
 * classify.cpp - the three classifiers (classify.h) as tables of rules:
 * the first rule that matches what GetVersionEx reports gives the code.
 */
#include "classify.h"

#include "windows.h"
#include "wow64.h"

namespace {

constexpr int kAny = -1; /* a rule field that matches every value */

/* Which product types a rule takes. */
enum class Product { Any, Workstation, Server };
/* Whether the rule asks for the personal suite, or for WOW64. */
enum class Flag { Any, Yes, No };

struct Rule {
  DWORD platform;   /* VER_PLATFORM_WIN32_WINDOWS (1) or _NT (2)    */
  int major, minor; /* version, kAny for every value                */
  Product product;  /* product type                                 */
  Flag personal;    /* VER_SUITE_PERSONAL in the suite mask         */
  Flag wow64;       /* the process runs under WOW64                 */
  int code;         /* the OsVersionCode                            */
};

constexpr DWORD k9x = VER_PLATFORM_WIN32_WINDOWS, kNt = VER_PLATFORM_WIN32_NT;
constexpr Product A = Product::Any, W = Product::Workstation, S = Product::Server;
constexpr Flag _ = Flag::Any, Y = Flag::Yes, N = Flag::No;

/* Classifier A. */
const Rule kRulesA[] = {
    {k9x, 4, 0, A, _, _, 1},   {k9x, 4, 10, A, _, _, 2}, {k9x, 4, 90, A, _, _, 3}, {k9x, kAny, kAny, A, _, _, 0},
    {kNt, 3, 51, A, _, _, 11}, {kNt, 3, kAny, A, _, _, 0},
    {kNt, 4, kAny, A, _, _, 12},
    {kNt, 5, 0, W, _, _, 13},  {kNt, 5, 0, A, _, _, 14},
    {kNt, 5, 1, A, Y, _, 15},  {kNt, 5, 1, A, _, _, 16},
    {kNt, 5, 2, W, Y, _, 15},  {kNt, 5, 2, W, _, _, 16},  {kNt, 5, 2, A, _, _, 17},
    {kNt, 5, kAny, A, _, _, 255},
    {kNt, 6, kAny, W, _, _, 18}, {kNt, 6, kAny, A, _, _, 19},
};

/* Classifier B's own steps (everything else: classifier A). */
const Rule kRulesB[] = {
    {kNt, 6, 2, W, _, _, 22}, {kNt, 6, 2, A, _, _, 23},
    {kNt, 6, 1, W, _, _, 20}, {kNt, 6, 1, A, _, _, 21},
};
const Rule kRules61[] = {
    {kNt, 6, 1, W, _, _, 20}, {kNt, 6, 1, A, _, _, 21},
};

/* Classifier C. */
const Rule kRulesC[] = {
    {k9x, 4, 0, A, _, _, 1},   {k9x, 4, 10, A, _, _, 2}, {k9x, 4, 90, A, _, _, 3}, {k9x, kAny, kAny, A, _, _, 0},
    {kNt, 3, 51, A, _, _, 11}, {kNt, 3, kAny, A, _, _, 0},
    {kNt, 4, kAny, A, _, _, 12},
    {kNt, 5, 0, W, _, _, 13},  {kNt, 5, 0, A, _, _, 14},
    {kNt, 5, 1, A, Y, _, 15},  {kNt, 5, 1, A, _, _, 16},
    {kNt, 5, 2, A, _, N, 17},
    {kNt, 5, 2, S, _, Y, 103}, {kNt, 5, 2, A, Y, Y, 101}, {kNt, 5, 2, A, _, Y, 102},
    {kNt, 5, kAny, A, _, _, 12},
    {kNt, 6, 0, W, _, _, 107}, {kNt, 6, 0, A, _, _, 108},
    {kNt, 6, 1, W, _, _, 109}, {kNt, 6, 1, A, _, _, 110},
    {kNt, 6, 2, W, _, _, 111}, {kNt, 6, 2, A, _, _, 112},
};

/* What GetVersionEx reports; false when both forms fail.  *ex tells
 * whether the extended form (product type, suite mask) was read. */
bool ReadVersion(OSVERSIONINFOEXA *v, bool *ex) {
  *v = OSVERSIONINFOEXA{};
  v->dwOSVersionInfoSize = sizeof *v;
  if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(v))) {
    *ex = true;
    return true;
  }
  *v = OSVERSIONINFOEXA{};
  v->dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  *ex = false;
  return GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(v)) != FALSE;
}

bool FlagMatches(Flag f, bool value) { return f == Flag::Any || (f == Flag::Yes) == value; }

/* The code of the first rule that matches; -1 when none does. */
template <size_t N>
int Match(const Rule (&rules)[N], const OSVERSIONINFOEXA &v) {
  const bool workstation = v.wProductType == VER_NT_WORKSTATION;
  const bool personal = (v.wSuiteMask & VER_SUITE_PERSONAL) != 0;
  bool wow64Known = false, wow64 = false;
  for (const Rule &r : rules) {
    if (r.platform != v.dwPlatformId || (r.major != kAny && DWORD(r.major) != v.dwMajorVersion) ||
        (r.minor != kAny && DWORD(r.minor) != v.dwMinorVersion)) {
      continue;
    }
    if ((r.product == Product::Workstation && !workstation) || (r.product == Product::Server && workstation)) continue;
    if (!FlagMatches(r.personal, personal)) continue;
    if (r.wow64 != Flag::Any) {
      if (!wow64Known) {
        wow64 = setupcommon::IsWow64() != FALSE;
        wow64Known = true;
      }
      if (!FlagMatches(r.wow64, wow64)) continue;
    }
    return r.code;
  }
  return -1;
}

}  // namespace

int ClassifyWindows() {
  OSVERSIONINFOEXA v;
  bool ex;
  if (!ReadVersion(&v, &ex)) return 0;
  int code = Match(kRulesA, v);
  return code < 0 ? 0 : code;
}

/* A classifier that asks its own steps first and classifier A otherwise:
 * its steps hold only when the extended form was read. */
template <size_t N>
int StepsThenA(const Rule (&steps)[N]) {
  OSVERSIONINFOEXA v;
  bool ex;
  if (ReadVersion(&v, &ex) && ex) {
    int code = Match(steps, v);
    if (code >= 0) return code;
  }
  return ClassifyWindows();
}

int ClassifyWindowsNew() { return StepsThenA(kRulesB); }

int ClassifyWindows61() { return StepsThenA(kRules61); }

int ClassifyWindowsPnp() {
  OSVERSIONINFOEXA v;
  bool ex;
  if (!ReadVersion(&v, &ex)) return 0;
  int code = Match(kRulesC, v);
  return code < 0 ? 0 : code;
}
