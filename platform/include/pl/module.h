/*
 * pl/module.h - the module loader's interface inside the layer.
 *
 * The resource and version functions reach a module's resource directory
 * through these; tests hide exports with HideExport.
 */
#ifndef PL_MODULE_H
#define PL_MODULE_H

#include <string_view>

#include "wintypes.h"

namespace pl {

/* The section in which every module the build makes records its Windows
 * extension (".dll", ".exe", or another, as ".drv"), so that the loader
 * finds it by its own Windows file name wherever it is installed, under
 * its stem (cmake/pl.cmake writes it). */
inline constexpr const char *kExtensionSection = ".plext";

/* The resource directory of module h (NULL: the program): its bytes and
 * size.  False with ERROR_MOD_NOT_FOUND (unknown module) or
 * ERROR_RESOURCE_DATA_NOT_FOUND (a module without resources). */
PL_INTERNAL bool ModuleResources(HMODULE h, const unsigned char **dir, size_t *size);

/* Test hook: GetProcAddress(module, name) answers ERROR_PROC_NOT_FOUND
 * from now on, by name and by any ordinal naming it, so "export missing"
 * fallbacks can be exercised.  module is a module name as LoadLibrary
 * takes it ("PSTATREQ.DLL", "pstatreq"); the hiding holds for modules
 * loaded later too.  ShowAllExports undoes every HideExport. */
PL_INTERNAL void HideExport(std::u16string_view module, const char *name);
PL_INTERNAL void ShowAllExports();

}  // namespace pl

#endif /* PL_MODULE_H */
