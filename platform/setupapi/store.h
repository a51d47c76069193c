/*
 * store.h - the OEM INF folder and the driver store of setupapi.dll.
 *
 * Layout (the layer's own; Windows keeps its store otherwise):
 *  - C:\Windows\INF\oemN.inf: an installed package's INF, N the lowest
 *    number free; the same INF again (equal bytes) keeps its name, a
 *    different INF of the same file name gets the next number;
 *  - C:\Windows\System32\DriverStore\FileRepository\<inf>_<arch>_<hash>\
 *    (not redirected for 32-bit callers; <inf> the INF's own file
 *    name in lower case, <arch> "amd64" or "x86", <hash> eight hex digits
 *    of its bytes): the INF under its own name and every file its
 *    install sections copy, taken from the media folder;
 *  - HKLM\SYSTEM\PlatformLayer\DriverStore\oemN.inf (never redirected):
 *    OriginalName (the INF's file name), Hash, Drivers (REG_MULTI_SZ of
 *    "environment|driver" the spooler installed from the package).
 * An INF whose names or destinations inffiles.h refuses is not stored.
 */
#ifndef PL_SETUPAPI_STORE_H
#define PL_SETUPAPI_STORE_H

#include <string>
#include <vector>

#include "wintypes.h"

namespace store {

/* The store folder of INF `oemName` ("oemN.inf") for `arch` ("amd64",
 * "x86"; "" the native one); false when it is not stored. */
PL_INTERNAL bool FolderOf(std::u16string_view oemName, std::u16string_view arch, std::u16string *folder,
                          std::u16string *originalName);

/* Stages the INF at `infPath` (files from `mediaFolder`) for `arch`;
 * answers its oemN.inf name.  False with *err; nothing is left then. */
PL_INTERNAL bool Add(const std::u16string &infPath, const std::u16string &mediaFolder, std::u16string_view arch,
                     DWORD copyStyle, std::u16string *oemName, DWORD *err);

/* The oemN.inf name of a package named by its oemN.inf name, its path in
 * the INF folder or its INF's path in a store folder; "" for none. */
PL_INTERNAL std::u16string PackageOf(std::u16string_view fileName);

/* The stored packages (oemN.inf names). */
PL_INTERNAL std::vector<std::u16string> List();

/* Records that the spooler installed `driver` of `environment` from
 * package `oemName`. */
PL_INTERNAL void NoteDriver(std::u16string_view oemName, std::u16string_view environment,
                            std::u16string_view driver);

/* The Windows folder (GetWindowsDirectoryW). */
PL_INTERNAL std::u16string WindowsFolder();

/* The native environment's name ("Windows x64", "Windows NT x86"). */
PL_INTERNAL std::u16string NativeEnvironment();

/* The native system folder as this process names it (Sysnative under
 * WOW64). */
PL_INTERNAL std::u16string NativeSystemFolder();

/* Creates a folder and those above it (a Windows path). */
PL_INTERNAL void MakeFolders(const std::u16string &path);

/* The Windows path of the INF folder (C:\Windows\INF). */
PL_INTERNAL std::u16string InfFolder();

/* The architecture folder name of an environment ("amd64", "x86"). */
PL_INTERNAL std::u16string ArchOf(std::u16string_view environment);

}  // namespace store

#endif /* PL_SETUPAPI_STORE_H */
