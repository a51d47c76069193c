/*
 * netconfig.cpp - the network layer's settings (pl/netconfig.h): the
 * profile's peers and port map and the hosts file.
 */
#include "pl/netconfig.h"

#include <cstdlib>
#include <fstream>

#include "pl/path.h"
#include "pl/root.h"

namespace {

/* The items of a profile list. */
std::vector<std::string> Split(const std::string &list, const char *seps) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find_first_of(seps, at);
    if (end == std::string::npos) end = list.size();
    if (end > at) out.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

/* PortMap as (well-known, loopback) pairs; malformed items are skipped. */
std::vector<std::pair<uint16_t, uint16_t>> PortMap() {
  std::vector<std::pair<uint16_t, uint16_t>> out;
  for (const std::string &item : Split(pl::ProfileText("Network", "PortMap"), " ,;\t")) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    char *end1 = nullptr, *end2 = nullptr;
    unsigned long from = std::strtoul(item.c_str(), &end1, 10);
    unsigned long to = std::strtoul(item.c_str() + eq + 1, &end2, 10);
    if (end1 != item.c_str() + eq || *end2 || from == 0 || to == 0 || from > 65535 || to > 65535) continue;
    out.emplace_back(uint16_t(from), uint16_t(to));
  }
  return out;
}

}  // namespace

namespace pl::net {

std::vector<std::string> BroadcastPeers() { return Split(ProfileText("Network", "BroadcastPeers"), " ,;\t"); }

std::vector<std::string> MulticastPeers() { return Split(ProfileText("Network", "MulticastPeers"), " ,;\t"); }

uint16_t MapDestinationPort(uint16_t port) {
  for (const auto &p : PortMap()) {
    if (p.first == port) return p.second;
  }
  return port;
}

uint16_t UnmapSourcePort(uint16_t port) {
  for (const auto &p : PortMap()) {
    if (p.second == port) return p.first;
  }
  return port;
}

std::string OwnAddress() {
  std::string a = ProfileText("Adapter", "IPAddress");
  return a.empty() ? "127.0.0.1" : a;
}

std::string HostsFilePath() {
  std::string host;
  DWORD err = 0;
  if (!WindowsToHost(u"C:\\Windows\\System32\\drivers\\etc\\hosts", &host, &err)) {
    return RootPath("drives/c/Windows/System32/drivers/etc/hosts");
  }
  return host;
}

bool ParseHostsLine(const std::string &line, HostEntry *out) {
  std::string text = line.substr(0, line.find('#'));
  std::vector<std::string> words = Split(text, " \t\r\n");
  if (words.size() < 2) return false;
  out->address = words[0];
  out->names.assign(words.begin() + 1, words.end());
  return true;
}

std::vector<HostEntry> ReadHosts() {
  std::vector<HostEntry> out;
  std::ifstream in(HostsFilePath());
  std::string line;
  while (std::getline(in, line)) {
    HostEntry e;
    if (ParseHostsLine(line, &e)) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace pl::net
