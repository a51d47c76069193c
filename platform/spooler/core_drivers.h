/*
 * core_drivers.h - the spooler core's drivers and their environments
 * (core_drivers.cpp), and the folders of the spool tree.
 */
#ifndef SPOOL_CORE_DRIVERS_H
#define SPOOL_CORE_DRIVERS_H

#include "core_state.h"

namespace spool {

/* A driver environment: its name, folder and the driver versions it
 * holds (each in its own version folder and registry key). */
struct Environment {
  const char16_t *name;   /* "Windows x64" ...                          */
  const char16_t *folder; /* folder below spool\drivers                 */
  DWORD versions[2];      /* the versions it holds, the newest first    */
  size_t versionCount;    /* how many of versions[] are used            */
};

/* The environment of this machine's drivers. */
std::u16string NativeEnvironment();
/* The environment named so ("" the native one), or nullptr. */
const Environment *FindEnvironment(const std::u16string &name);
/* The spool folder of the jobs' files. */
std::u16string SpoolDirectory();
/* The colour folder (System32\spool\drivers\color). */
std::u16string ColorDirectory();
/* Creates a folder and the folders above it. */
void MakeDirectories(const std::u16string &path);
/* Reads the drivers' keys of every environment into s.drivers. */
void LoadDrivers(State &s);
/* The driver of env named so, or nullptr: of the environment's newest
 * version that holds the name (the one its printers use).  Call with
 * s.mu held. */
const DriverRecord *FindDriver(State &s, const std::u16string &env, const std::u16string &name);

}  // namespace spool

#endif /* SPOOL_CORE_DRIVERS_H */
