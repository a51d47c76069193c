#!/usr/bin/env bash
# check-includes.sh TREE - fails when a source file outside platform/ and
# outside/ includes an operating-system header: the system's own code
# reaches the machine only through the platform layer.
#   check-includes.sh --self-test   shows that the check catches one.
set -euo pipefail

re='#[[:space:]]*include[[:space:]]*<(unistd|pthread|dlfcn|fcntl|sys/[a-z_/]+|arpa/[a-z]+|netinet/[a-z]+|net/[a-z_]+|netdb|poll|signal|semaphore|iconv|termios|dirent|spawn|sqlite3|pwd|grp|syslog|sched|mqueue|linux/[a-z_/]+|asm/[a-z_]+)\.h>'

check() {
  local tree=$1 bad
  bad=$(cd "$tree" && find . -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' -o -name '*.h' -o -name '*.hh' -o -name '*.hpp' \) \
          -not -path './platform/*' -not -path './outside/*' -not -path './build/*' -not -path './.git/*' -print0 |
        xargs -0 -r grep -EnH "$re" || true)
  if [ -n "$bad" ]; then
    echo "system code includes operating-system headers (use the platform layer):"
    echo "$bad"
    return 1
  fi
  return 0
}

if [ "${1:-}" = "--self-test" ]; then
  t=$(mktemp -d)
  trap 'rm -rf "$t"' EXIT
  mkdir -p "$t/SRM" "$t/platform/kernel"
  printf '#include <unistd.h>\n' > "$t/platform/kernel/ok.cpp"
  printf '#include "windows.h"\n' > "$t/SRM/ok.cpp"
  check "$t" || { echo "self-test: a clean tree was refused"; exit 1; }
  printf '#include <sys/socket.h>\n' > "$t/SRM/bad.cpp"
  if check "$t" >/dev/null; then echo "self-test: a POSIX include was not caught"; exit 1; fi
  echo "self-test: passed"
  exit 0
fi

check "${1:-.}"
echo "include check: passed"
