#!/usr/bin/env bash
# deps.sh - make sure every Debian package the build and the tests need is
# present.  Run as root it installs what is missing (adding the i386
# architecture once, for the 32-bit tree); run as anyone else it prints the
# exact command to run and fails.
set -euo pipefail

# Packages of the build machine's own architecture (clang and its runtimes
# with libFuzzer build the fuzz tree; GCC's own sanitizers the sanitizer tree).
native=(cmake ninja-build g++ g++-multilib make pkg-config clang libclang-rt-dev
        libsqlite3-dev libjpeg62-turbo-dev libgtest-dev googletest
        libbenchmark-dev sqlite3 libfreetype-dev libpng-dev
        fonts-dejavu-core fonts-ipafont-gothic
        snmpd snmp)  # the SNMP agent and its tools: network peers of the discovery tests
# Packages of the 32-bit tree (linked by the -m32 deliverables and tests).
i386=(libsqlite3-dev:i386 libjpeg62-turbo-dev:i386 libc6-dev:i386
      libfreetype-dev:i386 libpng-dev:i386)

missing=()
for p in "${native[@]}" "${i386[@]}"; do
  # dpkg-query answers "install ok installed" only for a package that is in
  # place (a line per architecture for a package installed in both).
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

need_arch=0
dpkg --print-foreign-architectures | grep -qx i386 || need_arch=1

if [ "$(id -u)" -ne 0 ]; then
  echo "deps.sh: missing packages: ${missing[*]}" >&2
  echo "run as root:" >&2
  [ $need_arch = 1 ] && echo "  dpkg --add-architecture i386" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "deps.sh: installing ${missing[*]}"
[ $need_arch = 1 ] && dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
