// The settings utility's relay through the command channel: the refusals
// (no exchange, short buffer, a name differing in case, a port that is
// not USB, a printer busy with a job), one whole exchange in the
// utility's order with the block on the port and the answer in JMValue,
// "Tunebay:" with an answer split over reads, "Tunebay2:" while a job is
// being sent, and an abandoned exchange that no longer keeps jobs off
// the port.
#include <cstring>

#include "lm_fake.h"
#include "pl/le.h"

using namespace lmtest;

namespace {

class LmRelay : public LmBound {
 protected:
  void SetUp() override {
    LmBound::SetUp();
    SetBidi(kPrinter, true); /* a muted client is told nothing */
    simp::Printer sim;
    sim.SetModel("Orvanex", kModel);
    fake.SetDeviceId(sim.DeviceId());
    srm->Clear();
  }
  /* The command `name` + `printer` with a buffer of `size` bytes; the
   * result, last error and the answer word. */
  struct Reply {
    BOOL ok;
    DWORD error;
    LONG answer;
  };
  Reply Cmd(const std::u16string &name, const char16_t *printer = kPrinter, DWORD size = 4, HANDLE port = nullptr) {
    std::u16string n = name + printer;
    BYTE buf[8];
    std::memset(buf, 0xAA, sizeof buf);
    DWORD needed = 0;
    SetLastError(0);
    Reply r{};
    r.ok = lm->pfnGetPrinterDataFromPort(port ? port : h, 0, n.data(), nullptr, 0, reinterpret_cast<LPWSTR>(buf),
                                         size, &needed);
    r.error = GetLastError();
    r.answer = LONG(pl_get32(buf));
    return r;
  }
  /* The last value written to `item` for the queue ("<none>" when none). */
  std::string Last(const char *item) {
    std::string v = "<none>";
    for (const FakeSrmCall &c : srm->Of("update", "Lumava")) {
      if (c.item == item) v = c.bytes;
    }
    return v;
  }
  LONG LastResult() {
    std::string v = Last("RWResult");
    return v.size() == 4 ? LONG(pl_get32(v.data())) : 0x7FFFFFFF;
  }
};

TEST_F(LmRelay, Refusals) {
  /* A read without an open exchange: 87, written as the result too. */
  srm->Set("Lumava", "TunebayUstatusRead", std::string("@PJL INFO ID\r\n") + '\0');
  Reply r = Cmd(u"TunebayUstatusRead:");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, 87u);
  EXPECT_EQ(LastResult(), 87);
  /* "Tunebay:" with a 2-byte buffer still runs the relay, with 122. */
  srm->Set("Lumava", "JMValue", std::string("@PJL INFO ID\r\n") + '\0');
  r = Cmd(u"Tunebay:", kPrinter, 2);
  EXPECT_EQ(r.error, 122u);
  EXPECT_EQ(LastResult(), 122);
  /* A name that differs only in case names no client. */
  srm->Clear();
  r = Cmd(u"Tunebay:", u"LUMAVA");
  EXPECT_EQ(r.answer, -19);
  EXPECT_EQ(LastResult(), 0x7FFFFFFF) << "no client, nothing written";
  /* A job in progress: the starts and sends answer -38 and stay closed. */
  lm_SetFlags(ctx, kLmJobActive);
  EXPECT_EQ(Cmd(u"Tunebay2:").answer, -38);
  r = Cmd(u"TunebayUstatusStart:");
  EXPECT_EQ(r.error, 87u);
  EXPECT_EQ(LastResult(), -38);
  EXPECT_EQ(ctx->exchangeOpen, 0);
  lm_ClearFlags(ctx, kLmJobActive);
  EXPECT_EQ(fake.AllBytes().find("@PJL INFO ID"), std::string::npos) << "nothing reached the printer";
  /* A port that is not USB serves no relay. */
  HANDLE lpt = Open(u"LPT1:");
  ASSERT_NE(lpt, nullptr);
  EXPECT_EQ(lm_RelaySend(kPrinter, Ctx(lpt), true, 0), -19);
  EXPECT_EQ(lm_RelayOpen(kPrinter, Ctx(lpt), 0), -19);
  Close(lpt);
}

TEST_F(LmRelay, OneExchangeInTheUtilitysOrder) {
  const std::string block = "\x1b%-12345X@PJL INQUIRE QRAAUTOLOG\r\n\x1b%-12345X";
  const std::string answer = "@PJL INQUIRE QRAAUTOLOG\r\nON\r\n\f";
  fake.AddReplies("what the printer said before");
  Reply r = Cmd(u"TunebayUstatusStart:");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, 0u) << "an open exchange leaves the last error alone";
  EXPECT_EQ(LastResult(), 0);
  EXPECT_EQ(ctx->exchangeOpen, 1);
  EXPECT_EQ(ctx->portBusy, 1);
  EXPECT_FALSE(Start(h, SubmitJob())) << "no job while the exchange is open";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
  EXPECT_EQ(Cmd(u"TunebayUstatusStart:").error, 87u) << "one exchange at a time";
  /* The block goes out; JMValue is emptied. */
  srm->Set("Lumava", "TunebayUstatusRead", block + '\0');
  fake.AnswerWrite("QRAAUTOLOG", {answer.substr(0, 10), answer.substr(10)});
  r = Cmd(u"TunebayUstatusRead:");
  EXPECT_EQ(LastResult(), 0);
  EXPECT_NE(fake.AllBytes().find(block), std::string::npos) << "the block on the port";
  EXPECT_EQ(Last("JMValue"), std::string(1, '\0'));
  /* "GetResponse" fetches the answer into JMValue. */
  srm->Set("Lumava", "TunebayUstatusRead", std::string("GetResponse") + '\0');
  Cmd(u"TunebayUstatusRead:");
  EXPECT_EQ(LastResult(), 0);
  EXPECT_EQ(Last("JMValue"), answer + '\0');
  r = Cmd(u"TunebayUstatusEnd:");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(ctx->exchangeOpen, 0);
  EXPECT_EQ(ctx->portBusy, 0);
  EXPECT_TRUE(Start(h, SubmitJob())) << GetLastError();
  EXPECT_TRUE(lm->pfnEndDocPort(h));
}

TEST_F(LmRelay, SendsWithAndWithoutAnAnswer) {
  const std::string block = "\x1b%-12345X@PJL DEFAULT QRAAUTOLOG=ON\r\n@PJL DINQUIRE QRAAUTOLOG\r\n\x1b%-12345X";
  srm->Set("Lumava", "JMValue", block + '\0');
  fake.AnswerWrite("DINQUIRE QRAAUTOLOG", {"@PJL DINQUIRE QRAAU", "TOLOG\r\nON\r\n", "\f"});
  Reply r = Cmd(u"Tunebay:");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, 87u);
  EXPECT_EQ(r.answer, 0);
  EXPECT_EQ(LastResult(), 0);
  EXPECT_NE(fake.AllBytes().find(block), std::string::npos);
  EXPECT_EQ(Last("JMValue"), std::string("@PJL DINQUIRE QRAAUTOLOG\r\nON\r\n\f") + '\0') << "the pieces joined";
  /* While the printer is printing (firmware state 40: word 2 bit 0x8):
   * -38, JMValue untouched. */
  srm->Clear();
  srm->Set("Lumava", "JMValue2", std::string("@PJL DEFAULT QRAAUTOLOG=OFF\r\n") + '\0');
  simp::Printer printing;
  printing.SetModel("Orvanex", kModel);
  simp::Status st;
  st.firmware = 4101;
  printing.SetStatus(st);
  fake.SetDeviceId(printing.DeviceId());
  const size_t sent = fake.AllBytes().size();
  r = Cmd(u"Tunebay2:");
  EXPECT_EQ(r.answer, -38);
  EXPECT_EQ(LastResult(), -38);
  EXPECT_EQ(Last("JMValue"), "<none>");
  EXPECT_EQ(fake.AllBytes().size(), sent);
}

TEST_F(LmRelay, AnAbandonedExchangeEndsAfterTwoMinutes) {
  ASSERT_EQ(Cmd(u"TunebayUstatusStart:").error, 0u);
  ASSERT_EQ(ctx->exchangeOpen, 1);
  const DWORD job = SubmitJob();
  Sleep(60000);
  EXPECT_FALSE(Start(h, job)) << "a minute is not abandoned";
  Sleep(60000);
  EXPECT_TRUE(Start(h, job)) << "the utility died: the job prints";
  EXPECT_EQ(ctx->exchangeOpen, 0);
  EXPECT_TRUE(lm->pfnEndDocPort(h));
  /* A reset of the port's state frees a busy port without a job. */
  InterlockedExchange(&ctx->portBusy, 1);
  lm_ResetPortState(ctx);
  EXPECT_EQ(ctx->portBusy, 0);
}

}  // namespace
