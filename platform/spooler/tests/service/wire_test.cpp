// The spooler interface's records on the wire: what a peer sends is
// decoded strictly (a short, long or oversized block is refused before
// anything large is allocated); a handle names its object only for the
// process it was issued to; a stop keeps to its deadline.
#include <cstdio>

#include "child.h"
#include "core.h"
#include "pl/root.h"
#include "service.h"
#include "service_fixture.h"
#include "transport.h"
#include "wire.h"

using svctest::SpoolerService;

namespace {

spool::PrinterView SomePrinter() {
  spool::PrinterView v;
  v.name = u"Road";
  v.port = u"USB001";
  v.attributes = PRINTER_ATTRIBUTE_ENABLE_BIDI;
  v.devmode = {1, 2, 3};
  v.cJobs = 2;
  return v;
}

}  // namespace

TEST(SpoolWire, RecordsRoundTripAndMalformedBlocksAreRefused) {
  const std::vector<BYTE> good = spool::Encode(SomePrinter());
  spool::PrinterView back;
  ASSERT_TRUE(spool::Decode(good.data(), good.size(), &back));
  EXPECT_EQ(back.name, u"Road");
  EXPECT_EQ(back.devmode, (std::vector<BYTE>{1, 2, 3}));
  EXPECT_EQ(back.cJobs, 2u);

  std::vector<BYTE> longer = good;
  longer.push_back(0);
  std::vector<BYTE> hugeText = good;
  hugeText[0] = 0xFF, hugeText[1] = 0xFF, hugeText[2] = 0xFF, hugeText[3] = 0x7F; /* name of 2^31 units */
  const std::vector<BYTE> hugeList = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  struct Case {
    const char *what;              /* the fault         */
    std::vector<BYTE> bytes;       /* what arrived      */
  };
  const Case cases[] = {
      {"truncated", std::vector<BYTE>(good.begin(), good.end() - 1)},
      {"trailing byte", longer},
      {"text longer than the block", hugeText},
      {"empty", {}},
  };
  for (const Case &c : cases) {
    spool::PrinterView v;
    EXPECT_FALSE(spool::Decode(c.bytes.data(), c.bytes.size(), &v)) << c.what;
  }
  std::vector<spool::JobRecord> jobs;
  EXPECT_FALSE(spool::Decode(hugeList.data(), hugeList.size(), &jobs)) << "list count beyond the block";
  EXPECT_TRUE(jobs.empty());
}

/* Opens the road's printer and prints its wire handle. */
PL_CHILD_MAIN(print_handle) {
  std::u16string name = roadtest::kPrinter;
  spool::ClientRef r;
  if (spool::Core().OpenPrinter(&name, 0, &r) != ERROR_SUCCESS) {
    return 1;
  }
  std::printf("%u %u\n", static_cast<unsigned>(r->remote.epoch), static_cast<unsigned>(r->remote.id));
  return 0;
}

TEST_F(SpoolerService, HandleOfAnotherProcessNamesNothing) {
  pl::test::ChildResult r = pl::test::RunChild("print_handle");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  unsigned epoch = 0, id = 0;
  ASSERT_EQ(std::sscanf(r.output.c_str(), "%u %u", &epoch, &id), 2) << r.output;
  auto theirs = std::make_shared<spool::Ref>();
  theirs->remote = spool::WireHandle{epoch, id};
  spool::PrinterView v;
  EXPECT_EQ(spool::Core().GetPrinter(theirs, &v), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  std::u16string name = roadtest::kPrinter;
  spool::ClientRef mine;
  ASSERT_EQ(spool::Core().OpenPrinter(&name, 0, &mine), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(mine->remote.epoch, epoch) << "same service start";
  EXPECT_EQ(spool::Core().GetPrinter(mine, &v), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(v.name, name);
  spool::Core().ClosePrinter(mine);
}

/* The server in this process: its own client calls reach it over RPC.  A
 * monitor call that does not end by the stop's deadline is abandoned, and
 * the stop says so. */
TEST(SpoolServer, StopAtTheDeadlineAbandonsAMonitorCallStillRunning) {
  if (!pl::ProcessIsAdministrator()) {
    GTEST_SKIP() << "adding monitors and printers needs an administrator";
  }
  roadtest::UsbRoad road;
  ASSERT_TRUE(road.Start());
  simp::Printer &printer = road.printer;
  ASSERT_EQ(spool::StartSpoolServer(), static_cast<DWORD>(RPC_S_OK));
  roadtest::AddRoadPrinter();
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(roadtest::kPrinter), &h, nullptr));
  printer.SetRoom(64 * 1024);
  roadtest::WriteJob(h, roadtest::JobBytes(3'000'000));
  ClosePrinter(h);
  for (int i = 0; i < 3000 && (printer.Jobs().empty() || printer.Jobs()[0].data.empty()); ++i) {
    Sleep(10); /* the sender works on its own thread */
  }
  printer.SetStalled(true); /* the port's WritePort now waits for the printer */
  EXPECT_FALSE(spool::StopSpoolServer(300));
  HANDLE again = nullptr;
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(roadtest::kPrinter), &again, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE)) << "new calls refused";
  printer.SetStalled(false); /* the abandoned call ends by itself */
  EXPECT_TRUE(spool::WaitPortsIdle(30000));
}
