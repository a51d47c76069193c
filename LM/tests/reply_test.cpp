// The printer's PJL replies: what each kind sets (the simulated printer's
// own replies where it sends them), a stream fed whole or split at every
// byte giving the same items, replies cut in the header and in the body,
// the repeat rule and the carry limit abandoning a reply that cannot
// complete, and text read no further than its line.
#include <cstring>
#include <map>

#include "lm_fake.h"
#include "pl/le.h"

using namespace lmtest;

namespace {

class LmReply : public LmPort {
 protected:
  void SetUp() override {
    LmPort::SetUp();
    ctx->featureMask = kLmSupportedFeature;
    ctx->onDemandQuery = 1;
    sim.SetModel("Orvanex", kModel);
  }
  /* The printer's answer to one PJL line. */
  std::string Ask(const std::string &line) {
    std::string in = kUel + line + "\r\n" + kUel, r;
    sim.Write(in.data(), in.size());
    sim.Read(&r, 1 << 20);
    return r;
  }
  /* Text through the read loop, as the printer sends it. */
  void Feed(const std::string &text) {
    fake.AddReplies(text);
    ASSERT_TRUE(lm_ReadAndParse(ctx, true));
  }
  /* One buffer through the parser, reply by reply, as the read loop hands
   * it over; the last result. */
  int ParseAll(std::string text) {
    int r = 2;
    for (char *at = text.data(); at && *at;) {
      char *rest = nullptr;
      r = lm_ParseReply(ctx, at, &rest, true);
      if (r != 0 || !rest || rest == at) break;
      at = rest;
    }
    return r;
  }
  /* Every value of the store, and the parser's port fields. */
  std::map<std::string, std::string> Items() {
    std::map<std::string, std::string> m;
    for (LmItemDef *r = ctx->items; r->name; ++r) {
      if (r->value) m[r->name] = std::string(reinterpret_cast<char *>(r->value), lm_ItemSize(r));
    }
    m["(service tag)"] = std::string(ctx->serviceTag, sizeof ctx->serviceTag);
    m["(display language)"] = std::to_string(ctx->displayLang);
    return m;
  }
  /* A fresh store and parser. */
  void Fresh() {
    lm_FreeStore(ctx->items);
    ctx->items = lm_CreateStore();
    lm_ResetReplyState(ctx, true);
    lm_Free(ctx->partialReply);
    ctx->partialReply = nullptr;
    std::memset(ctx->serviceTag, 0, sizeof ctx->serviceTag);
    ctx->displayLang = 0;
  }
  DWORD Dword(const char *name) {
    const std::string v = Item(h, name);
    return v.size() >= 4 ? pl_get32(v.data()) : 0xDEADBEEF;
  }
  /* PrinterDisplay's characters (after its first word). */
  std::u16string Display() {
    const std::string v = Item(h, "PrinterDisplay");
    std::u16string s;
    for (size_t at = 4; at + 2 <= 68 && at + 2 <= v.size(); at += 2) {
      const char16_t c = char16_t(pl_get16(v.data() + at));
      if (!c) break;
      s += c;
    }
    return s;
  }
  simp::Printer sim;
};

TEST_F(LmReply, WhatEachReplySets) {
  sim.SetVariable("POWERSAVETIME", "45");
  sim.SetVariable("PAPERTYPE3", "LABEL");
  sim.SetVariable("OUTBIN", "OUTTRAY2");
  sim.SetVariable("PAPERSORT", "ON");
  Feed(Ask("@PJL INFO VARIABLES"));
  EXPECT_EQ(Dword("OppPowerSaveTime"), 45u) << "the longest name: POWERSAVETIME, not POWERSAVE";
  EXPECT_EQ(Dword("OppPaperType"), 16u) << "NORMAL";
  EXPECT_EQ(Dword("OppPaperType1"), 18u) << "HEAVY";
  EXPECT_EQ(Dword("OppPaperType3"), 6u) << "LABEL";
  EXPECT_EQ(Dword("OppOuttray"), 2u);
  EXPECT_EQ(Dword("OppPaperSort"), 1u);
  EXPECT_EQ(Dword("OppIntrayMTDir"), 0u) << "SHORT";
  sim.SetVariable("POWERSAVETIME", "30");
  Feed(Ask("@PJL INQUIRE POWERSAVETIME"));
  EXPECT_EQ(Dword("OppPowerSaveTime"), 30u);
  Feed(Ask("@PJL INQUIRE NOSUCH"));
  EXPECT_EQ(Dword("OppPowerSaveTime"), 30u) << "an unknown variable changes nothing";
  /* The page counter. */
  std::string job = kUel + "@PJL JOB NAME=\"P\"\r\n@PJL ENTER LANGUAGE=KRDL\r\na\fb\f" + kUel + "@PJL EOJ\r\n" + kUel;
  sim.Write(job.data(), job.size());
  Feed(Ask("@PJL INFO PAGECOUNT"));
  EXPECT_EQ(Dword("PageCount"), 2u);
  /* Service tag and display language. */
  Feed("@PJL INFO SERVICETAG\r\nSVC1234XYZ\r\n\f@PJL DINQUIRE LANG\r\nJAPANESE\r\n\f");
  EXPECT_STREQ(ctx->serviceTag, "SVC1234") << "its first 7 characters";
  EXPECT_EQ(Item(h, "ServiceTag"), std::string("SVC1234") + std::string(25, '\0'));
  EXPECT_EQ(ctx->displayLang, 14);
  EXPECT_EQ(Dword("DisplayLang"), 14u);
  Feed("@PJL DINQUIRE LANG\r\nKLINGON\r\n\f");
  EXPECT_EQ(ctx->displayLang, 0) << "a language not in the table";
}

TEST_F(LmReply, ConfigurationTraysDuplexAndOutputTrays) {
  struct Case {
    const char *what;
    simp::Config config;
    bool duplex, secondTray;
    WORD tray1Kind;
  } cases[] = {
      {"duplex and OUTTRAY2", {true, true, "NORMAL"}, true, true, 2},
      {"neither", {false, false, "LARGE"}, false, false, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    /* The bins of an unknown printer: tray 1 is bin 1, kind 3. */
    ctx->featureMask = 0;
    lm_ResetConfigItems(ctx, false);
    ctx->featureMask = kLmSupportedFeature;
    lm_AddOption(ctx, 1001, 1001, 0);
    sim.SetConfig(c.config);
    Feed(Ask("@PJL INFO CONFIG"));
    EXPECT_EQ(lm_HasOption(ctx, 1, 1), c.duplex);
    EXPECT_EQ(lm_HasOption(ctx, 6001, 6001), c.secondTray);
    EXPECT_EQ(lm_HasOption(ctx, 1001, 1001), 0) << "a new configuration reply removes it";
    const std::string bins = Item(h, "PrinterBinConfig");
    ASSERT_GE(bins.size(), 4u + 2 * 12);
    EXPECT_EQ(pl_get16(bins.data() + 4 + 12), 1);
    EXPECT_EQ(pl_get16(bins.data() + 4 + 12 + 2), c.tray1Kind) << "INTRAY1 TYPE=";
    lm_RemoveOption(ctx, 1, 1);
    lm_RemoveOption(ctx, 6001, 6001);
  }
  /* OUTTRAY2 counts only as the first word of an enumeration line. */
  Feed("@PJL INFO CONFIG\r\nOUT TRAYS [1 ENUMERATED] OUTTRAY2\r\n\tOUTTRAY22\r\n\tOUTTRAY1 OUTTRAY2\r\n\f");
  EXPECT_EQ(lm_HasOption(ctx, 6001, 6001), 0);
}

TEST_F(LmReply, StatusRepliesChangeOnlyTheDisplay) {
  lm_ParseDeviceId(ctx, sim.DeviceId().c_str());
  /* A first reply: its push resets the error items the status leaves. */
  Feed("@PJL INFO STATUS\r\nCODE=10001\r\nONLINE=TRUE\r\n\f");
  const auto before = Items();
  Feed("@PJL USTATUS DEVICE\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f");
  auto after = Items();
  EXPECT_EQ(Display(), u"READY\"") << "the closing quote is kept";
  after.erase("PrinterDisplay");
  auto without = before;
  without.erase("PrinterDisplay");
  EXPECT_EQ(after, without);
  struct Case {
    const char *what;
    std::string line;
    std::u16string shown;
  } cases[] = {
      {"U+2713 becomes V", "DISPLAY=\"OK \xE2\x9C\x93\"", u"OK V\""},
      {"the two end marks make blanks",
       "DISPLAY=\"" + std::string(23, 'a') + "\xEE\x80\x81" + std::string(7, 'b') + "\xEE\x80\x82" + "zz\"",
       std::u16string(23, u'a') + std::u16string(9, u' ')},
      {"only the first 32 characters", "DISPLAY=\"" + std::string(40, 'x') + "\"", std::u16string(32, u'x')},
      {"no quote: nothing", "DISPLAY=PLAIN", std::u16string(32, u'x')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Feed("@PJL INFO STATUS\r\nCODE=1\r\n" + c.line + "\r\n\f");
    EXPECT_EQ(Display(), c.shown);
  }
}

TEST_F(LmReply, AStreamFedWholeOrSplitAtEveryByteGivesTheSameItems) {
  std::string stream = Ask("@PJL INFO STATUS") + "noise that is no reply\f" + Ask("@PJL INFO CONFIG") +
                       Ask("@PJL INFO VARIABLES") + Ask("@PJL INQUIRE POWERSAVETIME") + Ask("@PJL INFO PAGECOUNT") +
                       "@PJL INFO SERVICETAG\r\nSVC9876\r\n\f@PJL DINQUIRE LANG\r\nGERMAN\r\n\f" +
                       "@PJL USTATUS DEVICE\r\nCODE=40010\r\nDISPLAY=\"COVER \xE2\x9C\x93\"\r\nONLINE=TRUE\r\n\f";
  ASSERT_GT(stream.size(), 1000u);
  Fresh();
  ASSERT_EQ(ParseAll(stream), 0) << "every reply consumed";
  const auto whole = Items();
  ASSERT_EQ(pl_get32(whole.at("OppPowerSaveTime").data()), 30u);
  for (size_t k = 1; k < stream.size(); ++k) {
    Fresh();
    fake.AddReplyPieces({stream.substr(0, k), stream.substr(k)});
    ASSERT_TRUE(lm_ReadAndParse(ctx, true));
    ASSERT_EQ(Items(), whole) << "split at " << k;
    ASSERT_EQ(ctx->partialReply, nullptr);
  }
}

TEST_F(LmReply, RepliesCutInTheHeaderOrTheBody) {
  std::string head = "@PJL INFO PAGECO";
  char *rest = nullptr;
  EXPECT_EQ(lm_ParseReply(ctx, head.data(), &rest, true), 1) << "a header line cut: wait for the rest";
  EXPECT_EQ(rest, head.data());
  Fresh();
  std::string body = "@PJL INFO PAGECOUNT\r\nPAGECOU";
  EXPECT_EQ(lm_ParseReply(ctx, body.data(), &rest, true), 1) << "a body cut: saved";
  EXPECT_EQ(std::string(rest), "PAGECOU") << "only what the handler has not consumed goes on";
  /* Through the read loop, in three pieces. */
  Fresh();
  fake.AddReplyPieces({"@PJL INFO PAGE", "COUNT\r\nPAGECOUNT=4", "2\r\n\f"});
  ASSERT_TRUE(lm_ReadAndParse(ctx, true));
  EXPECT_EQ(Dword("PageCount"), 42u);
  EXPECT_EQ(ctx->partialReply, nullptr);
  /* Text that does not start with "@" is dropped up to its form feed. */
  Feed("garbage\r\nPAGECOUNT=9\r\n\f@PJL INFO PAGECOUNT\r\nPAGECOUNT=7\r\n\f");
  EXPECT_EQ(Dword("PageCount"), 7u);
}

TEST_F(LmReply, AReplyThatCannotCompleteIsAbandonedAndTheNextIsParsed) {
  /* A job reply with a field no row names stops there. */
  fake.AddReplies("@PJL USTATUS JOB\r\nBOGUS=1\r\n\f@PJL INFO PAGECOUNT\r\nPAGECOUNT=7\r\n\f");
  ASSERT_TRUE(lm_ReadAndParse(ctx, true));
  EXPECT_NE(ctx->partialReply, nullptr) << "first the reply is carried";
  EXPECT_EQ(Item(h, "PageCount"), "");
  ASSERT_TRUE(lm_ReadAndParse(ctx, true)) << "the next read brings nothing: the same text again";
  EXPECT_EQ(ctx->partialReply, nullptr);
  EXPECT_EQ(Dword("PageCount"), 7u) << "the reply after it is parsed";
  EXPECT_EQ(ctx->reply.skipping, 0);
  /* A header line that never ends is abandoned past the carry limit; so
   * is one whose form feed comes later still. */
  struct Case {
    const char *what;
    std::string text;
  } cases[] = {
      {"its form feed in the text", "@" + std::string(kLmReplyLimit + 5000, 'x') + "\f@PJL INFO PAGECOUNT\r\nPAGECOUNT=8\r\n\f"},
      {"no form feed yet", "@" + std::string(kLmReplyLimit + 5000, 'x')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    fake.AddReplies(c.text);
    ASSERT_TRUE(lm_ReadAndParse(ctx, true));
    EXPECT_TRUE(ctx->partialReply == nullptr || std::strlen(ctx->partialReply) <= kLmReplyLimit);
  }
  EXPECT_EQ(ctx->reply.skipping, 1) << "the second one is still being skipped";
  Feed("rest of it\f@PJL INFO PAGECOUNT\r\nPAGECOUNT=8\r\n\f");
  EXPECT_EQ(Dword("PageCount"), 8u);
}

TEST_F(LmReply, NoHandlerReadsPastItsLine) {
  struct Case {
    const char *what;
    std::string text;
    std::string tag;   /* the service tag after it */
    DWORD pageCount;   /* PageCount after it (0xDEADBEEF: none) */
  } cases[] = {
      {"a service tag shorter than 7", "@PJL INFO SERVICETAG\r\nAB\r\nCDEFGHIJ\r\n\f", "AB", 0xDEADBEEF},
      {"an empty service tag line", "@PJL INFO SERVICETAG\r\n\r\n\f", "", 0xDEADBEEF},
      {"a page count line of 10 characters", "@PJL INFO PAGECOUNT\r\nPAGECOUNT=\r\n\f", "", 0xDEADBEEF},
      {"a page count line shorter than 10", "@PJL INFO PAGECOUNT\r\n12\r\n\f", "", 0xDEADBEEF},
      {"a page count beyond 32 bits", "@PJL INFO PAGECOUNT\r\nPAGECOUNT=99999999999\r\n\f", "", 0xDEADBEEF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Feed(c.text);
    EXPECT_EQ(std::string(ctx->serviceTag), c.tag);
    EXPECT_EQ(Dword("PageCount"), c.pageCount);
    EXPECT_EQ(ctx->partialReply, nullptr);
  }
  /* The display language: only the first 16 bytes of the line count. */
  Feed("@PJL DINQUIRE LANG\r\nFRE\r\n\f");
  EXPECT_EQ(ctx->displayLang, 0) << "a line shorter than the name";
  Feed("@PJL DINQUIRE LANG\r\nFRENCH CANADIAN AND MORE\r\n\f");
  EXPECT_EQ(ctx->displayLang, 2);
  /* An INQUIRE whose value, or whose name, is missing. */
  Feed("@PJL INQUIRE POWERSAVETIME\r\n\f@PJL INQUIRE\r\n\f");
  EXPECT_EQ(Item(h, "OppPowerSaveTime"), "");
  EXPECT_EQ(ctx->partialReply, nullptr);
}

TEST_F(LmReply, NumbersAreRangeCheckedBeforeTheyBecomeBitsOrItems) {
  struct Case {
    const char *line;
    const char *item;
    DWORD value; /* 0xDEADBEEF: not set */
  } cases[] = {
      {"PAPERTYPE5=HEAVY", "OppPaperType5", 18},
      {"PAPERTYPE6=OHP", "OppPaperType5", 18},
      {"PAPERTYPE0=OHP", "OppPaperType", 0xDEADBEEF},
      {"POWERSAVETIME=4294967295", "OppPowerSaveTime", 0xFFFFFFFF},
      {"POWERSAVETIME=4294967296", "OppPowerSaveTime", 0xFFFFFFFF},
      {"POWERSAVETIME2=15", "OppPowerSaveTime2", 15},
      {"POWERSAVETIME3=15", "OppPowerSaveTime2", 15},
      {"INTRAYMTDIR=LONG", "OppIntrayMTDir", 1},
      {"OUTBIN=OUTTRAY3", "OppOuttray", 0xDEADBEEF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Feed(std::string("@PJL INFO VARIABLES\r\n") + c.line + " [2 RANGE]\r\n\t1\r\n\t9\r\n\f");
    EXPECT_EQ(Dword(c.item), c.value);
  }
  /* Tray and feeder numbers past 32 are passed over (their bit sets have
   * no item here); OppPaperType5 does not exist for a port of the model
   * with bits 32-35 only. */
  const auto before = Items();
  Feed("@PJL INFO VARIABLES\r\nINTRAY1FIXED=LETTER\r\nINTRAY33FIXED=LETTER\r\nPAPERFEED99=ON\r\n"
       "INTRAY0FIXED=LETTER\r\nPAPERFEED4294967297=ON\r\n\f");
  EXPECT_EQ(Items(), before);
  ctx->featureMask = uint64_t(0xF) << 32;
  EXPECT_EQ(lm_FindItemNoAlloc("OppPaperType5", ctx->items, ctx), nullptr);
}

}  // namespace
