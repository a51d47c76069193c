/*
 * route.cpp - route.exe of the system folder: records what it was asked
 * and changes nothing.
 *
 *   route add DEST MASK MASK GATEWAY | delete DEST | print | ...
 *
 * The machine's network is loopback only, so no route is ever made: each
 * run appends its whole command line, exactly as it was started, as one
 * line of <root>/route.log, prints " OK!" as Windows' route does, and
 * exits 0.  The host's routing table is never read or touched.
 */
#include <fstream>
#include <iostream>
#include <string>

#include "kernel32.h"
#include "pl/root.h"

int main() {
  const char *line = GetCommandLineA();
  std::ofstream log(pl::RootPath("route.log"), std::ios::app | std::ios::binary);
  log << (line ? line : "") << "\n";
  if (!log.flush()) {
    std::cerr << "route: cannot record the command\n";
    return 1;
  }
  std::cout << " OK!\n";
  return 0;
}
