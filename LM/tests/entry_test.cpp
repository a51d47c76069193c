// The monitor's entry and ports: InitializePrintMonitor2 and its table,
// OpenPortEx's refusals, the port kinds, what a port holds at open, the
// driver model lookup, ClosePort of unknown and closed handles.
#include "lm_fake.h"
#include "pl/root.h"

using namespace lmtest;

namespace {

TEST_F(LmUnit, IncompleteMonitorInitIsRefused) {
  MONITORINIT full = init;
  struct Case {
    const char *what;
    MONITORINIT mi;
  } cases[] = {
      {"no spooler handle", [&] { MONITORINIT m = full; m.hSpooler = nullptr; return m; }()},
      {"no key", [&] { MONITORINIT m = full; m.hckRegistryRoot = nullptr; return m; }()},
      {"no registry calls", [&] { MONITORINIT m = full; m.pMonitorReg = nullptr; return m; }()},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE h = nullptr;
    SetLastError(0);
    EXPECT_EQ(InitializePrintMonitor2(&c.mi, &h), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
  HANDLE h = nullptr;
  EXPECT_EQ(InitializePrintMonitor2(nullptr, &h), nullptr);
  /* The handle holds the MONITORINIT's address. */
  EXPECT_EQ(*static_cast<void **>(monitor), &init);
}

TEST_F(LmUnit, TableHasTheMonitorsSlotsOnly) {
  EXPECT_EQ(lm->cbSize, 160u);
  EXPECT_EQ(lm->pfnEnumPorts, nullptr);
  EXPECT_EQ(lm->pfnOpenPort, nullptr);
  EXPECT_NE(lm->pfnOpenPortEx, nullptr);
  EXPECT_NE(lm->pfnStartDocPort, nullptr);
  EXPECT_NE(lm->pfnWritePort, nullptr);
  EXPECT_NE(lm->pfnReadPort, nullptr);
  EXPECT_NE(lm->pfnEndDocPort, nullptr);
  EXPECT_NE(lm->pfnClosePort, nullptr);
  EXPECT_EQ(lm->pfnAddPort, nullptr);
  EXPECT_EQ(lm->pfnAddPortEx, nullptr);
  EXPECT_EQ(lm->pfnConfigurePort, nullptr);
  EXPECT_EQ(lm->pfnDeletePort, nullptr);
  EXPECT_NE(lm->pfnGetPrinterDataFromPort, nullptr);
  EXPECT_EQ(lm->pfnSetPortTimeOuts, nullptr);
  EXPECT_EQ(lm->pfnXcvOpenPort, nullptr);
  EXPECT_EQ(lm->pfnXcvDataPort, nullptr);
  EXPECT_EQ(lm->pfnXcvClosePort, nullptr);
  EXPECT_NE(lm->pfnShutdown, nullptr);
  EXPECT_EQ(lm->pfnSendRecvBidiDataFromPort, nullptr);
}

TEST_F(LmUnit, JobStatusMaskFollowsTheWindowsVersion) {
  struct Case {
    const char *major, *minor;
    DWORD mask;
  } cases[] = {{"5", "0", 0x195}, {"5", "1", 0x1195}, {"6", "0", 0x1195}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.major) + "." + c.minor);
    ASSERT_TRUE(pl::SetProfileValue("Version", "Major", c.major));
    ASSERT_TRUE(pl::SetProfileValue("Version", "Minor", c.minor));
    HANDLE h = nullptr;
    ASSERT_NE(InitializePrintMonitor2(&init, &h), nullptr) << "the version is read at each start";
    EXPECT_EQ(g_lm.jobStatusMask, c.mask);
    lm->pfnShutdown(h);
  }
}

TEST_F(LmUnit, OpenPortExRefusals) {
  HANDLE h = nullptr;
  std::u16string nexx = u"NExx:", usb = u"usb001", printerName = kPrinter;
  SetLastError(0);
  EXPECT_FALSE(lm->pfnOpenPortEx(monitor, fake.instance, nexx.data(), printerName.data(), &h, &fake.table));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINT_MONITOR));
  HANDLE first = Open(u"USB001");
  ASSERT_NE(first, nullptr);
  SetLastError(0);
  EXPECT_FALSE(lm->pfnOpenPortEx(monitor, fake.instance, usb.data(), printerName.data(), &h, &fake.table));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY)) << "the same port in another case";
  /* A failed open underneath answers its error and leaves nothing open. */
  fake.FailOpenPort(ERROR_ACCESS_DENIED);
  std::u16string usb2 = u"USB002";
  SetLastError(0);
  EXPECT_FALSE(lm->pfnOpenPortEx(monitor, fake.instance, usb2.data(), printerName.data(), &h, &fake.table));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  fake.FailOpenPort(0);
  HANDLE second = Open(u"USB002");
  EXPECT_NE(second, nullptr) << "the failed context is gone";
  EXPECT_TRUE(lm->pfnClosePort(first));
  EXPECT_TRUE(lm->pfnClosePort(second));
}

TEST(LmPortKind, Table) {
  struct Case {
    const char16_t *name;
    DWORD kind;
  } cases[] = {
      {u"USB001", 0x7},      {u"usb001", 0x7},       {u"USB128", 0x7},     {u"USB0001", 0x7},
      {u"USB129", 0x21},     {u"USB000", 0x21},      {u"USB0", 0x21},      {u"USB1", 0x21},
      {u"USB001:", 0x21},    {u"COM1", 0x11},        {u"com9:", 0x11},     {u"COM10", 0x11},
      {u"COM0", 0x21},       {u"COM", 0x21},         {u"\\\\srv\\queue", 0x41}, {u"\\\\srv\\q\\x", 0x21},
      {u"\\\\srv", 0x21},    {u"FILE:", 0x21},       {u"LPT1:", 0x21},     {u"IP_127.0.0.1", 0x21},
  };
  for (const Case &c : cases) {
    std::string n(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    SCOPED_TRACE(n);
    EXPECT_EQ(lm_PortKind(c.name), c.kind);
  }
}

TEST_F(LmUnit, APortAtOpenHoldsItsStatusAndItsDriversModel) {
  struct Case {
    const char16_t *port;
    DWORD ext, word1;
  } cases[] = {{u"USB001", 7, 2048}, {u"LPT1:", 1, 1024}};
  for (const Case &c : cases) {
    HANDLE h = Open(c.port);
    ASSERT_NE(h, nullptr);
    LmPortContext *ctx = Ctx(h);
    DWORD ext = 0;
    ASSERT_TRUE(lm_GetItemDword(ctx, "PrinterExtStatus", &ext));
    EXPECT_EQ(ext, c.ext);
    LmPrinterStatus st{};
    ASSERT_TRUE(lm_GetPrinterStatus(ctx, &st));
    EXPECT_EQ(st.word[0], 0u);
    EXPECT_EQ(st.word[1], c.word1);
    EXPECT_EQ(st.word[2], 0u);
    EXPECT_EQ(lm_FindItemNoAlloc("PrinterStatus", ctx->items, ctx)->changed, 0u)
        << "pushed at open: no client yet keeps it marked, and it stays for the catch-up push";
    EXPECT_EQ(ctx->driverModelMask, uint64_t(1) << 40) << "the printer's driver is the supported one";
    EXPECT_EQ(ctx->stateFlags & kLmCameBack, kLmCameBack);
    EXPECT_EQ(ctx->oneByteWriteTick, 0xFFFFFFFFu);
    EXPECT_EQ(lm_ItemSize(lm_FindItemNoAlloc("JobStatus", ctx->items, ctx)), 4u);
    EXPECT_EQ(Item(h, "JobStatus"), std::string(4, '\0'));
    EXPECT_TRUE(lm->pfnClosePort(h));
  }
}

TEST_F(LmUnit, DriverModelOfAPrinterNamedWithABackslash) {
  auto put = [](const char16_t *sub, const char16_t *driver) {
    HKEY k;
    std::u16string path = std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\") + sub;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, u"Printer Driver", 0, REG_SZ, reinterpret_cast<const BYTE *>(driver),
                   DWORD((std::char_traits<char16_t>::length(driver) + 1) * 2));
    RegCloseKey(k);
  };
  put(u",,server,queue", u"qv lumava vl620 K");
  put(u"Other", u"Another Driver");
  EXPECT_EQ(lm_DriverModelMask(u"\\\\server\\queue"), uint64_t(1) << 40) << "a comma for each backslash, any case";
  EXPECT_EQ(lm_DriverModelMask(u"\\\\server,queue"), uint64_t(1) << 40);
  EXPECT_EQ(lm_DriverModelMask(u"Other"), 0u);
  EXPECT_EQ(lm_DriverModelMask(u"Missing"), 0u);
  EXPECT_EQ(lm_DriverModelMask(nullptr), 0u);
}

TEST_F(LmUnit, ClosePortOfUnknownAndClosedHandles) {
  SetLastError(0);
  EXPECT_FALSE(lm->pfnClosePort(nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  int notAPort = 0;
  EXPECT_TRUE(lm->pfnClosePort(&notAPort));
  HANDLE h = Open();
  ASSERT_TRUE(lm->pfnClosePort(h));
  EXPECT_EQ(fake.Count("close"), 1);
  EXPECT_TRUE(lm->pfnClosePort(h)) << "a closed handle is not in the list";
  EXPECT_EQ(fake.Count("close"), 1);
  SetLastError(0);
  EXPECT_FALSE(Start(h, 1)) << "every entry answers a handle not in the list as NULL";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  HANDLE again = Open();
  EXPECT_NE(again, nullptr) << "the port's name is free again";
  EXPECT_TRUE(lm->pfnClosePort(again));
}

TEST_F(LmUnit, SerialPortsPauseAroundOpenAndClose) {
  AutoClock clock;
  HANDLE h = Open(u"COM1");
  LmPortContext *ctx = Ctx(h);
  uint64_t t0 = pl::ClockNowMs();
  ASSERT_TRUE(lm_OpenForStatus(ctx));
  EXPECT_EQ(pl::ClockNowMs() - t0, 100u);
  EXPECT_EQ(fake.LastTimeouts().ReadTotalTimeoutConstant, 100u) << "status time-outs of a port that is not USB";
  t0 = pl::ClockNowMs();
  lm_CloseUnder(ctx);
  EXPECT_EQ(pl::ClockNowMs() - t0, 100u);
  lm->pfnClosePort(h);
}

}  // namespace
