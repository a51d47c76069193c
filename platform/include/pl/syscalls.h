/*
 * pl/syscalls.h - the named table of operating-system calls.
 *
 * Each library of the layer reaches Linux only through a table of its own
 * of {name, current, standard} entries, as SQLite's OS layer does.  Tests
 * replace an entry by name to inject a fault (a failing write, a full disk)
 * and restore it afterwards.  A name replaced is replaced in every table
 * that has it.
 *
 *   static pl::SysCall g_sys[] = {
 *     {"open", (void *)&::open, nullptr},
 *     ...
 *   };
 *   static pl::SysCallTable g_table(g_sys, sizeof g_sys / sizeof g_sys[0]);
 *   #define osOpen ((int (*)(const char *, int, ...))g_sys[0].current)
 */
#ifndef PL_SYSCALLS_H
#define PL_SYSCALLS_H

#include <stddef.h>

#include "wintypes.h"

namespace pl {

/* One entry of a table. */
struct SysCall {
  const char *name; /* the call's name, as in "open"                  */
  void *current;    /* what the library calls now                     */
  void *standard;   /* the real call; filled in at registration       */
};

/* Registers a library's table for the life of the library. */
class PL_INTERNAL SysCallTable {
 public:
  SysCallTable(SysCall *calls, size_t count);
  ~SysCallTable();
  SysCallTable(const SysCallTable &) = delete;
  SysCallTable &operator=(const SysCallTable &) = delete;

 private:
  SysCall *calls_;
  size_t count_;
};

/* Replaces the call `name` in every table (fn == nullptr restores the
 * standard call).  False when no table has that name. */
PL_INTERNAL bool SetSystemCall(const char *name, void *fn);
/* The standard call of that name, or nullptr. */
PL_INTERNAL void *StandardSystemCall(const char *name);
/* Restores every call of every table. */
PL_INTERNAL void ResetSystemCalls();

}  // namespace pl

#endif /* PL_SYSCALLS_H */
