/*
 * pl/resdir.h - the binary resource directory a module carries.
 *
 * The resource compiler (tools/rc, plrc) turns a module's .rc script into
 * one byte array, exported under the name kResDirSymbol and placed in the
 * ELF section kResDirSection.  The loader finds it by the symbol in a
 * loaded module and by the section in a file opened as data, so resources
 * of a module can be read without running any of its code.
 *
 * Layout (little-endian; offsets count from the first byte):
 *
 *   header   u32 magic (kResDirMagic), u32 version (kResDirVersion),
 *            u32 total size in bytes, u32 number of entries
 *   entries  kResDirEntrySize bytes each, sorted by type, name, language:
 *            u32 type, u32 name  (an id below 0x10000, or kResDirNamed |
 *                                 offset of a NUL-terminated UTF-16 name,
 *                                 stored in upper case)
 *            u32 language id, u32 data offset, u32 data size
 *   names    UTF-16LE texts, each NUL-terminated
 *   data     each resource's bytes, starting on an 8-byte boundary
 *
 * The data of each resource is laid out exactly as Windows lays it out
 * (string blocks of 16 counted strings, DLGTEMPLATEEX, VS_VERSIONINFO,
 * group icons, bitmaps without their file header).
 */
#ifndef PL_RESDIR_H
#define PL_RESDIR_H

#include <stdint.h>

namespace pl {

/* Exported name of the directory array. */
inline constexpr const char *kResDirSymbol = "pl_resource_directory";
/* ELF section that holds it. */
inline constexpr const char *kResDirSection = ".plrsrc";
/* "PLRS" read as a little-endian u32. */
inline constexpr uint32_t kResDirMagic = 0x53524C50u;
/* Version of the layout above. */
inline constexpr uint32_t kResDirVersion = 1;
/* Bytes of the header. */
inline constexpr uint32_t kResDirHeaderSize = 16;
/* Bytes of one entry. */
inline constexpr uint32_t kResDirEntrySize = 20;
/* Marks a type or name field that holds the offset of a name. */
inline constexpr uint32_t kResDirNamed = 0x80000000u;

}  // namespace pl

#endif /* PL_RESDIR_H */
