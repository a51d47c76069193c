/*
 * inffiles.h - what a driver INF installs, read through the INF reader:
 * the models sections of [Manufacturer] for an environment's decoration,
 * a model's install section and hardware id, and the files the install
 * section copies with their destination ids.
 *
 * Destinations: only the ids the layer maps are taken (documented in
 * setupapi.h): 11 and 66002 the system folder, 23 and 66003 the colour
 * folder, 66000 the environment's driver folder, 66001 its print
 * processor folder.  A file name with '\', '/', ':' or "..", an empty
 * one, another destination id or a DestinationDirs subfolder makes the
 * whole INF unusable (ERROR_INVALID_NAME, ERROR_INVALID_DATA): an INF
 * from the media never writes outside the folders Windows would write.
 */
#ifndef PL_SETUPAPI_INFFILES_H
#define PL_SETUPAPI_INFFILES_H

#include <string>
#include <vector>

#include "inf.h"

namespace inf {

/* One file an install section copies. */
struct InstallFile {
  std::u16string name; /* its name at the destination (and on the media) */
  DWORD dirid;         /* its destination id                             */
};

/* The decoration of an environment ("NTamd64", "NTx86"; "" for others). */
PL_INTERNAL std::u16string Decoration(std::u16string_view environment);

/* The install section and hardware id of `model` (any case) in the
 * models section for `environment` (the decorated one first, then the
 * undecorated one); with an empty model, of the first line whose hardware
 * id equals `hardwareId` (any case), the model's name in *model.  False
 * when none has it. */
PL_INTERNAL bool FindModel(const Doc &d, std::u16string_view environment, std::u16string *model, std::u16string_view hardwareId,
               std::u16string *installSection, std::u16string *foundHardwareId);

/* Every install section of every models section [Manufacturer] names. */
PL_INTERNAL std::vector<std::u16string> InstallSections(const Doc &d);

/* The files of install section `section` (and of its ".CoInstallers"
 * section), in CopyFiles order.  False with *err when a name or a
 * destination is refused (see above). */
PL_INTERNAL bool FilesOf(const Doc &d, std::u16string_view section, std::vector<InstallFile> *out, DWORD *err);

/* True for a bare file name an INF may use (no separator, ':' or ".."). */
PL_INTERNAL bool SafeName(std::u16string_view name);

/* Copies the file at `source` to `dest` (Windows paths) through a new
 * file beside it renamed over it; a link at either end is not followed
 * (the source must be a plain file).  False with *err. */
PL_INTERNAL bool CopyNoLink(const std::u16string &source, const std::u16string &dest, DWORD *err);

}  // namespace inf

#endif /* PL_SETUPAPI_INFFILES_H */
