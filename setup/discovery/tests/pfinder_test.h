/*
 * pfinder_test.h - what the discovery wizard's tests share: the Windows
 * version of the profile, set-up ini files, modules in the system folder,
 * the network settings for loopback agents, and SNMP answers built by hand
 * (for the scripted peer, which sends what no agent sends).
 */
#ifndef SETUP_DISCOVERY_TESTS_PFINDER_TEST_H
#define SETUP_DISCOVERY_TESTS_PFINDER_TEST_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "pl/clock.h"
#include "pl/root.h"
#include "snmp_agent.h"
#include "windows.h"
#include "windows_versions.h"

namespace pftest {

/* The profile reports the Windows of the table row called `name`. */
inline void UseWindows(const char *name) {
  for (const setupcommon::WindowsVersion &v : setupcommon::kWindowsVersions) {
    if (std::strcmp(v.name, name) != 0) continue;
    ASSERT_TRUE(pl::SetProfileValue("Version", "PlatformId", std::to_string(v.platform)));
    ASSERT_TRUE(pl::SetProfileValue("Version", "Major", std::to_string(v.major)));
    ASSERT_TRUE(pl::SetProfileValue("Version", "Minor", std::to_string(v.minor)));
    ASSERT_TRUE(pl::SetProfileValue("Version", "ProductType", std::to_string(v.productType)));
    ASSERT_TRUE(pl::SetProfileValue("Version", "SuiteMask", std::to_string(v.suiteMask)));
    ASSERT_TRUE(pl::SetProfileValue("Version", "ServicePackMajor", std::to_string(v.spMajor)));
    ASSERT_TRUE(pl::SetProfileValue("Version", "System64", v.system64 ? "1" : "0"));
    return;
  }
  FAIL() << "no Windows " << name << " in the table";
}

/* Writes text as C:\media\<name> of the machine root; answers its path. */
inline std::string WriteIni(const std::string &text, const std::string &name = "setup.ini") {
  CreateDirectoryA("C:\\media", nullptr);
  const std::string path = "C:\\media\\" + name;
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(f, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  WriteFile(f, text.data(), DWORD(text.size()), &done, nullptr);
  CloseHandle(f);
  return path;
}

/* A model section named "QV" of the given keys (key=value lines). */
inline std::string Model(const std::string &keys) {
  return "[Setting]\nPrinter=M\nM=QV\n[QV]\n" + keys;
}

/* The programs and libraries the wizard starts or loads by name, in the
 * system folder (route.exe, ipcfglib.dll and what they link). */
inline void InstallSystemModules() {
  for (const char *m : {"route", "kernel32.so", "ipcfglib.so"}) spooltest::InstallModule(m);
}

/* The profile lets the layer send to `addresses` (and 127.0.0.1, ::1);
 * the broadcast and all-nodes peers; port 161 mapped to `port`. */
inline void UseNetwork(const std::vector<std::string> &broadcast, const std::vector<std::string> &multicast,
                       uint16_t port) {
  std::string allowed = "127.0.0.1 ::1", b, m;
  for (const std::string &a : broadcast) allowed += " " + a, b += " " + a;
  for (const std::string &a : multicast) allowed += " " + a, m += " " + a;
  ASSERT_TRUE(pl::SetProfileValue("Network", "AllowedDestinations", allowed));
  ASSERT_TRUE(pl::SetProfileValue("Network", "BroadcastPeers", b));
  ASSERT_TRUE(pl::SetProfileValue("Network", "MulticastPeers", m));
  ASSERT_TRUE(pl::SetProfileValue("Network", "PortMap", "161=" + std::to_string(port)));
}

/* 127.0.0.first .. 127.0.0.(first + n - 1). */
inline std::vector<std::string> Loopbacks(int first, int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back("127.0.0." + std::to_string(first + i));
  return v;
}

/* ---- SNMP answers by hand ---- */

inline std::string Tlv(uint8_t tag, const std::string &content) {
  std::string out(1, char(tag));
  const size_t n = content.size();
  if (n < 128) {
    out += char(n);
  } else if (n < 256) {
    out += '\x81';
    out += char(n);
  } else {
    out += '\x82';
    out += char(n >> 8);
    out += char(n);
  }
  return out + content;
}

inline std::string Int(int32_t v, uint8_t tag = 0x02) {
  std::string b;
  for (int i = 3; i >= 0; --i) b += char(uint32_t(v) >> (8 * i));
  while (b.size() > 1 && ((b[0] == 0 && !(b[1] & 0x80)) || (b[0] == '\xff' && (b[1] & 0x80)))) b.erase(0, 1);
  return Tlv(tag, b);
}

inline std::string Oid(const std::string &dotted) {
  std::vector<uint32_t> a;
  std::stringstream ss(dotted);
  std::string part;
  while (std::getline(ss, part, '.')) a.push_back(uint32_t(std::stoul(part)));
  std::string c(1, char(40 * a[0] + a[1]));
  for (size_t i = 2; i < a.size(); ++i) {
    std::string arc(1, char(a[i] & 0x7f));
    for (uint32_t v = a[i] >> 7; v; v >>= 7) arc.insert(0, 1, char(0x80 | (v & 0x7f)));
    c += arc;
  }
  return Tlv(0x06, c);
}

/* A GetResponse with one binding (value: its complete TLV). */
inline std::string Response(int32_t id, int32_t errorStatus, const std::string &name, const std::string &value,
                            const std::string &community = "public") {
  const std::string binding = Tlv(0x30, Oid(name) + value);
  return Tlv(0x30, Int(0) + Tlv(0x04, community) +
                       Tlv(0xA2, Int(id) + Int(errorStatus) + Int(errorStatus ? 1 : 0) + Tlv(0x30, binding)));
}

/* The request id of a GetRequest as this wizard encodes it. */
inline int32_t RequestIdOf(const std::string &req) {
  /* 30 L | 02 01 00 | 04 06 "public" | A0 L | 02 n id... */
  size_t at = 2 + 3 + 8;
  if (req.size() < at + 4 || uint8_t(req[at]) != 0xA0) return 0;
  at += 2;
  const size_t n = uint8_t(req[at + 1]);
  int32_t v = (n && (req[at + 2] & 0x80)) ? -1 : 0;
  for (size_t i = 0; i < n; ++i) v = int32_t((uint32_t(v) << 8) | uint8_t(req[at + 2 + i]));
  return v;
}

/* Runs fn on a thread while the virtual clock is moved to each deadline
 * the threads park on, until fn has returned. */
template <class Fn>
void RunOnVirtualClock(Fn fn) {
  pl::ClockSetVirtual(true, 100000);
  std::atomic<bool> done{false};
  std::thread t([&] {
    fn();
    done = true;
  });
  while (!done) {
    if (!pl::ClockAdvanceToNextDeadline(UINT64_MAX, 200)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t.join();
  pl::ClockSetVirtual(false);
}

}  // namespace pftest

#endif /* SETUP_DISCOVERY_TESTS_PFINDER_TEST_H */
