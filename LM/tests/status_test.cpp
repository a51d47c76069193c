// The device ID and its status block: the "STS:" decode, the block's
// fields into the items (from the simulated printer's own device IDs),
// the firmware code's state, icon and PrinterStatus words, trays, feeder,
// paper and media, the supply and periodic-parts rule chains, the option
// list, the full and the name parse, what a poll of an unchanged printer
// pushes, and each port's own answer table.
#include <cstring>

#include "lm_fake.h"
#include "pl/le.h"

using namespace lmtest;

namespace {

/* Decodes a value; the 69-byte block ("" when the decode failed). */
std::string Decode(const std::string &value) {
  BYTE *block = nullptr;
  if (!lm_DecodeStatusField(value.c_str(), &block)) {
    EXPECT_EQ(block, nullptr);
    return "";
  }
  std::string b(reinterpret_cast<char *>(block), kLmStatusBlockBytes);
  lm_Free(block);
  return b;
}

TEST(LmStatusField, DecodeShapes) {
  static bool attached = (DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), true);
  (void)attached;
  simp::Status st;
  st.firmware = 0x01020304;
  st.jam = 0xA0B0C0D0;
  const std::string sts = simp::EncodeStatus(st);
  ASSERT_EQ(sts.size(), 82u);
  const auto packed = simp::PackStatus(st);
  const std::string expect = std::string(reinterpret_cast<const char *>(packed.data()), 60) + std::string(9, '\0');
  std::string groups; /* the 80 alphabet characters without the separators */
  for (char c : sts) {
    if (c != '.') groups += c;
  }
  std::string high = sts;
  for (char &c : high) {
    if (c == '.') c = '\xC3';
  }
  struct Case {
    const char *what;
    std::string value;
    bool decodes;
  } cases[] = {
      {"80 characters and two separators between groups", sts, true},
      {"the same followed by ';' and more fields", sts + ";CLS:PRINTER;", true},
      {"bytes of 0x80 and above are passed over alone", high, true},
      {"82 alphabet characters: the last group runs into the end", groups + "AA", false},
      {"81 characters", sts.substr(1), false},
      {"83 characters", sts + "A", false},
      {"a separator inside a group", groups.substr(0, 2) + "." + groups.substr(2) + ".", false},
      {"the last group would look past the value", "..." + groups.substr(0, 79) + ";AAAA", false},
      {"empty", "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Decode(c.value), c.decodes ? expect : "");
  }
  /* "=" counts as 0. */
  std::string padded = groups.substr(0, 76) + "====" + "..";
  const std::string b = Decode(padded);
  ASSERT_EQ(b.size(), 69u);
  EXPECT_EQ(b.substr(57, 3), std::string(3, '\0'));
}

/* The monitor over the fake, its printer's device ID made by a simulated
 * printer of the supported model. */
class LmStatus : public LmPort {
 protected:
  void SetUp() override {
    LmPort::SetUp();
    sim.SetModel("Orvanex", kModel);
    ctx->featureMask = kLmSupportedFeature;
  }
  /* Parses the simulated printer's device ID with `s` as its status. */
  void Apply(const simp::Status &s) {
    sim.SetStatus(s);
    lm_ParseDeviceId(ctx, sim.DeviceId().c_str());
  }
  DWORD Dword(const char *name) {
    const std::string v = Item(h, name);
    return v.size() >= 4 ? pl_get32(v.data()) : 0xDEADBEEF;
  }
  LmPrinterStatus Status() {
    LmPrinterStatus st{};
    lm_GetPrinterStatus(ctx, &st);
    return st;
  }
  simp::Printer sim;
};

TEST_F(LmStatus, FieldsOfTheBlockBecomeItems) {
  simp::Status s;
  s.hwHigh = 16;
  s.hwLow = 718;
  s.hwDetail = 0x12345678;
  s.memory32 = 8;
  s.cover = 0xFE;
  s.supply = {0x7700, 0x7F00, 0x3200, 0x0A00};
  s.jam = 0x0103;
  s.extConfig = 1;
  s.blockKB = 8;
  s.freeBlocks = 3;
  Apply(s);
  EXPECT_EQ(Dword("FWStatus"), simp::kFirmwareReady);
  EXPECT_EQ(Dword("ErrHWError"), (16u << 16) + 718u);
  EXPECT_EQ(Dword("ErrHWErrorDetail"), 0x12345678u);
  EXPECT_EQ(Dword("PrinterMemory"), 8u * 32 * 1024);
  EXPECT_EQ(ctx->cache.memoryMB, 256u);
  EXPECT_EQ(ctx->cache.memoryKB, 256u * 1024);
  EXPECT_EQ(Dword("ErrCoverOpen"), 1u) << "cover word XOR 0xFF";
  EXPECT_EQ(Item(h, "TonerRemain"), std::string("\xFE\xFF\x32\x0A", 4)) << "0x77 and 0x7F are special";
  EXPECT_EQ(Dword("ErrPaperJam"), 0x0103u);
  EXPECT_EQ(Dword("PrinterExtConfig"), 2u) << "byte 25 with the ready state 52";
  EXPECT_EQ(ctx->blockSize, 8);
  EXPECT_EQ(ctx->freeBlocks, 3);
  EXPECT_EQ(ctx->receiveBudget, 8u * 3 * 1024);
  EXPECT_EQ(ctx->receiveBufferKnown, 1);
  /* The memory stays when a block says 0. */
  s.memory32 = 0;
  s.extConfig = 0;
  Apply(s);
  EXPECT_EQ(Dword("PrinterMemory"), 8u * 32 * 1024);
  EXPECT_EQ(ctx->cache.memoryMB, 0u);
  EXPECT_EQ(Dword("PrinterExtConfig"), 0u);
}

TEST_F(LmStatus, FirmwareCodeStateIconAndPrinterStatus) {
  struct Case {
    DWORD firmware;
    BYTE state54;
    DWORD icon;
    DWORD words[3];
    bool ready;
  } cases[] = {
      {3840, 0, 1, {0, 0, 0x8000}, false},       /* 10: cover open                       */
      {4880, 0, 0, {0, 0, 0x1}, false},          /* 52: ready and idle                   */
      {4864, 0, 2, {0, 0, 0x20001}, true},       /* 45                                   */
      {4872, 0, 2, {0, 0, 0x3}, true},           /* 43                                   */
      {3337, 0, 1, {0, 0, 0x4000}, true},        /* 19                                   */
      {4878, 0, 2, {0x100, 0, 0x1}, false},      /* 54                                   */
      {4101, 1, 2, {0x100, 0, 0x1}, false},      /* 40 that byte 24 makes 54             */
      {4101, 0, 0, {0, 0, 0x9}, false},          /* 40                                   */
      {2048, 0, 0, {0, 0, 0x1}, false},          /* 4                                    */
      {5632, 0, 0, {0, 0, 0x11}, false},         /* 38                                   */
      {770, 0, 1, {0, 0x80, 0}, false},          /* 7                                    */
      {11, 0, 1, {0x200, 0, 0}, false},          /* not in the map: the code is the state */
      {9999, 0, 0, {0, 0, 0}, false},            /* no such state: all zero              */
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.firmware);
    simp::Status s;
    s.firmware = c.firmware;
    s.state54 = c.state54;
    Apply(s);
    EXPECT_EQ(Dword("IconState"), c.icon);
    const LmPrinterStatus st = Status();
    EXPECT_EQ(st.word[0], c.words[0]);
    EXPECT_EQ(st.word[1], c.words[1]);
    EXPECT_EQ(st.word[2], c.words[2]);
    EXPECT_EQ(ctx->deviceReady != 0, c.ready);
  }
  /* Every code of the map lands on a state of the table. */
  for (DWORD code = 0; code < 6000; ++code) {
    const int state = lm_FirmwareState(code);
    if (state != int(code)) {
      DWORD icon = 0;
      LmPrinterStatus w{};
      EXPECT_TRUE(lm_StateRow(state, &icon, &w)) << code << " -> " << state;
    }
  }
}

TEST_F(LmStatus, TraysFeederPaperAndMedia) {
  struct Case {
    const char *what;
    WORD tray, feed;
    DWORD firmware;
    bool tracked;
    std::string bins;   /* PrinterBinConfig */
    std::string noPaper; /* ErrNoPaper2 */
    DWORD word2;        /* PrinterStatus word 2 */
    bool noPaperIdle;
  } cases[] = {
      {"tray kind 1, paper, feeder 0, A4 plain", 0x5000, (0u << 13) | (1u << 7) | 2, 4880, false,
       std::string("\x01\0\0\0\xD1\x07\xD1\x07\xFF\xFF\xFE\x0F\0\0\0\0", 16), std::string("\xD1\x07\x09\0\0\0\x03\0", 8),
       0x1, false},
      {"tray kind 2, feeder 1, Letter second row", 0x8000, (1u << 13) | (4u << 7) | 29, 4880, false,
       std::string("\x01\0\0\0\xD1\x07\x01\0\xFF\xFF\0\x0F\0\0\0\0", 16), std::string("\x01\0\x01\0\x01\0\x02\0", 8),
       0x1, false},
      {"tray kind 3, feeder 2, code 25", 0xC000, (2u << 13) | (37u << 7) | 25, 4880, false,
       std::string("\x01\0\0\0\xD1\x07\x03\0\xFF\xFF\0\x0F\0\0\0\0", 16), std::string("\x02\0\0\x01\x2D\0\x01\0", 8),
       0x1, false},
      {"no tray; unknown feeder, size and media", 0x0000, (5u << 13) | (0u << 7) | 0, 4880, false,
       std::string("\0\0\0\0", 4), std::string("\0\0\xFF\xFF\x0F\0\x03\0", 8), 0x1, false},
      {"out of paper while idle", 0x4000, 2, 4098, false,
       std::string("\x01\0\0\0\xD1\x07\xD1\x07\xFF\xFF\0\x0F\0\0\0\0", 16), std::string("\xD1\x07\x09\0\x0F\0\x03\0", 8),
       0x4000000, true},
      {"out of paper during a job: state 34", 0x4000, 2, 4098, true,
       std::string("\x01\0\0\0\xD1\x07\xD1\x07\xFF\xFF\0\x0F\0\0\0\0", 16), std::string("\xD1\x07\x09\0\x0F\0\x03\0", 8),
       0x800000, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LmJobRecord rec{};
    ctx->jobHead = ctx->jobTail = c.tracked ? &rec : nullptr;
    simp::Status s;
    s.tray1 = c.tray;
    s.feed = c.feed;
    s.firmware = c.firmware;
    Apply(s);
    ctx->jobHead = ctx->jobTail = nullptr;
    EXPECT_EQ(Item(h, "PrinterBinConfig"), c.bins);
    EXPECT_EQ(Item(h, "ErrNoPaper2"), c.noPaper);
    EXPECT_EQ(Status().word[2], c.word2);
    EXPECT_EQ(ctx->noPaperIdle != 0, c.noPaperIdle);
    EXPECT_EQ(ctx->cache.trays.count, c.bins.size() > 4 ? 1u : 0u);
    if (c.tracked) {
      EXPECT_EQ(Dword("CurrentFeeder"), 2001u) << "the first entry's bin while a job is tracked";
    }
  }
  EXPECT_EQ(ctx->cache.trays.rows[0][4], 10000u);
  EXPECT_EQ(ctx->cache.trays.rows[0][5], 0xFFFFFFFFu);
  /* The two maps, unknown codes included. */
  WORD paper = 0, bits = 0;
  lm_PaperOfSizeCode(10, &paper, &bits);
  EXPECT_EQ(paper, 1234);
  EXPECT_EQ(bits, 3);
  lm_PaperOfSizeCode(26, &paper, &bits);
  EXPECT_EQ(paper, 1238);
  EXPECT_EQ(bits, 1);
  lm_PaperOfSizeCode(35, &paper, &bits);
  EXPECT_EQ(paper, 0xFFFF);
  EXPECT_EQ(bits, 3);
  EXPECT_EQ(lm_MediaOfCode(29), 51);
  EXPECT_EQ(lm_MediaOfCode(38), 15);
}

TEST(LmStatusRules, SuppliesAndPeriodicParts) {
  struct Supply {
    WORD word;
    BYTE code;
  } supplies[] = {
      {0x6400, 1},  {0x6401, 10}, {0x6402, 0xFF}, {0x6403, 0}, /* bits 0-1 */
      {0x6404, 3},  {0x6405, 10},                              /* bit 2, not over 10 */
      {0x6408, 11}, {0x6410, 4},  {0x6440, 7}, {0x6480, 8}, {0xE400, 14}, {0x6418, 11}, /* first set bit wins */
      {0x7703, 6},  {0x7701, 17}, {0x77FF, 6}, {0x7702, 0xFF},                      /* the two level rules */
  };
  for (const Supply &s : supplies) {
    EXPECT_EQ(lm_SupplyCode(s.word), s.code) << std::hex << s.word;
  }
  struct Periodic {
    WORD word;
    DWORD value;
  } periodic[] = {{0x00, 0x00FF0201}, {0x01, 0x00FF0202}, {0x03, 0x00FF0200}, {0x02, 0x00FF02FF},
                  {0x06, 0x00FF0203}, {0x42, 0x00FF0207}, {0x82, 0x00FF0205}, {0xC6, 0x00FF0203},
                  {0x41, 0x00FF0202}};
  for (const Periodic &p : periodic) {
    EXPECT_EQ(lm_PeriodicCode(p.word), p.value) << std::hex << p.word;
  }
}

TEST_F(LmStatus, OptionsKeepTheirOrder) {
  auto list = [&] {
    const std::string v = Item(h, "PrinterOptConfig");
    std::vector<std::pair<WORD, DWORD>> out;
    for (size_t at = 4; at + 8 <= v.size(); at += 8) {
      out.push_back({pl_get16(v.data() + at), pl_get32(v.data() + at + 4)});
    }
    return out;
  };
  using L = std::vector<std::pair<WORD, DWORD>>;
  EXPECT_EQ(lm_RemoveOption(ctx, 1, 1), 1) << "no value yet: the empty list, changed";
  EXPECT_EQ(Item(h, "PrinterOptConfig"), std::string(4, '\0'));
  EXPECT_EQ(lm_AddOption(ctx, 8001, 8001, 1), 1);
  EXPECT_EQ(lm_AddOption(ctx, 8002, 8002, 1), 1);
  EXPECT_EQ(list(), (L{{8001, 1}, {8002, 1}})) << "appended: no entry is followed by a smaller code";
  EXPECT_EQ(lm_AddOption(ctx, 1, 1, 0), 1);
  EXPECT_EQ(lm_AddOption(ctx, 6001, 6001, 0), 1);
  EXPECT_EQ(list(), (L{{8001, 1}, {8002, 1}, {6001, 0}, {1, 0}})) << "after 8002, whose next entry is smaller";
  EXPECT_EQ(lm_AddOption(ctx, 6001, 6001, 7), 0) << "both codes present: unchanged";
  EXPECT_EQ(lm_HasOption(ctx, 6001, 6001), 1);
  EXPECT_EQ(lm_HasOption(ctx, 6001, 1), 0) << "both codes must match";
  EXPECT_EQ(lm_RemoveOption(ctx, 8002, 8002), 1);
  EXPECT_EQ(lm_RemoveOption(ctx, 8002, 8002), 0);
  EXPECT_EQ(list(), (L{{8001, 1}, {6001, 0}, {1, 0}}));
  /* Bit 5 of the supply words adds and removes 8001 + i. */
  simp::Status s;
  s.supply = {0x6400, 0x6420, 0x6400, 0x6420};
  Apply(s);
  EXPECT_EQ(list(), (L{{6001, 0}, {1, 0}, {8002, 1}, {8004, 1}}));
}

TEST_F(LmStatus, FullParseAndNameParse) {
  const std::string model40(40, 'M');
  struct Case {
    const char *what;
    std::string id;
    bool names; /* the name parse */
    std::string mfg, model, sysName;
  } cases[] = {
      {"MFG and MDL", "MFG:Orvanex;MDL:Lumava VL620 k;CMD:PJL,KRDL;", false, "Orvanex", "Lumava VL620 k",
       "Lumava VL620 k"},
      {"MANUFACTURER, and a model of 40 characters", "MANUFACTURER:Big Maker;MDL:" + model40 + ";", false,
       "Big Maker", model40, model40.substr(0, 32)},
      {"MODEL: only in the name parse", "MFG:A;MODEL:Other;", false, "A", "", ""},
      {"MODEL: in the name parse", "MFG:A;MODEL:Other;", true, "A", "Other", "Other"},
      {"a manufacturer of 70 characters is cut to 63", "MFG:" + std::string(70, 'x') + ";", false,
       std::string(63, 'x'), "", ""},
      {"keys are compared with their colon", "MFGX:no;MDLX:no;", false, "", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    lm_FreeStore(ctx->items);
    ctx->items = lm_CreateStore();
    std::memset(ctx->cache.sysName, 0, sizeof ctx->cache.sysName);
    ctx->cache.memoryKB = 77;
    if (c.names) {
      lm_ParseDeviceIdNames(ctx, c.id.c_str());
    } else {
      lm_ParseDeviceId(ctx, c.id.c_str());
    }
    LmItemDef *mfg = lm_FindItemNoAlloc("PrinterManufacturer", ctx->items, ctx);
    LmItemDef *mdl = lm_FindItemNoAlloc("PrinterModel", ctx->items, ctx);
    EXPECT_EQ(mfg->value ? std::string(reinterpret_cast<char *>(mfg->value)) : "", c.mfg);
    EXPECT_EQ(mdl->value ? std::string(reinterpret_cast<char *>(mdl->value)) : "", c.model);
    EXPECT_EQ(std::string(ctx->cache.sysName, strnlen(ctx->cache.sysName, 32)), c.sysName);
    EXPECT_EQ(ctx->cache.memoryKB, 77u) << "the cache's memory figures are not touched";
    EXPECT_EQ(lm_ItemSize(mfg), 32u) << "pushed with the row's 32 bytes";
    if (!c.names && c.id.find("CMD:") != std::string::npos) {
      EXPECT_EQ(Item(h, "EmulationInfo"), std::string(4, '\0')) << "no command set is recognised";
    }
  }
}

/* A bound client for each of two printers of the port. */
class LmStatusPush : public LmStatus {
 protected:
  void SetUp() override {
    LmStatus::SetUp();
    srm = UseFakeSrm();
    ASSERT_NE(srm, nullptr);
    AddSamePrinter(u"Lumava 2");
    ASSERT_NE(lm_CreateClientNode(kPrinter, ctx, true), nullptr);
    ASSERT_NE(lm_CreateClientNode(u"Lumava 2", ctx, true), nullptr);
  }
  FakeSrmState *srm = nullptr;
};

TEST_F(LmStatusPush, AnUnchangedPrinterPushesOnlyPrinterStatusAndFWStatus) {
  sim.SetStatus(simp::Status{});
  fake.SetDeviceId(sim.DeviceId());
  ASSERT_TRUE(lm_PollDeviceId(ctx));
  ASSERT_TRUE(lm_PollDeviceId(ctx));
  srm->Clear();
  ASSERT_TRUE(lm_PollDeviceId(ctx));
  const std::vector<std::string> both = {"PrinterStatus", "FWStatus"};
  EXPECT_EQ(srm->Updated("Lumava"), both);
  EXPECT_EQ(srm->Updated("Lumava 2"), both);
  /* The same block parsed again directly: the same two. */
  srm->Clear();
  lm_ParseDeviceId(ctx, sim.DeviceId().c_str());
  EXPECT_EQ(srm->Updated("Lumava"), both);
}

TEST_F(LmStatusPush, ACoverOpenedPushesWhatChanged) {
  sim.SetStatus(simp::Status{});
  lm_ParseDeviceId(ctx, sim.DeviceId().c_str());
  srm->Clear();
  simp::Status open;
  open.firmware = simp::kFirmwareCoverOpen;
  open.cover = 0xFE;
  Apply(open);
  const std::vector<std::string> changed = {"ErrCoverOpen", "PrinterStatus", "FWStatus", "IconState"};
  EXPECT_EQ(srm->Updated("Lumava"), changed);
  auto st = srm->Of("update", "Lumava");
  EXPECT_EQ(pl_get32(st[1].bytes.data() + 8), 0x8000u);
}

TEST_F(LmStatus, EachPortAnswersFromItsOwnCache) {
  HANDLE other = Open(u"USB002");
  ASSERT_NE(other, nullptr);
  LmPortContext *two = Ctx(other);
  two->featureMask = kLmSupportedFeature;
  EXPECT_EQ(ctx->answers[0].size, kLmUnbound) << "GetTime: not stamped before the first parse";
  simp::Status a, b;
  a.memory32 = 4;
  b.memory32 = 16;
  sim.SetStatus(a);
  lm_ParseDeviceId(ctx, sim.DeviceId().c_str());
  pl::ClockAdvance(1234);
  sim.SetModel("Orvanex", "Second");
  sim.SetStatus(b);
  lm_ParseDeviceId(two, sim.DeviceId().c_str());
  struct Row {
    LmPortContext *port;
    DWORD kb;
    const char *name;
  } rows[] = {{ctx, 4 * 32 * 1024, kModel}, {two, 16 * 32 * 1024, "Second"}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(r.port->answers[0].name, "GetTime");
    EXPECT_EQ(r.port->answers[0].size, 4u);
    EXPECT_EQ(r.port->answers[0].data, &r.port->answerTick);
    EXPECT_STREQ(r.port->answers[2].name, "LM_MemorySizeInKByte");
    EXPECT_EQ(*static_cast<const DWORD *>(r.port->answers[2].data), r.kb);
    EXPECT_STREQ(static_cast<const char *>(r.port->answers[1].data), r.name);
    EXPECT_STREQ(r.port->answers[8].name, "LM_InputTray");
    EXPECT_EQ(r.port->answers[8].size, 164u);
    EXPECT_EQ(static_cast<const LmTrayTable *>(r.port->answers[8].data)->count, 1u);
  }
  EXPECT_GE(two->answerTick - ctx->answerTick, 1234u) << "each port's own stamp";
  lm->pfnClosePort(other);
}

}  // namespace
