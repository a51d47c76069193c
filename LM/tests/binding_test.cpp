// The request manager bound for a printer's client node: suite and other
// printers, the open's arguments, the admission check refusing a printer
// whose request manager terminates or whose Port item names another port,
// a module without the exports, the catch-up push of a job's new node,
// the removal, and which drivers are the suite's.
#include <cstring>

#include "lm_fake.h"
#include "pl/le.h"

using namespace lmtest;

namespace {

class LmBinding : public LmPort {
 protected:
  void SetUp() override {
    LmPort::SetUp();
    srm = UseFakeSrm();
    ASSERT_NE(srm, nullptr);
  }
  /* A Port item naming `name` (wide record) of kind `kind`. */
  static std::string Port(DWORD kind, const char16_t *name, const char16_t *second = u"") {
    PortItemRecordW r{};
    r.portKind = kind;
    for (size_t i = 0; name[i] && i < 127; ++i) r.portName[i] = name[i];
    for (size_t i = 0; second[i] && i < 127; ++i) r.secondName[i] = second[i];
    return std::string(reinterpret_cast<char *>(&r), sizeof r);
  }
  FakeSrmState *srm = nullptr;
};

TEST_F(LmBinding, WhoIsBoundAdmittedOrRefused) {
  struct Case {
    const char *what;
    std::string port;        /* the Port item ("": none written) */
    DWORD terminate;         /* TerminateManager                 */
    LONG openResult;         /* OpenManagerExW's answer          */
    LONG portRead;           /* the Port read's answer           */
    int outcome;             /* 0 refused, 1 bound, 2 unbound    */
  } cases[] = {
      {"a suite printer", "", 0, SRM_OK, SRM_OK, 1},
      {"its Port item names this port", Port(1, u"usb001"), 0, SRM_OK, SRM_OK, 1},
      {"another port", Port(1, u"USB002"), 0, SRM_OK, SRM_OK, 0},
      {"a longer name that begins with this one", Port(1, u"USB0011"), 0, SRM_OK, SRM_OK, 0},
      {"a second name", Port(1, u"USB001", u"redirected"), 0, SRM_OK, SRM_OK, 0},
      {"TerminateManager set", "", 1, SRM_OK, SRM_OK, 0},
      {"the Port item cannot be read", "", 0, SRM_OK, SRM_E_ITEM, 0},
      {"the open refused (-80)", "", 0, SRM_E_NOT_SUITE, SRM_OK, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard<std::mutex> g(srm->mu);
      srm->value.clear();
      srm->result.clear();
      srm->openResult["Lumava"] = c.openResult;
      srm->calls.clear();
    }
    if (!c.port.empty()) srm->Set("Lumava", "Port", c.port);
    std::string t(4, '\0');
    pl_put32(t.data(), c.terminate);
    srm->Set("Lumava", "TerminateManager", t);
    srm->Answer("getw", "Lumava", "Port", c.portRead);
    lm_ClearFlags(ctx, kLmTerminate);
    LmPrinterNode *n = lm_CreateClientNode(kPrinter, ctx, false);
    const int outcome = !n ? 0 : lm_NodeBound(n) ? 1 : 2;
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(lm_Has(ctx, kLmTerminate), c.terminate != 0);
    auto opens = srm->Of("open");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].printer, "Lumava");
    EXPECT_EQ(opens[0].bytes, "\\\\.\\kjlmon");
    EXPECT_EQ(opens[0].kind, 1u);
    EXPECT_EQ(srm->open, c.outcome == 1 ? 1 : 0) << "a refused node's handle is closed";
    if (n) {
      EXPECT_NE(n->printer, nullptr);
      EXPECT_EQ(WaitForSingleObject(n->printerReady, 0), WAIT_OBJECT_0);
      EXPECT_TRUE(lm_RemoveClientNode(n, ctx));
      JoinPortThreads(ctx);
      EXPECT_EQ(srm->open, 0);
    }
  }
}

TEST_F(LmBinding, PrintersOutsideTheSuiteAndModulesWithoutTheExports) {
  /* The suite key without this driver. */
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orvanex\\Statvane-JP\\Printers\\QV Lumava VL620 k\\Status Variables");
  LmPrinterNode *n = lm_CreateClientNode(kPrinter, ctx, false);
  ASSERT_NE(n, nullptr);
  EXPECT_FALSE(lm_NodeBound(n));
  EXPECT_EQ(n->module, nullptr) << "the request manager is not even loaded";
  EXPECT_TRUE(srm->Of("open").empty());
  EXPECT_TRUE(lm_RemoveClientNode(n, ctx));
  MakeSuiteDriver();
  /* A module of that name without the exports: the entries stay NULL. */
  FreeLibrary(fakeSrm);
  fakeSrm = nullptr;
  fs::copy_file(BinDir() / "testmods" / "tstui.so", SystemDir() / "PSTATREQ.so", fs::copy_options::overwrite_existing);
  WCHAR sys[MAX_PATH];
  const UINT len = GetSystemDirectoryW(sys, MAX_PATH);
  HMODULE other = LoadLibraryW((std::u16string(sys, len) + u"\\PSTATREQ.DLL").c_str());
  ASSERT_NE(other, nullptr);
  n = lm_CreateClientNode(kPrinter, ctx, false);
  ASSERT_NE(n, nullptr);
  EXPECT_NE(n->module, nullptr);
  EXPECT_EQ(n->fn.OpenManagerExW, nullptr);
  EXPECT_EQ(n->fn.UpdatePrinterStatusA, nullptr);
  EXPECT_FALSE(lm_NodeBound(n));
  EXPECT_TRUE(lm_RemoveClientNode(n, ctx));
  FreeLibrary(other);
}

TEST_F(LmBinding, AJobsFirstPollIsCaughtUpWhenItsNodeBinds) {
  simp::Printer sim;
  sim.SetModel("Orvanex", kModel);
  simp::Status open;
  open.firmware = simp::kFirmwareCoverOpen;
  open.cover = 0xFE;
  sim.SetStatus(open);
  fake.SetDeviceId(sim.DeviceId());
  ASSERT_TRUE(Start(h, SubmitJob()));
  /* The poll ran before the node existed; the node's catch-up push
   * delivered what it found, the port status followed. */
  std::string status, cover;
  for (const FakeSrmCall &c : srm->Of("update", "Lumava")) {
    if (c.item == "PrinterStatus" && status.empty()) status = c.bytes;
    if (c.item == "ErrCoverOpen" && cover.empty()) cover = c.bytes;
  }
  ASSERT_EQ(status.size(), 12u);
  EXPECT_EQ(pl_get32(status.data() + 8) & 0x8000, 0x8000u);
  EXPECT_EQ(cover, std::string("\x01\0\0\0", 4));
  EXPECT_EQ(ctx->currentNode, ctx->nodes);
  ASSERT_TRUE(lm->pfnEndDocPort(h));
  WaitStatusThread(ctx); /* the job's status worker goes idle and ends */
  /* Removing the node closes its handle and lets the module go. */
  ASSERT_TRUE(lm_RemoveClientNode(ctx->nodes, ctx));
  JoinPortThreads(ctx);
  EXPECT_EQ(srm->open, 0);
  EXPECT_EQ(srm->Of("close").size(), 1u);
}

TEST_F(LmBinding, WhichDriversAreTheSuites) {
  const std::u16string suite = u"SOFTWARE\\Orvanex\\Statvane-JP\\Printers\\";
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, (suite + kDriverName + u"\\Status Variables").c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, (suite + kDriverName).c_str());
  struct Case {
    const char16_t *key;  /* a driver key under the suite's key */
    bool variables;       /* with "Status Variables"            */
    int suite;
  } cases[] = {
      {u"QV Lumava VL620 k", true, 1},
      {u"Lumava VL620 k", true, 1},           /* the driver's name without its "QV " */
      {u"QV Lumava VL620 k", false, 0},       /* no Status Variables                 */
      {u"qv lumava vl620 k", true, 0},        /* names are compared exactly          */
      {u"V Lumava VL620 k", true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)));
    HKEY k = nullptr;
    const std::u16string key = suite + c.key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    HKEY v = nullptr;
    if (c.variables) {
      RegCreateKeyExW(k, u"Status Variables", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &v, nullptr);
      RegCloseKey(v);
    }
    RegCloseKey(k);
    EXPECT_EQ(lm_IsSuitePrinter(kPrinter), c.suite);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (key + u"\\Status Variables").c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
  }
  EXPECT_EQ(lm_IsSuitePrinter(u"No Such Printer"), 0);
}

}  // namespace
