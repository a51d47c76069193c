// The command channel (GetPrinterDataFromPort with control code 0): the
// flag commands and the answer convention in one table, the "LM_"
// configuration answers from each port's own cache (stale after a second,
// -1 cut to a short buffer while the printer is silent), the service-tag
// and display-language queries with their states, and "GetPJL:".
#include <cstring>

#include "lm_fake.h"
#include "pl/le.h"

using namespace lmtest;

namespace {

/* What one command call gave. */
struct Reply {
  BOOL ok;
  DWORD error;
  DWORD needed;
  std::string out; /* the whole buffer after the call */
};

class LmCommands : public LmBound {
 protected:
  void SetUp() override {
    LmBound::SetUp();
    sim.SetModel("Orvanex", kModel);
    fake.SetDeviceId(sim.DeviceId());
  }
  /* `name` asked with a buffer of `size` bytes (filled with 0xAA first;
   * size ~0: no buffer) on port `port`. */
  Reply Cmd(const std::u16string &name, DWORD size = 4, HANDLE port = nullptr) {
    std::string buf(size == ~DWORD(0) ? 0 : size, '\xAA');
    Reply r{};
    r.needed = 0xDEAD;
    std::u16string n = name;
    SetLastError(0);
    r.ok = lm->pfnGetPrinterDataFromPort(port ? port : h, 0, n.data(), nullptr, 0,
                                         size == ~DWORD(0) ? nullptr : reinterpret_cast<LPWSTR>(buf.data()),
                                         size == ~DWORD(0) ? 0 : size, &r.needed);
    r.error = GetLastError();
    r.out = buf;
    return r;
  }
  static LONG Value(const Reply &r) { return LONG(pl_get32(r.out.data())); }
  simp::Printer sim;
};

TEST_F(LmCommands, FlagCommandsAndTheAnswerConvention) {
  const std::string untouched(4, '\xAA');
  struct Case {
    const char16_t *name;
    bool jobActive;
    DWORD size;
    DWORD error;   /* last error */
    DWORD needed;  /* 0xDEAD: left alone */
    LONG answer;   /* checked when the error is 87 and needed is 4 */
  } cases[] = {
      {u"IsWakeup", false, 4, 87, 4, 330},
      {u"IsWakeup", false, 2, 122, 4, 0},          /* short buffer: nothing written */
      {u"isWakeup", false, 4, 87, 0xDEAD, 0},      /* names are case-sensitive */
      {u"IsWakeup2", false, 4, 87, 0xDEAD, 0},     /* exact names take nothing after them */
      {u"No Such Command", false, 4, 87, 0xDEAD, 0},
      {u"Wake Up", false, 4, 87, 4, 0},
      {u"Wake Up", false, 4, 87, 4, -19},          /* polling is on already */
      {u"Stop Polling", false, 4, 87, 4, 0},
      {u"Stop Polling", false, 4, 87, 4, -19},
      {u"Suspend", true, 4, 87, 4, -19},           /* a job is active */
      {u"Suspend", false, 4, 87, 4, 0},
      {u"Refresh:Lumava", true, 4, 87, 4, -38},
      {u"LM_ServiceTagStatus", false, 4, 87, 4, 1}, /* the state; no query */
      {u"LM_DisplayLangStatus", false, 4, 87, 4, 1},
  };
  ctx->serviceTagState = 1;
  ctx->displayLangState = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    if (c.jobActive) lm_SetFlags(ctx, kLmJobActive);
    const int ids = fake.Count("id"), writes = fake.Count("write");
    Reply r = Cmd(c.name, c.size);
    lm_ClearFlags(ctx, kLmJobActive);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.needed, c.needed);
    if (c.error == 87 && c.needed == 4) {
      EXPECT_EQ(Value(r), c.answer);
    } else {
      EXPECT_EQ(r.out.substr(0, 4), untouched.substr(0, c.size));
    }
    EXPECT_EQ(fake.Count("write"), writes) << "no command here talks to the printer";
    EXPECT_EQ(fake.Count("id"), ids);
  }
  /* The watcher's "Wake Up" without a buffer only clears the terminate
   * mark. */
  lm_SetFlags(ctx, kLmTerminate);
  ctx->pollingOn = 0;
  Reply r = Cmd(u"Wake Up", ~DWORD(0));
  EXPECT_EQ(r.error, DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(lm_Has(ctx, kLmTerminate));
  EXPECT_EQ(ctx->pollingOn, 0);
  /* "IsWakeup" leaves the mark alone. */
  lm_SetFlags(ctx, kLmTerminate);
  Cmd(u"IsWakeup");
  EXPECT_TRUE(lm_Has(ctx, kLmTerminate));
}

TEST_F(LmCommands, ConfigurationAnswersFromThePortsOwnCache) {
  simp::Status st;
  st.memory32 = 4; /* 128 MB */
  sim.SetStatus(st);
  fake.SetDeviceId(sim.DeviceId());
  /* A second port, over its own port monitor, with a printer of 256 MB. */
  FakePortMonitor other;
  simp::Printer big;
  big.SetModel("Orvanex", kModel);
  st.memory32 = 8;
  big.SetStatus(st);
  other.SetDeviceId(big.DeviceId());
  HANDLE h2 = OpenOn(&other.table, other.instance, u"USB002");
  ASSERT_NE(h2, nullptr);

  Reply r = Cmd(u"LM_MemorySizeInMByte");
  EXPECT_EQ(r.error, DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(r.needed, 4u);
  EXPECT_EQ(Value(r), 128);
  EXPECT_EQ(fake.Count("id"), 1);
  EXPECT_EQ(Value(Cmd(u"LM_MemorySizeInKByte")), 128 * 1024);
  EXPECT_EQ(fake.Count("id"), 1) << "a second read within a second asks the printer once";
  EXPECT_EQ(Value(Cmd(u"LM_MemorySizeInMByte", 4, h2)), 256) << "each port answers its own";
  EXPECT_EQ(Value(Cmd(u"LM_MemorySizeInMByte")), 128);
  int threads = 0, nodes = 0;
  for (HANDLE t : ctx->threads) threads += t && WaitForSingleObject(t, 0) != WAIT_OBJECT_0;
  for (LmPrinterNode *n = ctx->nodes; n; n = n->next) ++nodes;
  EXPECT_EQ(ctx->refs, 1 + threads) << "every command lets go of the port; threads " << threads << " nodes " << nodes;

  r = Cmd(u"LM_InputTray", 0);
  EXPECT_EQ(r.error, DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(r.needed, 164u) << "a size question answers the row's size";
  r = Cmd(u"LM_InputTrayX", 200);
  EXPECT_EQ(r.error, DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(r.needed, 0u);
  EXPECT_EQ(r.out, std::string(200, '\xAA')) << "passes the name filter, finds no row: nothing written";
  r = Cmd(u"LM_HardDisk", 2);
  EXPECT_EQ(r.needed, 2u);

  /* The printer goes silent: once the answers are stale the poll fails,
   * and a 2-byte item gets 2 bytes of the -1, no more. */
  fake.FailDeviceIds(1000);
  Sleep(1000);
  r = Cmd(u"LM_HardDisk", 2);
  EXPECT_EQ(r.error, DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(r.needed, 0u);
  EXPECT_EQ(r.out, std::string("\xFF\xFF", 2));
  Close(h2);
}

TEST_F(LmCommands, ServiceTagAndDisplayLanguageQueries) {
  const std::string tagQuery = kUel + "@PJL INFO SERVICETAG\r\n" + kUel;
  const std::string langQuery = kUel + "@PJL DINQUIRE LANG\r\n" + kUel;
  ASSERT_EQ(tagQuery.size(), 40u);
  ASSERT_EQ(langQuery.size(), 38u);
  /* Answered. */
  fake.AddReplies("stale text the query discards first");
  fake.AnswerWrite("SERVICETAG", {"@PJL INFO SER", "VICETAG\r\nAB12CD3\r\n\f"});
  Reply r = Cmd(u"LM_ServiceTag", 16);
  EXPECT_EQ(r.out.substr(0, 8), std::string("AB12CD3\0", 8));
  EXPECT_EQ(ctx->serviceTagState, 0u);
  EXPECT_NE(fake.AllBytes().find(tagQuery), std::string::npos) << "the 40-byte query on the port";
  EXPECT_EQ(Value(Cmd(u"LM_ServiceTagStatus")), 0);
  fake.AnswerWrite("DINQUIRE LANG", {"@PJL DINQUIRE LANG\r\nJAPANESE\r\n\f"});
  r = Cmd(u"LM_DisplayLang", 2);
  EXPECT_EQ(pl_get16(r.out.data()), 14);
  EXPECT_EQ(ctx->displayLangState, 0u);
  EXPECT_NE(fake.AllBytes().find(langQuery), std::string::npos);
  /* No answer in ten reads: the state stays 1, the caller gets empty text. */
  r = Cmd(u"LM_ServiceTag", 16);
  EXPECT_EQ(r.out[0], '\0');
  EXPECT_EQ(ctx->serviceTagState, 1u);
  /* A job listed on the port: 1906, nothing sent. */
  SubmitJob();
  const size_t sent = fake.AllBytes().size();
  Cmd(u"LM_DisplayLang", 2);
  EXPECT_EQ(ctx->displayLangState, DWORD(ERROR_INVALID_PRINTER_STATE));
  EXPECT_EQ(fake.AllBytes().size(), sent);
}

TEST_F(LmCommands, SilentPrinterAndGetPjl) {
  fake.FailDeviceIds(1000);
  Cmd(u"LM_ServiceTag", 16);
  EXPECT_EQ(ctx->serviceTagState, DWORD(ERROR_DEVICE_NOT_CONNECTED));
  fake.FailDeviceIds(0);
  /* "GetPJL:": the text sent as it is, the printer's bytes copied back. */
  fake.AnswerWrite("INFO ID", {"@PJL INFO ID\r\nLUMAVA\r\n\f"});
  Reply r = Cmd(u"GetPJL:@PJL INFO ID\r\n", 64);
  EXPECT_EQ(r.error, DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(r.needed, 23u);
  EXPECT_EQ(r.out.substr(0, 23), "@PJL INFO ID\r\nLUMAVA\r\n\f");
  EXPECT_NE(fake.AllBytes().find("@PJL INFO ID\r\n"), std::string::npos);
}

}  // namespace
