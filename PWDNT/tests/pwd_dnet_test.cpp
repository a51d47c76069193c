/*
 * pwd_dnet_test.cpp - the DNET pipe: answers taken only from the suite's
 * provider program, a long redirection kept whole, a silent server
 * bounded, and the redirection cache and thread over watched printers.
 */
#include <cstring>

#include "support.h"

namespace pwdtest {
namespace {

using pwd::G;

// The peer only opens this event by name, so it has to exist before the process starts; the name
// travels as the peer's first argument.
constexpr const char *kReady = "PwdTestDnetReady";

/* The DNET peer run from the suite's folder as exeName. */
class Peer {
 public:
  // Returns once the pipe can be used. The wait covers the process as well as the event, so a peer
  // that exits early, for example because it could not create the pipe, gives index 1 and fails at
  // once instead of using up the 60 seconds.
  Peer(const std::string &exeName, const std::vector<std::string> &args) {
    srmtest::PutSuiteProgram("pwd_test_dnet", exeName);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kReady);
    const std::string exe = std::string(srmtest::kSuiteDir) + exeName;
    std::string line = "\"" + exe + "\" " + kReady;
    for (const std::string &a : args) {
      // The quotes keep each script entry one argument; an entry ending in a backslash would
      // escape its closing quote.
      line += " \"" + a + "\"";
    }
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    started_ = CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    EXPECT_TRUE(started_) << GetLastError();
    if (started_) {
      process_ = pi.hProcess;
      CloseHandle(pi.hThread);
      HANDLE both[2] = {ready, process_};
      EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 60000), WAIT_OBJECT_0) << "the peer serves the pipe";
    }
    CloseHandle(ready);
  }
  // The peer allows a single pipe instance, so the process must be gone before another Peer can
  // create the pipe; that is why this waits for the exit and not just for the 'q' to be sent.
  ~Peer() {
    if (!started_) {
      return;
    }
    /* 'q' ends it (after any question it is still serving). */
    for (int i = 0; i < 100 && WaitForSingleObject(process_, 0) != WAIT_OBJECT_0; ++i) {
      if (WaitNamedPipeA(pwd::kDnetPipe, NMPWAIT_WAIT_FOREVER)) {
        HANDLE p = CreateFileA(pwd::kDnetPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (p != INVALID_HANDLE_VALUE) {
          DWORD done = 0;
          WriteFile(p, "q", 1, &done, nullptr);
          CloseHandle(p);
          break;
        }
      }
    }
    WaitForSingleObject(process_, 60000);
    CloseHandle(process_);
  }

 private:
  bool started_ = false;
  HANDLE process_ = nullptr;
};

// With ordinary left at 0 the port would not be asked about, as the group record in the first test
// shows.
pwd::PortClass ClassifyLpt1() {
  pwd::PrinterRecord r{};
  std::strcpy(r.portName, "LPT1:");
  r.ordinary = 1;
  return pwd::pwd_ClassifyPort(r);
}

class PwdDnet : public WatcherTest {};

TEST_F(PwdDnet, AnswersOnlyFromTheProvider) {
  // The prefix is 17 characters (2 + 14 + 1), so 83 times 'q' brings the path to exactly 100.
  const std::string path = "\\\\server.example\\" + std::string(100 - 17, 'q');
  ASSERT_EQ(path.size(), 100u);
  {
    Peer peer("PSTATPRV.EXE", {"answer", path, "NO"});
    EXPECT_EQ(pwd::pwd_QueryRedirection(1), path) << "a 100-byte path is kept whole";
    EXPECT_EQ(pwd::pwd_QueryRedirection(2), "") << "NO: not redirected";
    EXPECT_EQ(pwd::pwd_QueryRedirection(3), "") << "past the script: NO";
    const pwd::PortClass c = ClassifyLpt1();
    EXPECT_EQ(c.port.portKind, 8u);
    EXPECT_EQ(std::string(c.port.secondName), path);
    EXPECT_EQ(G().lptUse[0], 1);
    // One use is held but two releases follow; the count must stop at 0.
    pwd::pwd_ReleaseLptPort("LPT1:");
    pwd::pwd_ReleaseLptPort("LPTN1");
    EXPECT_EQ(G().lptUse[0], 0);
    pwd::PrinterRecord group{};
    std::strcpy(group.portName, "LPT1:");
    EXPECT_EQ(pwd::pwd_ClassifyPort(group).port.portKind, 1u) << "a group printer does not ask";
    EXPECT_EQ(G().lptUse[0], 0);
  }
  {
    // The answer is the same path as before, so only the program's name can make the result
    // differ.
    Peer squatter("OTHER.EXE", {"answer", path});
    EXPECT_EQ(pwd::pwd_QueryRedirection(1), "") << "another program's answer counts as empty";
    EXPECT_EQ(ClassifyLpt1().port.portKind, 1u);
  }
}

TEST_F(PwdDnet, ASilentServerIsBounded) {
  // Set before the query so that the test ends quickly. The silent peer stays in its second read
  // until the client closes the pipe, and only then can it take the 'q'.
  G().dnetTimeoutMs = 200;
  Peer silent("PSTATPRV.EXE", {"silent"});
  EXPECT_EQ(pwd::pwd_QueryRedirection(1), "");
}

TEST_F(PwdDnet, RedirectionCacheAndThreadPass) {
  AddPrinter("R1", "LPT1:");
  AddPrinter("R2", "LPT1:");
  AddPrinter("R3", "LPT2:");
  {
    // The script has one text, so LPT1 gets the path and LPT2 gets "NO".
    Peer peer("PSTATPRV.EXE", {"answer", "\\\\srv\\one"});
    pwd::pwd_FillRedirectionCache();
    EXPECT_STREQ(G().redirect[0], "\\\\srv\\one");
    EXPECT_STREQ(G().redirect[1], "");
    StartWatches();
    // Uses count printers on the port, redirected or not: R1 and R2 give 2, and R3 gives 1
    // although LPT2 is not redirected.
    EXPECT_EQ(G().lptUse[0], 2);
    EXPECT_EQ(G().lptUse[1], 1);
  }
  for (const char *p : {"R1", "R2"}) {
    PortItemRecordA rec;
    const std::vector<BYTE> v = Read(p, "Port");
    ASSERT_EQ(v.size(), sizeof rec);
    std::memcpy(&rec, v.data(), sizeof rec);
    EXPECT_EQ(rec.portKind, 8u) << p;
    EXPECT_STREQ(rec.secondName, "\\\\srv\\one") << p;
  }
  // Each step differs from the state before it, first another path and then no redirection, so
  // each pass has something to write for R1 and R2.
  struct Step {
    std::vector<std::string> script;
    DWORD kind;
    const char *second;
  } steps[] = {{{"answer", "\\\\srv\\two"}, 8, "\\\\srv\\two"}, {{"answer", "NO"}, 1, ""}};
  for (const Step &s : steps) {
    Peer peer("PSTATPRV.EXE", s.script);
    // Drops the writes of the start and of the previous step, so the count below belongs to this
    // pass alone.
    ClearWrites();
    pwd::pwd_RedirectionPass();
    EXPECT_EQ(WritesOf("Port").size(), 2u) << "every printer on LPT1:, no other";
    for (const char *p : {"R1", "R2"}) {
      PortItemRecordA rec;
      const std::vector<BYTE> v = Read(p, "Port");
      ASSERT_EQ(v.size(), sizeof rec);
      std::memcpy(&rec, v.data(), sizeof rec);
      EXPECT_EQ(rec.portKind, s.kind) << p;
      EXPECT_STREQ(rec.secondName, s.second) << p;
      EXPECT_STREQ(rec.portName, "LPT1:");
      EXPECT_EQ(ReadDword(p, "ClientStatus"), 0u);
    }
  }
  // Stopping gives back both uses of LPT1, from 2 to 0.
  StopWatches();
  EXPECT_EQ(G().lptUse[0], 0);
}

}  // namespace
}  // namespace pwdtest
