/*
 * srm_open.h - what the start-up and handle module offers the other
 * modules of the request manager beyond srm_internal.h: the state shared
 * by every process that loads the library, the per-process facts found at
 * load, the security of the suite's named objects and the bounded waits.
 */
#ifndef SRM_OPEN_H
#define SRM_OPEN_H

#include <string>

#include "srm_internal.h"

namespace srm {

/* The kind bit of ClientKind kind (kind 12 shares kind 4's; 0 has none). */
DWORD KindBit(DWORD kind);
/* ORs bits into this process's kind mask and into the shared one; each
 * bit this process did not hold before counts this process once. */
void AddKindBits(DWORD bits);
/* ORs bits into the shared mask only (a watcher seen owning the printer:
 * the bit is not one of this process's kinds). */
void AddSharedBits(DWORD bits);

/* The security attributes of the suite's named objects (NULL when they
 * could not be made: the objects then get the default security). */
LPSECURITY_ATTRIBUTES ObjectSecurity();

/* s cut to at most maxChars characters and maxBytes - 1 bytes, whole
 * double-byte characters only (the terminator's room is kept). */
std::string CutAnsi(const char *s, size_t maxChars, size_t maxBytes);

/* Text of a fixed field of n bytes: up to its first NUL or its end (a
 * field another process wrote may hold no NUL). */
std::string FieldText(const void *p, size_t n);

/* Writes s into a zero-filled ANSI field of n bytes, cut at a whole
 * character and terminated. */
void PutAnsiField(void *p, size_t n, const std::string &s);

/* True when a handle of this process is the owner of database's printer. */
bool OwnerHandleOpen(const char *database);

/* True when the main module is one of the programs that may open kinds
 * 0, 7, 8, 9 and 10 before the watcher is ready (and register printers). */
bool IsEarlyProgram();
/* Kinds 0, 7, 8, 9, 10: they need a ready watcher and may not register a
 * new printer. */
bool NeedsWatcher(DWORD kind);

/* Waits, bounded by kInitializedTimeoutMs, for the server's event of a
 * database that is still being initialised (database + ":Initialized",
 * with "Global\" where the system wants it).  True when it was set in
 * time. */
bool WaitDatabaseInitialized(const char *database);

}  // namespace srm

#endif /* SRM_OPEN_H */
