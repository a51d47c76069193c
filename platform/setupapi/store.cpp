/*
 * store.cpp - the OEM INF folder and the driver store (store.h), and
 * setupapi.dll's calls over them: SetupCopyOEMInf, SetupUninstallOEMInf
 * and SetupGetInfDriverStoreLocation (setupapi.h).
 */
#include "store.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "advapi32.h"
#include "inffiles.h"
#include "kernel32.h"
#include "pl/ansi.h"
#include "pl/utf.h"
#include "setupapi.h"
#include "winspool.h"

namespace {

// Keeps third-party driver packages installed on the machine and answers the setupapi.dll calls
// that add, remove and find them. A stored package has three parts: a copy of the INF named
// oemN.inf in the INF folder, a repository folder with the INF and its files, and a registry
// record that ties the two together. Add builds them in the order folder, INF, record, and the
// lookups start from the record and work out the folder path again. The W exports do the work; the
// A exports convert text around them.
const char16_t kRecords[] = u"SYSTEM\\PlatformLayer\\DriverStore"; /* HKLM; one key per oemN.inf */



/* System32\DriverStore is the native one for every caller (WOW64 does
 * not redirect it). */
std::u16string Repository() { return store::WindowsFolder() + u"\\System32\\DriverStore\\FileRepository"; }

// Asks for the native system info because a 32-bit process on 64-bit Windows would be told x86 by
// GetSystemInfo. Whatever is not AMD64 is answered as x86.
std::u16string NativeArch() {
  SYSTEM_INFO si{};
  GetNativeSystemInfo(&si);
  return si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? u"amd64" : u"x86";
}

// Folds ASCII letters only, whatever the locale. Add and FolderOf both build the folder name
// through it, so a change here would make FolderOf look for packages already stored under names
// that do not exist.
std::u16string Lower(std::u16string s) {
  for (char16_t &c : s)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return s;
}

// A path without a separator is returned whole; one that ends in a separator gives an empty name.
std::u16string FileNameOf(const std::u16string &path) {
  const size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

// Reads the raw bytes, with no text conversion, since Add hashes and compares them. The loop ends
// on a successful read of zero bytes (the end of the file, true) or on a failed read (false, and
// `out` may then hold the first part).
bool ReadAll(const std::u16string &path, std::string *out) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  out->clear();
  char buf[65536];
  DWORD got = 0;
  bool ok;
  while ((ok = ReadFile(f, buf, sizeof buf, &got, nullptr)) && got) out->append(buf, got);
  CloseHandle(f);
  return ok;
}

// Turns the INF's bytes into the last part of its store folder name, always eight hex digits: no
// bytes at all give the start value, "811c9dc5". The product wraps at 32 bits by design of the
// hash.
std::u16string HashText(const std::string &bytes) {
  uint32_t h = 2166136261u; /* FNV-1a */
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  char t[9];
  std::snprintf(t, sizeof t, "%08x", unsigned(h));
  return pl::Utf8ToUtf16(t);
}

// Returns an open key the caller must close, or nullptr on any failure. With `create` an existing
// record is opened with its values intact, which keeps the Drivers list when a package is added
// again.
HKEY OpenRecord(std::u16string_view oemName, bool create) {
  HKEY k = nullptr;
  const std::u16string path = std::u16string(kRecords) + u"\\" + std::u16string(oemName);
  const LSTATUS r = create ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &k, nullptr)
                           : RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &k);
  return r == ERROR_SUCCESS ? k : nullptr;
}

std::u16string ReadText(HKEY k, const WCHAR *name) {
  WCHAR buf[1024];
  // Holds back one character so that the terminator written below fits: 2048 - 2 = 2046 bytes, so
  // the index is at most 1023. The registry may return a string without its terminator. A longer
  // value makes the query fail and reads as empty.
  DWORD cb = sizeof buf - sizeof(WCHAR), type = 0;
  if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE *>(buf), &cb) != ERROR_SUCCESS) return {};
  buf[cb / sizeof(WCHAR)] = 0;
  return std::u16string(pl::U16View(buf));
}

std::vector<std::u16string> ReadMulti(HKEY k, const WCHAR *name) {
  std::vector<std::u16string> out;
  DWORD cb = 0, type = 0;
  if (RegQueryValueExW(k, name, nullptr, &type, nullptr, &cb) != ERROR_SUCCESS || type != REG_MULTI_SZ) return out;
  // The two extra zero characters guarantee that the walk below finds an end for the last string,
  // even when the stored value lacks its terminators.
  std::u16string buf(cb / 2 + 2, u'\0');
  if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE *>(buf.data()), &cb) != ERROR_SUCCESS) {
    return out;
  }
  // An empty string ends the list. For "a\0b\0\0" the walk takes "a" at 0 and "b" at 2, then stops
  // at the zero at 4.
  for (size_t at = 0; at < buf.size() && buf[at];) {
    const size_t end = buf.find(u'\0', at);
    out.push_back(buf.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

void WriteText(HKEY k, const WCHAR *name, const std::u16string &v) {
  // The registry counts bytes and wants the terminator included: a four-letter text is stored as
  // (4 + 1) * 2 = 10 bytes.
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(v.c_str()), DWORD((v.size() + 1) * 2));
}

/* Removes a folder and the files in it (the store's folders are flat). */
void RemoveFolder(const std::u16string &folder) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + u"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::u16string name(pl::U16View(fd.cFileName));
      if (name != u"." && name != u"..") DeleteFileW((folder + u"\\" + name).c_str());
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  // Only an empty folder can be removed, so the files go first, and the search handle is closed
  // before this because it can keep the folder open.
  RemoveDirectoryW(folder.c_str());
}


/* True when a driver the spooler installed from `oemName` is still there. */
bool InUse(std::u16string_view oemName) {
  // Compares the drivers that NoteDriver wrote into the record with those the spooler lists now,
  // so a driver deleted since then no longer holds the package. A package with no noted drivers is
  // answered without loading the spooler's client.
  HKEY k = OpenRecord(oemName, false);
  if (!k) return false;
  const std::vector<std::u16string> drivers = ReadMulti(k, u"Drivers");
  RegCloseKey(k);
  if (drivers.empty()) return false;
  HMODULE spool = LoadLibraryW(u"winspool.drv");
  using EnumFn = BOOL(WINAPI *)(LPWSTR, LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD);
  auto enumDrivers = spool ? reinterpret_cast<EnumFn>(GetProcAddress(spool, "EnumPrinterDriversW")) : nullptr;
  bool used = false;
  for (const std::u16string &entry : drivers) {
    // Entries have the form environment|driver: "Windows x64|Foo" has its bar at 11, giving the
    // environment to ask the spooler about and the driver name "Foo" to look for.
    const size_t bar = entry.find(u'|');
    if (!enumDrivers || bar == std::u16string::npos) continue;
    std::u16string env = entry.substr(0, bar);
    DWORD need = 0, n = 0;
    // The first call passes no buffer and only learns the size in bytes. A size still at zero
    // means there is nothing to list, and the entry is skipped.
    enumDrivers(nullptr, env.data(), 1, nullptr, 0, &need, &n);
    std::vector<BYTE> buf(need ? need : 1);
    if (!need || !enumDrivers(nullptr, env.data(), 1, buf.data(), need, &need, &n)) continue;
    // The buffer starts with an array of `n` structures whose pName pointers lead into the
    // spooler's answer, so `buf` has to live until the names are compared.
    const auto *info = reinterpret_cast<const DRIVER_INFO_1W *>(buf.data());
    for (DWORD i = 0; i < n; ++i)
      if (inf::NameEquals(pl::U16View(info[i].pName), entry.substr(bar + 1))) used = true;
  }
  if (spool) FreeLibrary(spool);
  return used;
}

BOOL Fail(DWORD e) {
  SetLastError(e);
  return FALSE;
}

/* Copies `text` with the characters size protocol (see SetupCopyOEMInf). */
BOOL AnswerText(const std::u16string &text, PWSTR buf, DWORD size, PDWORD required) {
  // Set before the checks, so a caller whose buffer is too short still learns the size. It counts
  // the terminator: "C:\Windows\INF\oem0.inf" has 23 characters and needs 24.
  if (required) *required = DWORD(text.size() + 1);
  // No buffer with size 0 is a plain question for the size and succeeds; no buffer with another
  // size is a caller's error.
  if (!buf) return size ? Fail(ERROR_INVALID_PARAMETER) : TRUE;
  if (size < text.size() + 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buf, text.c_str(), (text.size() + 1) * 2);
  return TRUE;
}

}  // namespace

namespace store {

std::u16string WindowsFolder() {
  WCHAR dir[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(dir, MAX_PATH);
  // On success `n` is the length without the terminator; for a short buffer it is the size needed,
  // which is not below MAX_PATH. That case and a failure (0) both give an empty string.
  return std::u16string(dir, n < MAX_PATH ? n : 0);
}

// Gives the spooler's name for the architecture NativeArch names, using the same test. ArchOf maps
// these strings to the folder tags, so the three must change together.
std::u16string NativeEnvironment() {
  SYSTEM_INFO si{};
  GetNativeSystemInfo(&si);
  return si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? u"Windows x64" : u"Windows NT x86";
}

std::u16string NativeSystemFolder() {
  BOOL wow64 = FALSE;
  // In a 32-bit process on 64-bit Windows, System32 is redirected to the 32-bit folder; Sysnative
  // is the alias that reaches the native one, and it exists only for such processes. If the call
  // fails, `wow64` stays FALSE and System32 is used.
  IsWow64Process(GetCurrentProcess(), &wow64);
  return WindowsFolder() + (wow64 ? u"\\Sysnative" : u"\\System32");
}

void MakeFolders(const std::u16string &path) {
  // Starts after the drive root, so the path must be a full one with a drive letter. For "C:\A\B"
  // the loop tries "C:\" and "C:\A", and the call after it makes "C:\A\B". Results are ignored
  // because folders that exist already also report failure; a folder that is really absent shows
  // up when a file is copied into it.
  for (size_t at = 3; at != std::u16string::npos; at = path.find(u'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryW(path.c_str(), nullptr);
}

std::u16string InfFolder() { return WindowsFolder() + u"\\INF"; }

// An empty answer means the environment is unknown, yet Add and FolderOf read an empty
// architecture as the native one. Test the result before passing it on.
std::u16string ArchOf(std::u16string_view environment) {
  if (inf::NameEquals(environment, u"Windows x64")) return u"amd64";
  if (inf::NameEquals(environment, u"Windows NT x86")) return u"x86";
  return {};
}

std::vector<std::u16string> List() {
  std::vector<std::u16string> out;
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRecords, 0, KEY_READ, &k) != ERROR_SUCCESS) return out;
  WCHAR name[256];
  for (DWORD i = 0;; ++i) {
    // The call takes the buffer size in `n` and returns the name's length there, so it must be
    // reset for each key. 256 leaves room for the longest key name, 255 characters, and the
    // terminator.
    DWORD n = 256;
    if (RegEnumKeyExW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name, n);
  }
  RegCloseKey(k);
  return out;
}

bool FolderOf(std::u16string_view oemName, std::u16string_view arch, std::u16string *folder,
              std::u16string *originalName) {
  // Rebuilds the path from the record, for example "driver.inf_amd64_811c9dc5" under the
  // repository, and checks that the folder is there. The pattern must match the one in Add. One
  // record serves every architecture, as only the folder name carries it. The outputs are written
  // on success only.
  HKEY k = OpenRecord(oemName, false);
  if (!k) return false;
  const std::u16string orig = ReadText(k, u"OriginalName"), hash = ReadText(k, u"Hash");
  RegCloseKey(k);
  const std::u16string a = arch.empty() ? NativeArch() : std::u16string(arch);
  const std::u16string f = Repository() + u"\\" + Lower(orig) + u"_" + a + u"_" + hash;
  const DWORD attrs = GetFileAttributesW(f.c_str());
  if (orig.empty() || attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
  *folder = f;
  if (originalName) *originalName = orig;
  return true;
}

bool Add(const std::u16string &infPath, const std::u16string &mediaFolder, std::u16string_view arch,
         DWORD copyStyle, std::u16string *oemName, DWORD *err) {
  // On failure `err` is set and `oemName` is left alone, except for ERROR_FILE_EXISTS, where it
  // names the stored INF. SetupCopyOEMInfW relies on this to tell that case from the other
  // failures.
  std::string bytes;
  if (!ReadAll(infPath, &bytes)) {
    *err = GetLastError();
    return false;
  }
  inf::Doc doc;
  UINT line = 0;
  if (!inf::Parse(bytes, &doc, err, &line)) return false;
  if (!inf::Win4(doc)) {
    *err = DWORD(ERROR_WRONG_INF_STYLE);
    return false;
  }
  /* Every file of every install section, checked before anything is written. */
  std::vector<std::u16string> files;
  for (const std::u16string &section : inf::InstallSections(doc)) {
    std::vector<inf::InstallFile> list;
    if (!inf::FilesOf(doc, section, &list, err)) return false;
    for (const inf::InstallFile &f : list) {
      bool seen = false;
      // Several sections can list the same file; each name is kept once, so it is copied once.
      for (const std::u16string &o : files) seen = seen || inf::NameEquals(o, f.name);
      if (!seen) files.push_back(f.name);
    }
  }
  const std::u16string original = FileNameOf(infPath), hash = HashText(bytes);
  /* The same INF again keeps its name. */
  std::u16string name;
  // Compares whole contents rather than hashes, and only with INFs that have a record. The file
  // name plays no part: the same bytes under another name still count as the same INF.
  for (const std::u16string &oem : List()) {
    std::string other;
    if (ReadAll(InfFolder() + u"\\" + oem, &other) && other == bytes) name = oem;
  }
  if (!name.empty() && (copyStyle & SP_COPY_NOOVERWRITE)) {
    *oemName = name;
    *err = ERROR_FILE_EXISTS;
    return false;
  }
  if (name.empty() && (copyStyle & SP_COPY_REPLACEONLY)) {
    *err = ERROR_FILE_NOT_FOUND;
    return false;
  }
  const bool fresh = name.empty();
  if (fresh) {
    // Takes the lowest number free in both places. With a record for oem0.inf and a file oem1.inf
    // that has no record, the new name is oem2.inf, so a foreign file in the INF folder is not
    // overwritten.
    for (unsigned n = 0; name.empty(); ++n) {
      const std::u16string candidate = u"oem" + pl::Utf8ToUtf16(std::to_string(n)) + u".inf";
      HKEY k = OpenRecord(candidate, false);
      if (k) {
        RegCloseKey(k);
        continue;
      }
      if (GetFileAttributesW((InfFolder() + u"\\" + candidate).c_str()) == INVALID_FILE_ATTRIBUTES) name = candidate;
    }
  }
  /* Stage the files into the package's folder, then the INF, then the record. */
  const std::u16string folder =
      Repository() + u"\\" + Lower(original) + u"_" + (arch.empty() ? NativeArch() : std::u16string(arch)) + u"_" + hash;
  // Must be asked before MakeFolders creates the folder: the cleanup at the end may remove only a
  // folder this call made, not one an earlier package still needs.
  const bool hadFolder = GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES;
  MakeFolders(folder);
  bool ok = inf::CopyNoLink(infPath, folder + u"\\" + original, err);
  for (size_t i = 0; ok && i < files.size(); ++i) {
    ok = inf::CopyNoLink(mediaFolder + u"\\" + files[i], folder + u"\\" + files[i], err);
  }
  // For an INF stored already the copy in the INF folder has the same bytes, so only the store
  // folder and the record are written again.
  if (ok && fresh) {
    MakeFolders(InfFolder());
    ok = inf::CopyNoLink(infPath, InfFolder() + u"\\" + name, err);
  }
  if (ok) {
    // Written last, so that List does not show a new package until its files and INF are in place.
    HKEY k = OpenRecord(name, true);
    if (!k) {
      *err = ERROR_ACCESS_DENIED;
      ok = false;
    } else {
      WriteText(k, u"OriginalName", original);
      WriteText(k, u"Hash", hash);
      RegCloseKey(k);
    }
  }
  if (!ok) {
    if (!hadFolder) RemoveFolder(folder);
    // The name was free when it was chosen, so this removes only what this call copied. An INF
    // that was stored before is left where it is.
    if (fresh) DeleteFileW((InfFolder() + u"\\" + name).c_str());
    return false;
  }
  *oemName = name;
  return true;
}

/* The oemN.inf name of a FileName argument (a bare name or a path in the
 * INF folder or the store); "" when it names none. */
std::u16string PackageOf(std::u16string_view fileName) {
  const std::u16string name = Lower(FileNameOf(std::u16string(fileName)));
  // Only the last part of the argument is compared here, so a bare "OEM3.INF" and a full path
  // ending in it both find oem3.inf.
  for (const std::u16string &oem : List()) {
    if (Lower(oem) == name) return oem;
  }
  /* An INF in a store folder: the package whose folder it is. */
  const size_t cut = fileName.find_last_of(u"\\/");
  if (cut == std::u16string_view::npos) return {};
  const std::u16string folder = Lower(std::u16string(fileName.substr(0, cut)));
  for (const std::u16string &oem : List()) {
    // The record does not say which architectures are staged, so both are tried; FolderOf fails
    // for one without a folder. The INF has its original name there, so folder and name must both
    // match.
    for (const char16_t *arch : {u"amd64", u"x86"}) {
      std::u16string f, orig;
      if (FolderOf(oem, arch, &f, &orig) && Lower(f) == folder && Lower(orig) == name) return oem;
    }
  }
  return {};
}

void NoteDriver(std::u16string_view oemName, std::u16string_view environment, std::u16string_view driver) {
  // Adds to the list that InUse reads, in the form it splits at the bar. Without a record nothing
  // is noted, and a driver noted before is not added twice.
  HKEY k = OpenRecord(oemName, false);
  if (!k) return;
  std::vector<std::u16string> drivers = ReadMulti(k, u"Drivers");
  const std::u16string entry = std::u16string(environment) + u"|" + std::u16string(driver);
  bool seen = false;
  for (const std::u16string &d : drivers) seen = seen || inf::NameEquals(d, entry);
  if (!seen) drivers.push_back(entry);
  std::u16string multi;
  // Each string gets its own terminator and one more ends the list: "a" and "b" become a, 0, b, 0,
  // 0, which is 5 characters and 10 bytes. The size has to come from `multi`, as the text contains
  // zeros.
  for (const std::u16string &d : drivers) multi += d + u'\0';
  multi += u'\0';
  RegSetValueExW(k, u"Drivers", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(multi.data()),
                 DWORD(multi.size() * 2));
  RegCloseKey(k);
}

}  // namespace store

/* Contract: stores the INF SourceInfFileName (a full path) and the files
 * of its install sections (from OEMSourceMediaLocation, else the INF's
 * folder) and answers C:\Windows\INF\oemN.inf with the characters size
 * protocol (the INF is stored even when the buffer is short).
 * SP_COPY_NOOVERWRITE: an INF stored already gives ERROR_FILE_EXISTS and
 * its name; SP_COPY_REPLACEONLY: one not stored gives ERROR_FILE_NOT_FOUND. */
PLAPI BOOL WINAPI SetupCopyOEMInfW(PCWSTR SourceInfFileName, PCWSTR OEMSourceMediaLocation, DWORD OEMSourceMediaType,
                                   DWORD CopyStyle, PWSTR DestinationInfFileName, DWORD DestinationInfFileNameSize,
                                   PDWORD RequiredSize, PWSTR *DestinationInfFileNameComponent) {
  if (!SourceInfFileName || !*SourceInfFileName ||
      (OEMSourceMediaType != SPOST_NONE && OEMSourceMediaType != SPOST_PATH)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::u16string source(pl::U16View(SourceInfFileName));
  const size_t cut = source.find_last_of(u"\\/");
  // A bare file name is refused: the folder part is needed as the default place for the package's
  // files.
  if (cut == std::u16string::npos) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string media = OEMSourceMediaLocation && *OEMSourceMediaLocation
                                   ? std::u16string(pl::U16View(OEMSourceMediaLocation))
                                   : source.substr(0, cut);
  std::u16string name;
  DWORD err = 0;
  const bool ok = store::Add(source, media, u"", CopyStyle, &name, &err);
  // Failure with a name is the "stored already" case: it goes on, so the caller gets the path and
  // size, and fails at the end. A buffer that is too short is reported in preference to
  // ERROR_FILE_EXISTS.
  if (!ok && name.empty()) return Fail(err);
  const std::u16string full = store::InfFolder() + u"\\" + name;
  if (!AnswerText(full, DestinationInfFileName, DestinationInfFileNameSize, RequiredSize)) return FALSE;
  if (DestinationInfFileNameComponent) {
    *DestinationInfFileNameComponent = DestinationInfFileName ? DestinationInfFileName + (full.size() - name.size())
                                                              : nullptr;
  }
  if (!ok) return Fail(err); /* ERROR_FILE_EXISTS with the name */
  SetLastError(0);
  return TRUE;
}

PLAPI BOOL WINAPI SetupCopyOEMInfA(PCSTR SourceInfFileName, PCSTR OEMSourceMediaLocation, DWORD OEMSourceMediaType,
                                   DWORD CopyStyle, PSTR DestinationInfFileName, DWORD DestinationInfFileNameSize,
                                   PDWORD RequiredSize, PSTR *DestinationInfFileNameComponent) {
  pl::AnsiArg src(SourceInfFileName), media(OEMSourceMediaLocation);
  WCHAR wide[MAX_PATH];
  DWORD need = 0;
  const BOOL ok = SetupCopyOEMInfW(src.c_str(), media.c_str(), OEMSourceMediaType, CopyStyle, wide, MAX_PATH, &need,
                                   nullptr);
  // Saved at once, because the conversion and the calls after it may change the last error before
  // it is reported again below.
  const DWORD err = GetLastError();
  // With ERROR_FILE_EXISTS the W call has already filled `wide`, so the path is still converted
  // and handed over. After another failure the buffer may hold nothing and must not be read.
  if (!ok && err != ERROR_FILE_EXISTS) return FALSE;
  const std::string narrow = pl::WideToAnsi(pl::U16View(wide));
  // Sizes are counted again in bytes of the converted text, since a character can take more than
  // one byte in some ANSI code pages.
  if (RequiredSize) *RequiredSize = DWORD(narrow.size() + 1);
  if (DestinationInfFileName) {
    if (DestinationInfFileNameSize < narrow.size() + 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(DestinationInfFileName, narrow.c_str(), narrow.size() + 1);
    if (DestinationInfFileNameComponent) {
      char *slash = std::strrchr(DestinationInfFileName, '\\');
      *DestinationInfFileNameComponent = slash ? slash + 1 : DestinationInfFileName;
    }
  } else if (DestinationInfFileNameSize) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (!ok) return Fail(err);
  SetLastError(0);
  return TRUE;
}

/* Contract: removes the stored package InfFileName ("oemN.inf"): its INF,
 * its store folders and its record.  One a driver still uses is kept
 * (ERROR_INF_IN_USE_BY_DEVICES) unless SUOI_FORCEDELETE. */
PLAPI BOOL WINAPI SetupUninstallOEMInfW(PCWSTR InfFileName, DWORD Flags, PVOID Reserved) {
  if (!InfFileName || Reserved || (Flags & ~DWORD(SUOI_FORCEDELETE))) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string asked(pl::U16View(InfFileName));
  // The name becomes part of a file path and a registry path below, so it is checked before use.
  if (!inf::SafeName(asked)) return Fail(ERROR_INVALID_NAME);
  std::u16string oem;
  // Goes on with the spelling from the record list rather than the caller's, and so touches only
  // names that have a record.
  for (const std::u16string &o : store::List())
    if (inf::NameEquals(o, asked)) oem = o;
  if (oem.empty()) return Fail(DWORD(ERROR_NOT_AN_INSTALLED_OEM_INF));
  if (!(Flags & SUOI_FORCEDELETE) && InUse(oem)) return Fail(DWORD(ERROR_INF_IN_USE_BY_DEVICES));
  for (const char16_t *arch : {u"amd64", u"x86"}) {
    std::u16string folder;
    // FolderOf reads the record to work out the path, so the folders must go before the record is
    // deleted.
    if (store::FolderOf(oem, arch, &folder, nullptr)) RemoveFolder(folder);
  }
  DeleteFileW((store::InfFolder() + u"\\" + oem).c_str());
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::u16string(kRecords) + u"\\" + oem).c_str());
  SetLastError(0);
  return TRUE;
}

PLAPI BOOL WINAPI SetupUninstallOEMInfA(PCSTR InfFileName, DWORD Flags, PVOID Reserved) {
  pl::AnsiArg name(InfFileName);
  return SetupUninstallOEMInfW(name.c_str(), Flags, Reserved);
}

/* Contract: the path of a stored package's INF in its store folder for
 * the native architecture, or AlternatePlatformInfo's (cbSize 20,
 * VER_PLATFORM_WIN32_NT; PROCESSOR_ARCHITECTURE_AMD64 or _INTEL);
 * ERROR_FILE_NOT_FOUND when it is not stored for that architecture. */
PLAPI BOOL WINAPI SetupGetInfDriverStoreLocationW(PCWSTR FileName, PSP_ALTPLATFORM_INFO_V1 AlternatePlatformInfo,
                                                  PCWSTR LocaleName, PWSTR ReturnBuffer, DWORD ReturnBufferSize,
                                                  PDWORD RequiredSize) {
  (void)LocaleName;
  if (!FileName || !*FileName) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string arch;
  if (AlternatePlatformInfo) {
    // The size is checked before the other fields are read, since it tells which layout the caller
    // passed.
    if (AlternatePlatformInfo->cbSize != sizeof(SP_ALTPLATFORM_INFO_V1)) return Fail(ERROR_INVALID_USER_BUFFER);
    if (AlternatePlatformInfo->Platform != VER_PLATFORM_WIN32_NT) return Fail(ERROR_INVALID_PARAMETER);
    const WORD a = AlternatePlatformInfo->ProcessorArchitecture;
    if (a == PROCESSOR_ARCHITECTURE_AMD64) {
      arch = u"amd64";
    } else if (a == PROCESSOR_ARCHITECTURE_INTEL) {
      arch = u"x86";
    } else {
      return Fail(ERROR_INVALID_PARAMETER);
    }
  }
  const std::u16string oem = store::PackageOf(pl::U16View(FileName));
  std::u16string folder, original;
  // `arch` is still empty when no alternate platform was given, and FolderOf then takes the native
  // one.
  if (oem.empty() || !store::FolderOf(oem, arch, &folder, &original)) return Fail(ERROR_FILE_NOT_FOUND);
  // The folder name is in lower case but the INF keeps its own spelling, as in
  // "driver.inf_amd64_811c9dc5\Driver.inf".
  return AnswerText(folder + u"\\" + original, ReturnBuffer, ReturnBufferSize, RequiredSize);
}

PLAPI BOOL WINAPI SetupGetInfDriverStoreLocationA(PCSTR FileName, PSP_ALTPLATFORM_INFO_V1 AlternatePlatformInfo,
                                                  PCSTR LocaleName, PSTR ReturnBuffer, DWORD ReturnBufferSize,
                                                  PDWORD RequiredSize) {
  pl::AnsiArg name(FileName), locale(LocaleName);
  WCHAR wide[MAX_PATH];
  if (!SetupGetInfDriverStoreLocationW(name.c_str(), AlternatePlatformInfo, locale.c_str(), wide, MAX_PATH, nullptr)) {
    return FALSE;
  }
  const std::string narrow = pl::WideToAnsi(pl::U16View(wide));
  if (RequiredSize) *RequiredSize = DWORD(narrow.size() + 1);
  // Repeats AnswerText's size protocol in bytes, because the W call was given a local buffer and
  // cannot judge the caller's.
  if (!ReturnBuffer) return ReturnBufferSize ? Fail(ERROR_INVALID_PARAMETER) : TRUE;
  if (ReturnBufferSize < narrow.size() + 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(ReturnBuffer, narrow.c_str(), narrow.size() + 1);
  return TRUE;
}
