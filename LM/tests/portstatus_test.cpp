// The spooler's port status from PrinterStatus: the first PortStatusMap
// row hit, the adjustments of word 2, a first client of another model, a
// busy writers' mutex and a refused SetPortW skipping the update, and the
// status cleared.  The port is LPT1:, where the spooler's printer of these
// tests is, so its Status shows what the monitor wrote.
#include <cstring>

#include "lm_fake.h"
#include "pl/spoolhook.h"

using namespace lmtest;

namespace {

class LmPortStatus : public LmUnit {
 protected:
  void SetUp() override {
    LmUnit::SetUp();
    ASSERT_NE(UseFakeSrm(), nullptr);
    port = Open(u"LPT1:");
    ASSERT_NE(port, nullptr);
    ctx = Ctx(port);
    ctx->featureMask = kLmSupportedFeature;
    node = lm_CreateClientNode(kPrinter, ctx, false);
    ASSERT_TRUE(lm_NodeBound(node));
  }
  void TearDown() override {
    lm->pfnClosePort(port);
    LmUnit::TearDown();
  }
  /* The spooler's status of the printer on the port. */
  DWORD PrinterStatusBits() {
    BYTE buf[8192];
    DWORD need = 0;
    EXPECT_TRUE(GetPrinterW(printer, 2, buf, sizeof buf, &need)) << GetLastError();
    return reinterpret_cast<PRINTER_INFO_2W *>(buf)->Status & ~DWORD(PRINTER_STATUS_PAUSED);
  }
  HANDLE port = nullptr;
  LmPortContext *ctx = nullptr;
  LmPrinterNode *node = nullptr;
};

TEST_F(LmPortStatus, TheFirstRowHitAndTheAdjustments) {
  struct Case {
    const char *what;
    DWORD words[3];
    bool ready, noPaperIdle;
    DWORD shown;    /* PRINTER_STATUS_* */
    DWORD severity;
  } cases[] = {
      {"warming up (state 38)", {0, 0, 0x11}, false, false, PRINTER_STATUS_WARMING_UP, PORT_STATUS_TYPE_INFO},
      {"a jam before the rest", {0, 0, 0x10001}, false, false, PRINTER_STATUS_PAPER_JAM, PORT_STATUS_TYPE_ERROR},
      {"the door", {0, 0, 0x8000}, false, false, PRINTER_STATUS_DOOR_OPEN, PORT_STATUS_TYPE_ERROR},
      {"no toner while ready", {0, 0, 0x4000}, true, false, PRINTER_STATUS_NO_TONER, PORT_STATUS_TYPE_WARNING},
      {"no toner while not ready: 0x80000", {0, 0, 0x4000}, false, false, PRINTER_STATUS_USER_INTERVENTION,
       PORT_STATUS_TYPE_WARNING},
      {"toner low while ready", {0, 0, 0x20001}, true, false, PRINTER_STATUS_TONER_LOW, PORT_STATUS_TYPE_WARNING},
      {"toner low while not ready: 0x800", {0, 0, 0x3}, false, false, PRINTER_STATUS_USER_INTERVENTION,
       PORT_STATUS_TYPE_WARNING},
      {"no paper", {0, 0, 0x4000000}, false, false, PRINTER_STATUS_PAPER_PROBLEM, PORT_STATUS_TYPE_ERROR},
      {"no paper while idle: paper out", {0, 0, 0x4000000}, false, true, PRINTER_STATUS_PAPER_OUT,
       PORT_STATUS_TYPE_ERROR},
      {"a printer gone: a row of code 0 first", {0, 0x100, 0x8000}, false, false, 0, 0},
      {"ready", {0, 0, 0x1}, false, false, 0, 0},
      {"no row", {0, 0, 0}, false, false, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ctx->deviceReady = c.ready;
    ctx->noPaperIdle = c.noPaperIdle;
    lm_SetPrinterStatus(ctx, LmPrinterStatus{{c.words[0], c.words[1], c.words[2]}}, false);
    EXPECT_EQ(lm_UpdatePortStatus(ctx), 1);
    EXPECT_EQ(PrinterStatusBits(), c.shown);
    EXPECT_EQ(ctx->lastSeverity, c.severity);
  }
  /* Cleared: no words. */
  lm_SetPrinterStatus(ctx, LmPrinterStatus{{0, 0, 0x8000}}, false);
  lm_UpdatePortStatus(ctx);
  EXPECT_TRUE(lm_SetPortStatusFor(ctx, node, nullptr));
  EXPECT_EQ(PrinterStatusBits(), 0u);
}

TEST_F(LmPortStatus, AFirstClientOfAnotherModelShowsNothing) {
  lm_SetPrinterStatus(ctx, LmPrinterStatus{{0, 0, 0x8000}}, false);
  node->modelMask = uint64_t(1) << 3;
  EXPECT_EQ(lm_UpdatePortStatus(ctx), 1);
  EXPECT_EQ(PrinterStatusBits(), 0u);
  EXPECT_EQ(ctx->lastSeverity, 0u);
}

TEST_F(LmPortStatus, ABusyMutexOrARefusedSetPortSkipsTheUpdate) {
  lm_SetPrinterStatus(ctx, LmPrinterStatus{{0, 0, 0x10000}}, false);
  ASSERT_EQ(lm_UpdatePortStatus(ctx), 1);
  ASSERT_EQ(PrinterStatusBits(), DWORD(PRINTER_STATUS_PAPER_JAM));
  lm_SetPrinterStatus(ctx, LmPrinterStatus{{0, 0, 0x8000}}, false);
  /* Another writer holds the mutex: skipped, nothing waits. */
  HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HANDLE t = CreateThread(nullptr, 0, HoldWritersMutex, events, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(events[0], 10000), WAIT_OBJECT_0);
  EXPECT_EQ(lm_UpdatePortStatus(ctx), 0);
  EXPECT_EQ(PrinterStatusBits(), DWORD(PRINTER_STATUS_PAPER_JAM));
  SetEvent(events[1]);
  WaitForSingleObject(t, 10000);
  for (HANDLE x : {t, events[0], events[1]}) CloseHandle(x);
  /* SetPortW refused (a routed call with a user's rights): skipped, and
   * the severity stays the one last written. */
  pl::SpoolerFailNext("SetPortW", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(lm_UpdatePortStatus(ctx), 0);
  EXPECT_EQ(PrinterStatusBits(), DWORD(PRINTER_STATUS_PAPER_JAM));
  EXPECT_EQ(ctx->lastSeverity, DWORD(PORT_STATUS_TYPE_ERROR));
  /* The next update writes. */
  EXPECT_EQ(lm_UpdatePortStatus(ctx), 1);
  EXPECT_EQ(PrinterStatusBits(), DWORD(PRINTER_STATUS_DOOR_OPEN));
  /* Without a request-manager handle nothing is written. */
  ManagerHandle keep = node->manager;
  node->manager = nullptr;
  EXPECT_FALSE(lm_SetPortStatusFor(ctx, node, nullptr));
  EXPECT_EQ(PrinterStatusBits(), DWORD(PRINTER_STATUS_DOOR_OPEN));
  node->manager = keep;
}

}  // namespace
