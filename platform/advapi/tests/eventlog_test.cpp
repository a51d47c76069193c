// Tests of the event log: records read back field by field, argument
// errors, the writer's clock, a torn tail left by a dying writer, records
// of two processes at once, and `machine eventlog` formatting with a
// module's message table or falling back without one.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "pl/clock.h"
#include "pl/eventlog.h"
#include "pl/path.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "child.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

std::vector<pl::EventRecord> Records() {
  std::vector<pl::EventRecord> out;
  DWORD err = 0;
  EXPECT_TRUE(pl::ReadEventLog("Application", &out, &err)) << err;
  return out;
}

/* "YYYY-MM-DDTHH:MM:SSZ" of the clock now, as records carry it. */
std::string Now() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  char buf[64];
  snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return buf;
}

TEST(EventLog, RecordsReadBackWhole) {
  pl::ClockSetVirtual(true);
  HANDLE h = RegisterEventSourceW(nullptr, u"PrintWatch");
  ASSERT_NE(h, nullptr) << GetLastError();
  std::string t1 = Now();
  PSID sid = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-18", &sid));
  LPCWSTR strings[] = {u"tab\there", u"two\r\nlines \\ end", u"日本語", u""};
  unsigned char data[] = {0x00, 0xAB, 0x10};
  ASSERT_TRUE(ReportEventW(h, EVENTLOG_ERROR_TYPE, 3, 0xC0000064u, sid, 4, sizeof data, strings, data))
      << GetLastError();
  LocalFree(sid);
  pl::ClockAdvance(3600 * 1000);
  std::string t2 = Now();
  HANDLE a = RegisterEventSourceA("", "Ansi Source");
  ASSERT_NE(a, nullptr);
  LPCSTR astr[] = {"caf\xe9"}; /* code page 1252 */
  ASSERT_TRUE(ReportEventA(a, EVENTLOG_INFORMATION_TYPE, 0, 7, nullptr, 1, 0, astr, nullptr));
  EXPECT_TRUE(DeregisterEventSource(a));
  EXPECT_TRUE(DeregisterEventSource(h));

  auto r = Records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].record, 1u);
  EXPECT_EQ(r[0].timeWritten, t1);
  EXPECT_EQ(r[0].source, "PrintWatch");
  EXPECT_EQ(r[0].eventId, 0xC0000064u);
  EXPECT_EQ(r[0].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(r[0].category, 3);
  EXPECT_EQ(r[0].computer, pl::Profile().computerName);
  EXPECT_EQ(r[0].sid, "S-1-5-18");
  EXPECT_EQ(r[0].strings, (std::vector<std::string>{"tab\there", "two\r\nlines \\ end", "日本語", ""}));
  EXPECT_EQ(r[0].data, (std::vector<uint8_t>{0x00, 0xAB, 0x10}));
  EXPECT_EQ(r[1].record, 2u);
  EXPECT_EQ(r[1].timeWritten, t2);
  EXPECT_NE(t1, t2);
  EXPECT_EQ(r[1].source, "Ansi Source");
  EXPECT_EQ(r[1].sid, "");
  EXPECT_EQ(r[1].strings, std::vector<std::string>{"café"});
  EXPECT_TRUE(r[1].data.empty());
}

TEST(EventLog, BadArgumentsAreRefused) {
  HANDLE h = RegisterEventSourceW(nullptr, u"Src");
  ASSERT_NE(h, nullptr);
  LPCWSTR one[] = {u"x"};
  LPCWSTR holey[] = {u"x", nullptr};
  unsigned char junk[8] = {2, 1, 0, 0, 0, 0, 0, 5}; /* SID revision 2: none such */
  HANDLE notSource = GetCurrentProcess();
  const struct {
    const char *what;
    BOOL ok;
    DWORD error;
  } cases[] = {
      {"remote server", RegisterEventSourceW(u"\\\\OTHERHOST", u"Src") != nullptr, RPC_S_SERVER_UNAVAILABLE},
      {"no source", RegisterEventSourceW(nullptr, nullptr) != nullptr, ERROR_INVALID_PARAMETER},
      {"empty source", RegisterEventSourceA(nullptr, "") != nullptr, ERROR_INVALID_PARAMETER},
      {"unknown type", ReportEventW(h, 3, 0, 1, nullptr, 1, 0, one, nullptr), ERROR_INVALID_PARAMETER},
      {"strings missing", ReportEventW(h, 4, 0, 1, nullptr, 1, 0, nullptr, nullptr), ERROR_INVALID_PARAMETER},
      {"a NULL string", ReportEventW(h, 4, 0, 1, nullptr, 2, 0, holey, nullptr), ERROR_INVALID_PARAMETER},
      {"data missing", ReportEventW(h, 4, 0, 1, nullptr, 0, 4, nullptr, nullptr), ERROR_INVALID_PARAMETER},
      {"bad SID", ReportEventW(h, 4, 0, 1, junk, 0, 0, nullptr, nullptr), ERROR_INVALID_PARAMETER},
      {"not a source", ReportEventW(notSource, 4, 0, 1, nullptr, 0, 0, nullptr, nullptr), ERROR_INVALID_HANDLE},
      {"null handle", ReportEventW(nullptr, 4, 0, 1, nullptr, 0, 0, nullptr, nullptr), ERROR_INVALID_HANDLE},
  };
  for (const auto &c : cases) {
    EXPECT_FALSE(c.ok) << c.what;
  }
  // Each call again, for its error (the table ran them all first).
  SetLastError(0);
  EXPECT_EQ(RegisterEventSourceW(u"\\\\OTHERHOST", u"Src"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
  EXPECT_FALSE(ReportEventW(h, 3, 0, 1, nullptr, 1, 0, one, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(ReportEventW(h, 4, 0, 1, nullptr, 2, 0, holey, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(ReportEventW(notSource, 4, 0, 1, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // This computer by name is local.
  std::string local = "\\\\" + pl::Profile().computerName;
  HANDLE byName = RegisterEventSourceA(local.c_str(), "Src");
  EXPECT_NE(byName, nullptr);
  EXPECT_TRUE(DeregisterEventSource(byName));
  EXPECT_TRUE(DeregisterEventSource(h));
  EXPECT_FALSE(DeregisterEventSource(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(Records().empty()); /* nothing refused was written */
}

TEST(EventLog, TornTailIsPassedOverAndNumbersGoOn) {
  HANDLE h = RegisterEventSourceW(nullptr, u"Src");
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(ReportEventW(h, 4, 0, 1, nullptr, 0, 0, nullptr, nullptr));
  ASSERT_TRUE(ReportEventW(h, 4, 0, 2, nullptr, 0, 0, nullptr, nullptr));
  // A writer died in the middle of record 3.
  {
    std::ofstream f(pl::EventLogPath("Application"), std::ios::app | std::ios::binary);
    f << "3\t2026-01-01T00:00:00Z\tSrc\t0x000";
  }
  EXPECT_EQ(Records().size(), 2u);
  ASSERT_TRUE(ReportEventW(h, 4, 0, 4, nullptr, 0, 0, nullptr, nullptr));
  auto r = Records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2].record, 3u);
  EXPECT_EQ(r[2].eventId, 4u);
  DeregisterEventSource(h);
}

TEST(EventLog, LongRecordsFindTheirNumber) {
  // A record longer than one tail read, then the next number.
  HANDLE h = RegisterEventSourceW(nullptr, u"Src");
  std::vector<unsigned char> big(20000, 0x5A);
  ASSERT_TRUE(ReportEventW(h, 4, 0, 1, nullptr, 0, static_cast<DWORD>(big.size()), nullptr, big.data()));
  ASSERT_TRUE(ReportEventW(h, 4, 0, 2, nullptr, 0, static_cast<DWORD>(big.size()), nullptr, big.data()));
  auto r = Records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].record, 2u);
  EXPECT_EQ(r[1].data, std::vector<uint8_t>(big.begin(), big.end()));
  DeregisterEventSource(h);
}

/* Writes args[1] records as source args[0]. */
PL_CHILD_MAIN(eventlog_writer) {
  HANDLE h = RegisterEventSourceA(nullptr, args[0].c_str());
  if (!h) {
    return 1;
  }
  int n = std::stoi(args[1]);
  for (int i = 0; i < n; ++i) {
    std::string s = args[0] + " " + std::to_string(i) + std::string(200, 'x');
    LPCSTR strs[] = {s.c_str()};
    if (!ReportEventA(h, EVENTLOG_INFORMATION_TYPE, 0, static_cast<DWORD>(i), nullptr, 1, 0, strs, nullptr)) {
      return 2;
    }
  }
  DeregisterEventSource(h);
  return 0;
}

TEST(EventLog, TwoProcessesAppendWholeRecordsNumberedInTurn) {
  const int n = 300;
  auto a = pl::test::RunChild("eventlog_writer", {"A", std::to_string(n)}, {.wait = false});
  auto b = pl::test::RunChild("eventlog_writer", {"B", std::to_string(n)}, {.wait = false});
  EXPECT_EQ(pl::test::WaitChild(a).exitCode, 0);
  EXPECT_EQ(pl::test::WaitChild(b).exitCode, 0);
  auto r = Records();
  ASSERT_EQ(r.size(), 2u * n);
  int next[2] = {0, 0};
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].record, i + 1);
    ASSERT_EQ(r[i].strings.size(), 1u);
    int who = r[i].source == "A" ? 0 : 1;
    // Each writer's records keep their order and their text.
    EXPECT_EQ(r[i].eventId, static_cast<DWORD>(next[who]));
    EXPECT_EQ(r[i].strings[0], r[i].source + " " + std::to_string(next[who]) + std::string(200, 'x'));
    ++next[who];
  }
  EXPECT_EQ(next[0], n);
  EXPECT_EQ(next[1], n);
}

/* Runs `machine eventlog` in this root; answers its exit code and output. */
int MachineTool(const std::string &args, std::string *out) {
  fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "machine";
  std::string cmd = "PL_MACHINE_ROOT='" + pl::MachineRoot() + "' " + tool.string() + " " + args + " 2>&1";
  FILE *f = popen(cmd.c_str(), "r");
  char buf[512];
  out->clear();
  while (f && fgets(buf, sizeof buf, f)) {
    *out += buf;
  }
  int st = f ? pclose(f) : -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(EventLog, ToolFormatsWithTheSourcesMessageTable) {
  // The message module in the system folder, named by the source's key.
  fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  std::string host;
  DWORD err = 0;
  ASSERT_TRUE(pl::WindowsToHost(u"C:\\Windows\\System32\\plt_msgs.dll", &host, &err)) << err;
  fs::copy_file(bin / "plt_msgs.so", host, fs::copy_options::overwrite_existing);
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Watch",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char16_t file[] = u"%SystemRoot%\\System32\\plt_msgs.dll";
  ASSERT_EQ(RegSetValueExW(key, u"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE *>(file),
                           sizeof file),
            ERROR_SUCCESS);
  RegCloseKey(key);

  HANDLE w = RegisterEventSourceW(nullptr, u"Watch");
  HANDLE o = RegisterEventSourceW(nullptr, u"Other");
  LPCWSTR s1[] = {u"one", u"two"};
  ASSERT_TRUE(ReportEventW(w, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 2, 0, s1, nullptr));
  ASSERT_TRUE(ReportEventW(w, EVENTLOG_WARNING_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr)); /* %1 missing */
  ASSERT_TRUE(ReportEventW(w, EVENTLOG_INFORMATION_TYPE, 0, 99, nullptr, 1, 0, s1, nullptr)); /* not in table */
  ASSERT_TRUE(ReportEventW(o, EVENTLOG_INFORMATION_TYPE, 0, 0x40000005u, nullptr, 2, 0, s1, nullptr));
  DeregisterEventSource(w);
  DeregisterEventSource(o);

  std::string out;
  ASSERT_EQ(MachineTool("eventlog", &out), 0) << out;
  std::istringstream lines(out);
  std::vector<std::string> l;
  for (std::string x; std::getline(lines, x);) {
    l.push_back(x);
  }
  ASSERT_EQ(l.size(), 4u) << out;
  const char *want[] = {
      "1 ", "Watch", "error", "First one.",
      "2 ", "Watch", "warning", "First %1.",
      "3 ", "Watch", "information", "event 99: one",
      "4 ", "Other", "information", "event 0x40000005: one; two",
  };
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(l[i].rfind(want[4 * i], 0), 0u) << l[i];
    for (size_t k = 1; k < 4; ++k) {
      EXPECT_NE(l[i].find(want[4 * i + k]), std::string::npos) << l[i] << " lacks " << want[4 * i + k];
    }
  }
  EXPECT_EQ(MachineTool("eventlog --bogus", &out), 2);
}

}  // namespace
