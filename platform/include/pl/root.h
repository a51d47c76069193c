/*
 * pl/root.h - the machine root and its profile.
 *
 * One folder, named by the environment variable PL_MACHINE_ROOT, holds the
 * whole state of the emulated Windows machine:
 *
 *   profile.ini     the machine profile (version, code pages, languages,
 *                   computer name, drive table); see MachineProfile
 *   drives/c/       drive C: (more drives in the profile's [Drives] table)
 *   registry/       the registry's hive files (machine.db, users/<SID>.db)
 *   run/            named objects (objects.store), file-sharing locks
 *                   (locks), pipes, RPC endpoints, the window table and
 *                   message sockets, the service manager's socket (scm.sock)
 *   eventlog/       the event log (Application.log)
 *   spool/          the print spooler's folder
 *   debug.log       what OutputDebugString wrote
 *
 * Without PL_MACHINE_ROOT the root is $XDG_DATA_HOME/printerset/machine
 * (~/.local/share/printerset/machine).  Every process of one machine shares
 * the root; every test process gets a fresh one (platform/testsupport).
 */
#ifndef PL_ROOT_H
#define PL_ROOT_H

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wintypes.h"

namespace pl {

/* Name of the environment variable that selects the machine root. */
inline constexpr const char *kRootEnv = "PL_MACHINE_ROOT";

/* The machine profile: what the running Windows reports about itself. */
struct MachineProfile {
  DWORD platformId = 2;            /* VER_PLATFORM_WIN32_NT (2); 1 = 9x   */
  DWORD major = 10;                /* major version                      */
  DWORD minor = 0;                 /* minor version                      */
  DWORD build = 19045;             /* build number                       */
  std::string csdVersion;          /* service pack text, "" for none     */
  WORD spMajor = 0;                /* service pack major                 */
  WORD spMinor = 0;                /* service pack minor                 */
  WORD suiteMask = 0x0100;         /* VER_SUITE_* bits (single user TS)  */
  BYTE productType = 1;            /* VER_NT_WORKSTATION 1, server 3     */
  bool system64 = true;            /* the system is 64-bit (a 32-bit
                                      process then runs under WOW64)     */
  UINT ansiCodePage = 1252;        /* GetACP                             */
  UINT oemCodePage = 437;          /* GetOEMCP                           */
  LANGID userLangId = 1033;        /* GetUserDefaultLangID               */
  LANGID uiLangId = 1033;          /* GetUserDefaultUILanguage           */
  LANGID systemLangId = 1033;      /* GetSystemDefaultLangID             */
  std::string computerName = "PRINTHOST"; /* GetComputerName            */
  std::string adminGroup = "sudo"; /* Linux group whose members are
                                      administrators                     */
  std::string allowedDestinations = "127.0.0.1 ::1"; /* numeric addresses
                                      the layer may dial (pl/destination.h) */
  std::map<char, std::string> drives; /* drive letter (upper case) ->
                                         folder relative to the root    */
  int displayBits = 32;            /* [Display] BitsPerPixel: 8, 16, 24, 32 */
  int displayDpi = 96;             /* [Display] Dpi: logical pixels an inch */
  int displayWidth = 1024;         /* [Display] Width, pixels             */
  int displayHeight = 768;         /* [Display] Height, pixels            */
  /* [Fonts]: family name -> its files (regular|bold|italic|bold italic;
   * host paths or paths of the machine's drives), in profile order. */
  std::vector<std::pair<std::u16string, std::u16string>> fonts;
  /* [FontSubstitutes]: face name -> family name of [Fonts]. */
  std::vector<std::pair<std::u16string, std::u16string>> fontSubstitutes;
  /* [International]: the user's own regional settings over the user
   * locale's (value names as Windows keeps them: "iDate"). */
  std::vector<std::pair<std::u16string, std::u16string>> international;
};

/* Host path of the machine root (no trailing slash). */
PL_INTERNAL const std::string &MachineRoot();
/* Host path of a file or folder inside the root: root + "/" + rel. */
PL_INTERNAL std::string RootPath(std::string_view rel);
/* The profile, read once from profile.ini (ReloadProfile reads it again). */
PL_INTERNAL const MachineProfile &Profile();
PL_INTERNAL void ReloadProfile();
/* One value of profile.ini as written ([section] key), or `def` when the
 * file has no such key; read from the same cached copy as Profile().  The
 * layer's libraries keep their own settings here (the network layer's
 * peers and port map, the adapter, the share table). */
PL_INTERNAL std::string ProfileText(std::string_view section, std::string_view key, const std::string &def = "");
/* Every key of one section in file order, as (key, value) pairs. */
PL_INTERNAL std::vector<std::pair<std::string, std::string>> ProfileSection(std::string_view section);
/* Sets one value of profile.ini ([section] key=value) and reloads; false
 * with the file and the reason in *err (optional) when it cannot be
 * written. */
PL_INTERNAL bool SetProfileValue(std::string_view section, std::string_view key, std::string_view value,
                                 std::string *err = nullptr);
/* Whether value fits [section] key: a numeric key of the profile takes a
 * whole number (decimal or 0x-hexadecimal, no sign) in its field's range;
 * false with the reason in *why (optional).  Other keys take any text. */
PL_INTERNAL bool CheckProfileValue(std::string_view section, std::string_view key, std::string_view value,
                                   std::string *why = nullptr);
/* True when root is a machine root (it holds profile.ini). */
PL_INTERNAL bool IsMachineRoot(const std::string &root);
/* Serialises the machine tool's inits and resets of one root: an
 * exclusive lock on a file inside it (the folder created when missing),
 * waited for, held while the object lives.  ok() false with the reason in
 * why() when it cannot be had. */
class PL_INTERNAL RootInitLock {
 public:
  explicit RootInitLock(const std::string &root);
  ~RootInitLock();
  RootInitLock(const RootInitLock &) = delete;
  RootInitLock &operator=(const RootInitLock &) = delete;
  bool ok() const { return fd_ >= 0; }
  const std::string &why() const { return why_; }
  /* True when an init has locked root before (its lock file is there): a
   * root, or one that another init is resetting or making now. */
  static bool MadeIn(const std::string &root);

 private:
  int fd_ = -1;     /* the lock file, -1 without the lock */
  std::string why_; /* why the lock could not be had      */
};
/* Removes everything inside root but RootInitLock's file; false with the
 * first path that could not be removed and the reason in *err. */
PL_INTERNAL bool ClearMachineRoot(const std::string &root, std::string *err);
/* Creates the root's folders and a default profile where missing.
 * Returns false with a message in *err on failure. */
PL_INTERNAL bool InitMachineRoot(const std::string &root, std::string *err);
/* Points this process at another root (tests); drops cached state. */
PL_INTERNAL void UseMachineRoot(const std::string &root);
/* Appends `bytes` to the root's file `rel` (created readable by all) in
 * one write on a descriptor opened for appending, so the records of
 * several processes land whole.  The last error is kept.  True when all
 * was written. */
PL_INTERNAL bool AppendToRootFile(std::string_view rel, const std::string &bytes);

}  // namespace pl

#endif /* PL_ROOT_H */
