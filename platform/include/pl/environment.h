/*
 * pl/environment.h - the process's Windows environment inside the layer.
 *
 * The environment starts as the defaults of the machine (SystemRoot, TEMP,
 * PATH, ... derived from the machine root and the profile); variables the
 * parent hands down win over them.  A parent hands a variable NAME down in
 * the host environment as PL_ENV_NAME=value, so CreateProcess passes the
 * whole Windows environment through execve and a test may set one with
 * setenv before the layer first looks.  Names compare without case.
 */
#ifndef PL_ENVIRONMENT_H
#define PL_ENVIRONMENT_H

#include <string>
#include <string_view>
#include <vector>

#include "wintypes.h"

namespace pl {

/* Prefix of a host variable that carries a Windows variable. */
inline constexpr const char *kEnvPrefix = "PL_ENV_";

/* The value of a Windows variable; false when it is not set. */
PL_INTERNAL bool EnvironmentValue(std::u16string_view name, std::u16string *value);
/* The host environment for a child: this process's host variables that
 * carry no Windows variable, then the Windows variables of `block` (a
 * Windows environment block, NAME=VALUE texts ending in an empty one) or,
 * for NULL, of this process, each as PL_ENV_NAME=value (UTF-8). */
PL_INTERNAL std::vector<std::string> ChildHostEnvironment(const WCHAR *block);
/* Forgets the environment; the next use builds it again from the profile
 * and the host environment (tests that change the profile). */
PL_INTERNAL void ResetEnvironment();

}  // namespace pl

#endif /* PL_ENVIRONMENT_H */
