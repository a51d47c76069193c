/*
 * ports_key.h - the local ports' key written and read by a caller of the
 * other width: the Ports key's values (HKLM\SOFTWARE\Microsoft\Windows
 * NT\CurrentVersion\Ports, a value named after each port holding an
 * empty string) as an installer of either width writes them with the A
 * registry calls, and the 32-bit tree's copy of this test program run as
 * that caller (a 32-bit process under the profile's WOW64), or the 64-bit
 * tree's copy run as the native side from the 32-bit tree.
 */
#ifndef SPOOL_TESTS_PORTS_KEY_H
#define SPOOL_TESTS_PORTS_KEY_H

#include <cstdio>
#include <filesystem>
#include <string>

#include "child.h"
#include "windows.h"

namespace portskey {

inline constexpr const char *kPortsKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";

/* Writes port value `name` as an installer does: REG_SZ "" with its
 * terminating zero; the registry's error. */
inline LONG WritePort(const char *name) {
  HKEY k;
  LONG e = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPortsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr);
  if (e != ERROR_SUCCESS) return e;
  e = RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(""), 1);
  RegCloseKey(k);
  return e;
}

/* True when this process's view of the key holds port value `name`. */
inline bool HasPort(const char *name) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPortsKey, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  const bool found = RegQueryValueExA(k, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ;
  RegCloseKey(k);
  return found;
}

/* The other tree's copy of the test program `binary`, beside this one
 * (build/native/bin <-> build/m32/bin); "" when that tree is not built. */
inline std::string Peer(const char *binary) {
  namespace fs = std::filesystem;
  const char *tree = sizeof(void *) == 8 ? "m32" : "native";
  const fs::path other = fs::read_symlink("/proc/self/exe").parent_path() / "../.." / tree / "bin" / binary;
  return fs::exists(other) ? fs::canonical(other).string() : std::string();
}

/* Runs `peer` --pl-child=child verb port in this machine root; its exit
 * code, its output in *out. */
inline int RunPeer(const std::string &peer, const char *child, const char *verb, const char *port,
                   std::string *out) {
  pl::test::ChildResult r = pl::test::RunProgram(peer, {std::string("--pl-child=") + child, verb, port});
  *out = r.output;
  return r.exitCode;
}

}  // namespace portskey

/* The 32-bit caller (child ports_key32): "write PORT" writes the value, "read PORT" answers 0
 * when its view holds it (1 when not; 3 when this is no 32-bit process
 * under WOW64). */
PL_CHILD_MAIN(ports_key32) {
  BOOL wow = FALSE;
  if (sizeof(void *) != 4 || !IsWow64Process(GetCurrentProcess(), &wow) || !wow) {
    std::printf("not a 32-bit process under WOW64\n");
    return 3;
  }
  if (args.size() < 2) return 2;
  if (args[0] == "write") {
    const LONG e = portskey::WritePort(args[1].c_str());
    std::printf("write %s: %ld\n", args[1].c_str(), static_cast<long>(e));
    return e == ERROR_SUCCESS ? 0 : 1;
  }
  return args[0] == "read" && portskey::HasPort(args[1].c_str()) ? 0 : 1;
}

#endif /* SPOOL_TESTS_PORTS_KEY_H */
