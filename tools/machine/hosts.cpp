/*
 * hosts.cpp - `machine hosts`: the hosts file of a machine root, which
 * every resolver of the machine reads (pl/netconfig.h).
 *
 *   machine hosts                      the file as it stands
 *   machine hosts add ADDRESS NAME...  a line naming a numeric address
 *   machine hosts remove NAME          NAME taken off every line (a line
 *                                      left without names goes)
 *
 * Exit code 0 on success, 1 when the file cannot be written, 2 for bad
 * usage (an address that is not numeric, a name with blanks or '#').
 */
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pl/netconfig.h"
#include "winsock2.h"
#include "ws2tcpip.h"

namespace {

int HostsUsage() {
  fprintf(stderr,
          "usage: machine hosts | hosts add ADDRESS NAME... | hosts remove NAME\n"
          "exit code: 0 done, 1 the file cannot be written, 2 a usage error\n");
  return 2;
}

bool NumericAddress(const std::string &a) {
  WSADATA d;
  WSAStartup(MAKEWORD(2, 2), &d);
  ADDRINFOA hints{}, *res = nullptr;
  hints.ai_flags = AI_NUMERICHOST;
  bool ok = getaddrinfo(a.c_str(), nullptr, &hints, &res) == 0;
  if (res) freeaddrinfo(res);
  WSACleanup();
  return ok;
}

bool GoodName(const std::string &n) { return !n.empty() && n.find_first_of(" \t#\r\n") == std::string::npos; }

std::vector<std::string> Lines(const std::string &path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

/* Rewrites the file through a temporary one renamed over it. */
int Write(const std::string &path, const std::vector<std::string> &lines) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const std::string tmp = path + ".new";
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (const std::string &l : lines) out << l << "\n";
    if (!out.flush()) {
      fprintf(stderr, "machine hosts: cannot write %s: %s\n", tmp.c_str(), std::strerror(errno));
      return 1;
    }
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    fprintf(stderr, "machine hosts: cannot replace %s: %s\n", path.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int HostsCommand(const std::vector<std::string> &args) {
  const std::string path = pl::net::HostsFilePath();
  if (args.size() == 1) {
    for (const std::string &l : Lines(path)) printf("%s\n", l.c_str());
    return 0;
  }
  if (args[1] == "add" && args.size() >= 4) {
    if (!NumericAddress(args[2])) return HostsUsage();
    std::string line = args[2];
    for (size_t i = 3; i < args.size(); ++i) {
      if (!GoodName(args[i])) return HostsUsage();
      line += "\t" + args[i];
    }
    std::vector<std::string> lines = Lines(path);
    lines.push_back(line);
    return Write(path, lines);
  }
  if (args[1] == "remove" && args.size() == 3) {
    std::vector<std::string> kept;
    for (const std::string &l : Lines(path)) {
      pl::net::HostEntry e;
      if (!pl::net::ParseHostsLine(l, &e)) {
        kept.push_back(l); /* comments and blank lines stay */
        continue;
      }
      std::string rebuilt = e.address;
      size_t names = 0;
      for (const std::string &n : e.names) {
        if (n == args[2]) continue;
        rebuilt += "\t" + n;
        ++names;
      }
      if (names == e.names.size()) kept.push_back(l);
      else if (names) kept.push_back(rebuilt);
    }
    return Write(path, kept);
  }
  return HostsUsage();
}
