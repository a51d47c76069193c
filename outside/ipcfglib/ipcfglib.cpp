/*
 * ipcfglib.cpp - the stand-in for the maker's network utility ipcfglib.dll:
 * its two calls answer from a small script file of the machine root and
 * record every call there.
 *
 * Script, <root>/ipcfglib/script.txt, one rule a line ('#' comments):
 *   info ADDRESS VALUE    IpCfg_GetIPInfo(ADDRESS, ...) answers VALUE (default 0)
 *   setip ADDRESS VALUE   IpCfg_SetIP(ADDRESS, ...) answers VALUE (default 0: taken)
 * Record, <root>/ipcfglib/calls.log, one line a call:
 *   IpCfg_GetIPInfo ADDRESS community-length=N -> VALUE
 *   IpCfg_SetIP ADDRESS community-length=N address=A mask=M gateway=G flags=F -> VALUE
 * A community is a credential: only its length is ever written.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pl/root.h"
#include "windows.h"

namespace {

/* The record IpCfg_SetIP takes: three NUL-terminated texts of 20 bytes. */
struct IpCfgRecord {
  char address[20]; /* the new address */
  char mask[20];    /* the subnet mask */
  char gateway[20]; /* the gateway     */
};

std::string Folder() {
  std::string dir = pl::RootPath("ipcfglib");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

/* The script's answer for (verb, address), or 0. */
int Answer(const char *verb, const std::string &address) {
  std::ifstream in(Folder() + "/script.txt");
  std::string line;
  int value = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string v, a;
    int n = 0;
    if (words >> v >> a >> n && v == verb && a == address) value = n;
  }
  return value;
}

void Record(const std::string &line) { std::ofstream(Folder() + "/calls.log", std::ios::app) << line << "\n"; }

/* A field of the record as text, bounded by its 20 bytes. */
std::string Field(const char (&f)[20]) { return std::string(f, strnlen(f, sizeof f)); }

}  // namespace

PLAPI int WINAPI IpCfg_GetIPInfo(const char *address, const char *community) {
  const std::string a = address ? address : "";
  const int value = Answer("info", a);
  Record("IpCfg_GetIPInfo " + a + " community-length=" + std::to_string(community ? std::strlen(community) : 0) +
         " -> " + std::to_string(value));
  return value;
}

PLAPI int WINAPI IpCfg_SetIP(const char *current, const char *community, const IpCfgRecord *record, int flags) {
  const std::string a = current ? current : "";
  const int value = record ? Answer("setip", a) : -1;
  std::string line = "IpCfg_SetIP " + a + " community-length=" + std::to_string(community ? std::strlen(community) : 0);
  if (record) {
    line += " address=" + Field(record->address) + " mask=" + Field(record->mask) + " gateway=" + Field(record->gateway);
  }
  Record(line + " flags=" + std::to_string(flags) + " -> " + std::to_string(value));
  return value;
}
