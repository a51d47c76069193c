// Tests of the item core: every read and write rule and result code over
// a table of representative items of each type, on patterned fixture
// blocks whose whole contents are compared byte for byte after each write.
#include <gtest/gtest.h>

#include <functional>
#include <string.h>
#include <vector>

#include "pl/le.h"
#include "settings_items.h"

namespace {

using namespace pdrv;

// A SettingsBlock and a PrinterDataBlock filled with a pattern, so any
// stray write shows.
struct Blocks {
  std::vector<BYTE> dm = std::vector<BYTE>(kSettingsBlockSize);
  std::vector<BYTE> pd = std::vector<BYTE>(kPrinterDataBlockSize);
  // Both strides are odd, so neighbouring bytes differ and the pattern repeats only after 256
  // bytes; byte 300 of `dm` starts as 300 * 7 + 3 = 2103, which is 0x37 as a byte. Each new object
  // gets the same pattern, so two default-built Blocks are equal, and a copy owns its bytes. The
  // write tests need both facts to build the expected contents.
  Blocks() {
    for (size_t i = 0; i < dm.size(); ++i) dm[i] = BYTE(i * 7 + 3);
    for (size_t i = 0; i < pd.size(); ++i) pd[i] = BYTE(i * 13 + 5);
  }
  DEVMODEW *devmode() { return reinterpret_cast<DEVMODEW *>(dm.data()); }
  BYTE *printerData() { return pd.data(); }
};

// Index of the first byte where two blocks differ, -1 when equal.
long FirstDifference(const std::vector<BYTE> &a, const std::vector<BYTE> &b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return long(i);
  return -1;
}

struct ReadResult {
  UINT rc;
  WORD type;
  INT32 size;
  BYTE value[8];
  WORD location;
};
ReadResult Read(Blocks &b, DDMID id, bool withPd = true) {
  ReadResult r{};
  // Zero is a legitimate result byte, so the buffer is filled with 0xAA and the location with
  // 0xEEEE before the call. A 2-byte item must leave bytes 2 to 7 at 0xAA. Result 1 leaves 0xEEEE
  // in place, while result 16 for an unlisted item sets the location to 0.
  memset(r.value, 0xAA, sizeof r.value);
  r.location = 0xEEEE;
  r.rc = dma_GetValue(id, b.devmode(), withPd ? b.printerData() : nullptr, &r.type, &r.size, r.value, &r.location);
  return r;
}

TEST(ItemRead, RulesByType) {
  struct Case {
    const char *what;
    DDMID id;
    std::function<void(Blocks &)> setup;
    UINT rc;
    WORD type;
    INT32 size;
    std::vector<BYTE> value;  // bytes of the value buffer written (the rest stays 0xAA)
    WORD location;
  };
  // Item 14 joins two signed 16-bit fields as quality * 65536 + vertical resolution: 300 and 600
  // give 0x012C0258, stored low byte first. With -3 and -1 the sum is -196609, or 0xFFFCFFFF, so
  // the upper half shows 0xFFFC and not 0xFFFD. Byte 1 of the word 0x44332211 stays in its
  // position and reads as 0x2200. Differing escapement and orientation give 16 for item 311, yet
  // item 364 returns the first word of its pair.
  const Case cases[] = {
      {"byte shown as uint16", 264, [](Blocks &b) { b.dm[300] = 0xFE; }, 0, 3, 2, {0xFE, 0x00}, 0},
      {"uint16", 271, [](Blocks &b) { pl_put16(&b.dm[318], 1025); }, 0, 3, 2, {0x01, 0x04}, 0},
      {"int16 at the DEVMODE", 12, [](Blocks &b) { pl_put16(&b.dm[86], 0xFFFB); }, 0, 2, 2, {0xFB, 0xFF}, 0},
      {"uint32", 273, [](Blocks &b) { pl_put32(&b.dm[324], 0x80000001); }, 0, 5, 4, {1, 0, 0, 0x80}, 0},
      {"int32 in the extension", 1825, [](Blocks &b) { pl_put32(&b.dm[1576 + 2052], 0xFFFFFFFE); }, 0, 4, 4, {0xFE, 0xFF, 0xFF, 0xFF}, 1},
      {"lf32", 307, [](Blocks &b) { pl_put32(&b.dm[604], 700); }, 0, 10, 4, {0xBC, 0x02, 0, 0}, 0},
      {"plain byte", 308, [](Blocks &b) { b.dm[608] = 1; }, 0, 8, 1, {1}, 0},
      {"byte in the PrinterDataBlock", 5205, [](Blocks &b) { b.pd[5397] = 1; }, 0, 8, 1, {1}, 2},
      {"whole 32-bit flag value", 5168, [](Blocks &b) { pl_put32(&b.pd[3980], 0x12345678); }, 0, 1, 4, {0x78, 0x56, 0x34, 0x12}, 2},
      {"flag bit set", 1295, [](Blocks &b) { pl_put32(&b.dm[288], 0x4000); }, 0, 1, 4, {1, 0, 0, 0}, 0},
      {"flag bit clear", 1295, [](Blocks &b) { pl_put32(&b.dm[288], ~0x4000u); }, 0, 1, 4, {0, 0, 0, 0}, 0},
      {"printer flag bit", 4141, [](Blocks &b) { pl_put32(&b.pd[4444], 0x1000); }, 0, 1, 4, {1, 0, 0, 0}, 2},
      // a flag shown as a byte still receives a 32-bit 0 or 1
      {"flag shown as a byte", 1300, [](Blocks &b) { pl_put32(&b.dm[288], 1u << 19); }, 0, 8, 1, {1, 0, 0, 0}, 0},
      {"inverted flag, bit clear", 1284, [](Blocks &b) { pl_put32(&b.dm[288], 0); }, 0, 5, 4, {1, 0, 0, 0}, 0},
      {"inverted flag, bit set", 1284, [](Blocks &b) { pl_put32(&b.dm[288], 8); }, 0, 5, 4, {0, 0, 0, 0}, 0},
      {"composite resolution", 14,
       [](Blocks &b) { pl_put16(&b.dm[90], 300); pl_put16(&b.dm[96], 600); }, 0, 5, 4, {0x58, 0x02, 0x2C, 0x01}, 0},
      {"composite with negative quality", 14,
       [](Blocks &b) { pl_put16(&b.dm[90], 0xFFFD); pl_put16(&b.dm[96], 0xFFFF); }, 0, 5, 4, {0xFF, 0xFF, 0xFC, 0xFF}, 0},
      {"word byte 0", 392, [](Blocks &b) { pl_put32(&b.dm[356], 0x44332211); }, 0, 5, 4, {0x11, 0, 0, 0}, 0},
      {"word byte 1 in place", 393, [](Blocks &b) { pl_put32(&b.dm[356], 0x44332211); }, 0, 5, 4, {0, 0x22, 0, 0}, 0},
      {"word byte 2 in place", 403, [](Blocks &b) { pl_put32(&b.dm[368], 0x44332211); }, 0, 5, 4, {0, 0, 0x33, 0}, 0},
      {"escapement and orientation equal", 311,
       [](Blocks &b) { pl_put32(&b.dm[596], 900); pl_put32(&b.dm[600], 900); }, 0, 10, 4, {0x84, 0x03, 0, 0}, 0},
      {"escapement and orientation differ", 311,
       [](Blocks &b) { pl_put32(&b.dm[596], 900); pl_put32(&b.dm[600], 0); }, 16, 0, 0, {}, 0},
      {"second font pair differing reads its first word", 364,
       [](Blocks &b) { pl_put32(&b.dm[824], 450); pl_put32(&b.dm[828], 0); }, 0, 10, 4, {0xC2, 0x01, 0, 0}, 0},
      {"not listed", 289, [](Blocks &) {}, 16, 0, 0, {}, 0},
      {"no range", 26, [](Blocks &) {}, 1, 0, 0, {}, 0xEEEE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Blocks b;
    c.setup(b);
    const std::vector<BYTE> dm0 = b.dm, pd0 = b.pd;
    const ReadResult r = Read(b, c.id);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(FirstDifference(dm0, b.dm), -1) << "a read changed the DEVMODE";
    EXPECT_EQ(FirstDifference(pd0, b.pd), -1) << "a read changed the PrinterDataBlock";
    EXPECT_EQ(r.location, c.location);
    if (c.rc) continue;
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.size, c.size);
    for (size_t i = 0; i < sizeof r.value; ++i)
      EXPECT_EQ(r.value[i], i < c.value.size() ? c.value[i] : 0xAA) << "value byte " << i;
  }
}

// For a text or font the read puts an offset in the value, neither an address nor the characters.
// The offset counts from the start of the item's own area: item 1830 gives 2328, while its bytes
// lie at 1576 + 2328 in the settings block. The size is in bytes and includes the terminator, so
// five letters give 6 * 2 = 12.
TEST(ItemRead, TextsAndFontsGiveTheirOffset) {
  struct Case { DDMID id; size_t offset; std::vector<WORD> units; INT32 size; WORD type; };
  // Item 329 has 49 bytes of room from offset 693. Its 24 units fill 48 bytes without a
  // terminator, so the size reported is the room, 49; with one character and a terminator it is 4.
  // The font case plants nothing, as its size is the fixed 92 bytes of a LOGFONTW.
  const Case cases[] = {
      {259, 224, {'M', 'o', 'd', 'e', 'l', 0}, 12, 6},
      {1, 0, {0}, 2, 6},
      {1830, 2328, {'C', ':', 0}, 6, 6},
      // no terminator inside the field: the size is the field's room
      {5207, 5400, std::vector<WORD>(13, 0x4141), 26, 6},
      {329, 693, std::vector<WORD>(24, 0x4242), 49, 6},  // odd offset, odd room
      {329, 693, {'a', 0}, 4, 6},
      {304, 588, {}, 92, 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    Blocks b;
    WORD loc = 0;
    const BYTE *addr = nullptr;
    ASSERT_EQ(ddm_FindItem(c.id, nullptr, nullptr, nullptr, nullptr, b.devmode(), b.printerData(), &addr, nullptr, &loc), 0u);
    BYTE *p = const_cast<BYTE *>(addr);
    for (size_t i = 0; i < c.units.size(); ++i) pl_put16(p + 2 * i, c.units[i]);
    const ReadResult r = Read(b, c.id);
    ASSERT_EQ(r.rc, 0u);
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.size, c.size);
    // The value is taken as a ULONG_PTR: 8 bytes in a 64-bit build, which fills the buffer, and 4
    // in a 32-bit one, where the loop below checks the remaining 4.
    ULONG_PTR off = 0;
    memcpy(&off, r.value, sizeof off);
    EXPECT_EQ(off, c.offset);
    for (size_t i = sizeof off; i < sizeof r.value; ++i) EXPECT_EQ(r.value[i], 0xAA) << "beyond a pointer-sized value";
  }
}

TEST(ItemRead, NullOutputsAndMissingBlocks) {
  Blocks b;
  WORD t = 0, loc = 0;
  INT32 s = 0;
  BYTE v[8];
  EXPECT_EQ(dma_GetValue(271, b.devmode(), b.printerData(), nullptr, &s, v, &loc), 16u);
  EXPECT_EQ(dma_GetValue(271, b.devmode(), b.printerData(), &t, nullptr, v, &loc), 16u);
  EXPECT_EQ(dma_GetValue(271, b.devmode(), b.printerData(), &t, &s, nullptr, &loc), 16u);
  EXPECT_EQ(dma_GetValue(271, b.devmode(), b.printerData(), &t, &s, v, nullptr), 0u);
  // An item fails with 16 when its own block is missing, and the location is reported all the
  // same. Item 5205 lies in the PrinterDataBlock, so the null DEVMODE in the last call does not
  // matter to it.
  EXPECT_EQ(dma_GetValue(5205, b.devmode(), nullptr, &t, &s, v, &loc), 16u);
  EXPECT_EQ(loc, kLocPrinterData);
  EXPECT_EQ(dma_GetValue(1793, nullptr, b.printerData(), &t, &s, v, &loc), 16u);
  EXPECT_EQ(dma_GetValue(271, nullptr, b.printerData(), &t, &s, v, &loc), 16u);
  EXPECT_EQ(dma_GetValue(5205, nullptr, b.printerData(), &t, &s, v, &loc), 0u);
}

// One write: the arguments, the expected code and the expected change of
// the blocks (applied to copies of the blocks before the write).
struct WriteCase {
  const char *what;
  DDMID id;
  WORD type;
  INT32 size;
  std::vector<BYTE> value;  // the number's bytes (ignored for texts and fonts)
  UINT rc;
  std::function<void(Blocks &)> expect;  // null: blocks unchanged
  std::function<void(Blocks &)> setup = nullptr;
};

// Each case starts from fresh blocks, so the order of the cases does not matter. `setup` runs
// before the expected copy is made and so reaches both, while `expect` changes the copy alone.
// Both blocks are then compared in full, so a refused write has to leave no trace in either.
void RunWrites(const std::vector<WriteCase> &cases, const void *(*pointerValue)(const WriteCase &) = nullptr) {
  for (const WriteCase &c : cases) {
    SCOPED_TRACE(c.what);
    Blocks b;
    if (c.setup) c.setup(b);
    Blocks want = b;
    if (c.expect) c.expect(want);
    const void *value = pointerValue ? pointerValue(c) : c.value.data();
    EXPECT_EQ(dma_SetValue(c.id, b.devmode(), b.printerData(), c.type, c.size, value), c.rc);
    EXPECT_EQ(FirstDifference(want.dm, b.dm), -1) << "DEVMODE bytes";
    EXPECT_EQ(FirstDifference(want.pd, b.pd), -1) << "PrinterDataBlock bytes";
  }
}

// Sets (on) or clears the bit `mask` of the 32-bit word at `p`.
void Bit(BYTE *p, DWORD mask, bool on) { pl_put32(p, on ? (pl_get32(p) | mask) : (pl_get32(p) & ~mask)); }

TEST(ItemWrite, NumbersFlagsAndSpecialItems) {
  // Item 264 is stored as a byte but shown as uint16, so it takes type 8 or 3, and 0x1234 is cut
  // to 0x34. A wrong type gives 2, a wrong size for an accepted type 8. Items 1281 and 1295 ignore
  // the size and test one byte, so {0, 1, 0, 0} clears the bit. For item 393 the value 0xCDAB1234
  // supplies just bits 8 to 15, 0x12, which turns 0x44332211 into 0x44331211. Where a flag case
  // has a setup, it puts the bit in the opposite state, so the write must change it.
  const std::vector<WriteCase> cases = {
      {"byte item as byte", 264, 8, 1, {0x7F}, 0, [](Blocks &b) { b.dm[300] = 0x7F; }},
      {"byte item as uint16 keeps the low byte", 264, 3, 2, {0x34, 0x12}, 0, [](Blocks &b) { b.dm[300] = 0x34; }},
      {"byte item as uint32: type mismatch", 264, 5, 4, {1, 0, 0, 0}, 2, nullptr},
      {"byte item as uint16 of size 4: size mismatch", 264, 3, 4, {1, 0, 0, 0}, 8, nullptr},
      {"type 0 against a shown type", 264, 0, 2, {1, 0}, 2, nullptr},
      {"type 0 against no shown type", 271, 0, 2, {1, 0}, 16, nullptr},
      {"uint16", 271, 3, 2, {0x01, 0x04}, 0, [](Blocks &b) { pl_put16(&b.dm[318], 1025); }},
      {"int16 as uint16: mismatch", 12, 3, 2, {2, 0}, 2, nullptr},
      {"int16", 12, 2, 2, {2, 0}, 0, [](Blocks &b) { pl_put16(&b.dm[86], 2); }},
      {"int32 in the extension", 1825, 4, 4, {1, 2, 3, 4}, 0, [](Blocks &b) { pl_put32(&b.dm[1576 + 2052], 0x04030201); }},
      {"uint32 size 2", 273, 5, 2, {1, 0}, 8, nullptr},
      {"printer byte", 5206, 8, 1, {1}, 0, [](Blocks &b) { b.pd[5398] = 1; }},
      {"whole 32-bit flag", 5168, 1, 4, {7, 0, 0, 0}, 0, [](Blocks &b) { pl_put32(&b.pd[3980], 7); }},
      {"whole 32-bit flag of size 1", 5168, 1, 1, {7}, 8, nullptr},
      {"flag bit, any size", 1281, 1, 1, {1}, 0, [](Blocks &b) { Bit(&b.dm[288], 1, true); },
       [](Blocks &b) { Bit(&b.dm[288], 1, false); }},
      {"flag bit, size 99, value 0", 1295, 1, 99, {0}, 0, [](Blocks &b) { Bit(&b.dm[288], 0x4000, false); },
       [](Blocks &b) { Bit(&b.dm[288], 0x4000, true); }},
      {"flag bit tests its lowest byte only", 1295, 1, 4, {0, 1, 0, 0}, 0, [](Blocks &b) { Bit(&b.dm[288], 0x4000, false); }},
      {"flag shown as byte", 1300, 8, 1, {2}, 0, [](Blocks &b) { Bit(&b.dm[288], 1u << 19, true); },
       [](Blocks &b) { Bit(&b.dm[288], 1u << 19, false); }},
      {"flag shown as byte written as flag of size 1", 1300, 1, 1, {1}, 8, nullptr},
      {"flag shown as uint16 tests its low byte", 1322, 3, 2, {0x00, 0x01}, 0,
       [](Blocks &b) { Bit(&b.dm[292], 1u << 9, false); }, [](Blocks &b) { Bit(&b.dm[292], 1u << 9, true); }},
      {"inverted flag written 1 clears its bit", 1284, 5, 4, {1, 0, 0, 0}, 0, [](Blocks &b) { Bit(&b.dm[288], 8, false); },
       [](Blocks &b) { Bit(&b.dm[288], 8, true); }},
      {"inverted flag written 0 sets its bit", 1284, 1, 4, {0, 0, 0, 0}, 0, [](Blocks &b) { Bit(&b.dm[288], 8, true); },
       [](Blocks &b) { Bit(&b.dm[288], 8, false); }},
      {"printer flag bit", 4141, 1, 4, {1, 0, 0, 0}, 0, [](Blocks &b) { Bit(&b.pd[4444], 0x1000, true); },
       [](Blocks &b) { Bit(&b.pd[4444], 0x1000, false); }},
      {"composite resolution", 14, 5, 4, {0x58, 0x02, 0x2C, 0x01}, 0,
       [](Blocks &b) { pl_put16(&b.dm[90], 300); pl_put16(&b.dm[96], 600); }},
      {"word byte 1 replaces bits 8-15 only", 393, 5, 4, {0x34, 0x12, 0xAB, 0xCD}, 0,
       [](Blocks &b) { pl_put32(&b.dm[356], 0x44331211); }, [](Blocks &b) { pl_put32(&b.dm[356], 0x44332211); }},
      {"word byte 2 replaces bits 16-23 only", 400, 5, 4, {0x34, 0x12, 0xAB, 0xCD}, 0,
       [](Blocks &b) { pl_put32(&b.dm[364], 0x44AB2211); }, [](Blocks &b) { pl_put32(&b.dm[364], 0x44332211); }},
      {"escapement and orientation together", 311, 10, 4, {0x84, 0x03, 0, 0}, 0,
       [](Blocks &b) { pl_put32(&b.dm[596], 900); pl_put32(&b.dm[600], 900); }},
      {"second pair together", 364, 10, 4, {0x2C, 0x01, 0, 0}, 0,
       [](Blocks &b) { pl_put32(&b.dm[824], 300); pl_put32(&b.dm[828], 300); }},
      {"PrinterDataBlock item without the block", 5205, 8, 1, {1}, 16, nullptr},
      {"no range", 26, 3, 2, {1, 0}, 1, nullptr},
      {"not listed", 289, 3, 2, {1, 0}, 16, nullptr},
  };
  // the one case without a PrinterDataBlock runs on its own below
  std::vector<WriteCase> withPd;
  // RunWrites passes a PrinterDataBlock in each call, so this case would not meet a missing block
  // there. The loop drops it by its id, which means that another case added for item 5205 would be
  // dropped too.
  for (const WriteCase &c : cases)
    if (c.id != 5205) withPd.push_back(c);
  RunWrites(withPd);

  Blocks b;
  const Blocks before = b;
  const BYTE one = 1;
  EXPECT_EQ(dma_SetValue(5205, b.devmode(), nullptr, 8, 1, &one), 16u);
  EXPECT_EQ(dma_SetValue(271, nullptr, b.printerData(), 3, 2, &one), 16u);
  EXPECT_EQ(dma_SetValue(271, b.devmode(), b.printerData(), 3, 2, nullptr), 16u);
  EXPECT_EQ(FirstDifference(before.dm, b.dm), -1);
  EXPECT_EQ(FirstDifference(before.pd, b.pd), -1);
}

TEST(ItemWrite, WrittenValuesReadBack) {
  // the special items read back as written, and their words show the bits
  Blocks b;
  const DWORD res = 300u * 65536 + 600;
  ASSERT_EQ(dma_SetValue(14, b.devmode(), b.printerData(), 5, 4, &res), 0u);
  ReadResult r = Read(b, 14);
  EXPECT_EQ(pl_get32(r.value), res);
  const DWORD one = 1;
  ASSERT_EQ(dma_SetValue(1284, b.devmode(), b.printerData(), 5, 4, &one), 0u);
  EXPECT_EQ(pl_get32(Read(b, 1284).value), 1u);
  // Item 1284 is the inverse of the bit with mask 8, so writing 1 to it leaves that bit clear in
  // the word that item 260 reads.
  EXPECT_EQ(pl_get32(Read(b, 260).value) & 8, 0u);
  const DWORD v = 0x00AB0000;
  ASSERT_EQ(dma_SetValue(394, b.devmode(), b.printerData(), 5, 4, &v), 0u);
  EXPECT_EQ(pl_get32(Read(b, 394).value), v);
}

// Text and LOGFONT writes: the value is a pointer to the text or font.
struct TextWrite {
  const char *what;
  DDMID id;
  // The byte count the caller states for the text, terminator included. It may be larger than the
  // text needs, but not larger than the item's room.
  INT32 size;
  std::vector<WORD> units;  // the text with its terminator (empty: null pointer)
  UINT rc;
  size_t offset;            // where the bytes go (location base included)
  size_t copied;            // bytes expected to change
  bool inPd;
};

TEST(ItemWrite, Texts) {
  auto text = [](size_t n) {
    std::vector<WORD> t(n, 'x');
    t.push_back(0);
    return t;
  };
  // Two limits apply and both give 4: the stated size may not exceed the item's room, and the text
  // with its terminator must fit the stated size. Five characters need 12 bytes, so a size of 10
  // fails, and 66 fails against a room of 64 even for that short text. An odd room is used in
  // whole units: of 49 bytes 48 count, which is 23 characters and the terminator.
  const TextWrite cases[] = {
      {"32 characters do not fit 64 bytes", 1, 64, text(32), 4, 0, 0, false},
      {"31 characters fit exactly", 1, 64, text(31), 0, 0, 64, false},
      {"5 characters copy 12 bytes", 1, 64, text(5), 0, 0, 12, false},
      {"size above the room", 1, 66, text(5), 4, 0, 0, false},
      {"text longer than the size given", 1, 10, text(5), 4, 0, 0, false},
      {"size negative", 1, -1, text(0), 4, 0, 0, false},
      {"empty text", 19, 2, text(0), 0, 102, 2, false},
      {"null text", 1, 64, {}, 16, 0, 0, false},
      {"odd room of 49: 24 characters do not fit", 329, 49, text(24), 4, 693, 0, false},
      {"odd room of 49: 23 characters at an odd offset", 329, 49, text(23), 0, 693, 48, false},
      {"extension text", 1830, 258, text(3), 0, 1576 + 2328, 8, false},
      {"printer text of 26 bytes", 5207, 26, text(12), 0, 5400, 26, true},
      {"printer text of 13 characters", 5207, 28, text(13), 4, 5400, 0, true},
  };
  for (const TextWrite &c : cases) {
    SCOPED_TRACE(c.what);
    Blocks b;
    Blocks want = b;
    // the caller's text sits one byte off alignment to show it needs none
    std::vector<BYTE> buf(1 + 2 * c.units.size());
    for (size_t i = 0; i < c.units.size(); ++i) pl_put16(&buf[1 + 2 * i], c.units[i]);
    const WCHAR *p = c.units.empty() ? nullptr : reinterpret_cast<const WCHAR *>(&buf[1]);
    // Only the text's own bytes go into the expected block. For five characters that is 12, and
    // the rest of the 64-byte field must keep the pattern, so a write that padded or cleared the
    // field would show.
    if (c.rc == 0) memcpy((c.inPd ? want.pd.data() : want.dm.data()) + c.offset, &buf[1], c.copied);
    // The value argument is the address of the pointer, not the text itself. In the null case it
    // is a valid address that holds a null pointer, and that gives 16.
    EXPECT_EQ(dma_SetValue(c.id, b.devmode(), b.printerData(), 6, c.size, &p), c.rc);
    EXPECT_EQ(FirstDifference(want.dm, b.dm), -1);
    EXPECT_EQ(FirstDifference(want.pd, b.pd), -1);
    if (c.rc == 0) {
      const ReadResult r = Read(b, c.id);
      EXPECT_EQ(r.size, INT32(c.copied));
    }
  }
  // a text item written with a number type
  Blocks b;
  const DWORD n = 5;
  EXPECT_EQ(dma_SetValue(1, b.devmode(), b.printerData(), 5, 4, &n), 2u);
}

TEST(ItemWrite, LogFonts) {
  LOGFONTW font{};
  font.lfHeight = -12;
  font.lfWeight = 700;
  font.lfFaceName[0] = u'A';
  const LOGFONTW *fp = &font;
  const LOGFONTW *none = nullptr;
  struct Case { INT32 size; const LOGFONTW *const *value; UINT rc; };
  // A size below 92 is accepted and the whole 92-byte font is still copied, as the case of size 8
  // shows; 93 is above the room and gives 4. The last case passes the address of a null font
  // pointer.
  const Case cases[] = {{92, &fp, 0}, {8, &fp, 0}, {93, &fp, 4}, {92, &none, 16}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    Blocks b, want;
    if (c.rc == 0) memcpy(&want.dm[588], &font, sizeof font);
    EXPECT_EQ(dma_SetValue(304, b.devmode(), b.printerData(), 9, c.size, c.value), c.rc);
    EXPECT_EQ(FirstDifference(want.dm, b.dm), -1);
  }
  // the font's fields are items of their own
  Blocks b;
  ASSERT_EQ(dma_SetValue(357, b.devmode(), b.printerData(), 9, 92, &fp), 0u);
  EXPECT_EQ(INT32(pl_get32(Read(b, 359).value)), -12);
  EXPECT_EQ(pl_get32(Read(b, 360).value), 700u);
}

// The chained writes keep the layout codes in step with the order items.
TEST(ItemWrite, ChainedPageOrder) {
  // Makes a setup that fixes the two inputs of the layout code besides the written value. The
  // inner lambda captures by value because it outlives this call; references to the parameters
  // would dangle by the time RunWrites uses it.
  auto layout = [](WORD orientation, BYTE pages) {
    return [=](Blocks &b) {
      pl_put16(&b.dm[76], orientation);
      b.dm[379] = pages;  // item 295
    };
  };
  // Writing 320 stores its value at 680, then derives the code at 688 from that value, the
  // orientation and the pages: 3 gives 257 for portrait with 4 pages but 771 with 2, and 257 again
  // for landscape with 2. Item 341 does the same with 790 and 794, and item 267 fills 686, where 2
  // gives 4 and 5 gives 1. Without a mapping the result is 16 but the item itself stays written,
  // so 16 here does not mean that nothing changed. A type mismatch stops the write before either
  // step.
  const std::vector<WriteCase> cases = {
      {"267 with a mapping", 267, 3, 2, {2, 0}, 0, [](Blocks &b) { b.dm[308] = 2; b.dm[686] = 4; }},
      {"267 as byte", 267, 8, 1, {5}, 0, [](Blocks &b) { b.dm[308] = 5; b.dm[686] = 1; }},
      {"267 without mapping: stored, 16, 325 unchanged", 267, 3, 2, {9, 0}, 16, [](Blocks &b) { b.dm[308] = 9; }},
      {"320 portrait 4 pages", 320, 3, 2, {3, 0}, 0,
       [](Blocks &b) { b.dm[680] = 3; pl_put16(&b.dm[688], 257); }, layout(1, 4)},
      {"320 portrait 2 pages", 320, 3, 2, {3, 0}, 0,
       [](Blocks &b) { b.dm[680] = 3; pl_put16(&b.dm[688], 771); }, layout(1, 2)},
      {"320 landscape 2 pages", 320, 3, 2, {3, 0}, 0,
       [](Blocks &b) { b.dm[680] = 3; pl_put16(&b.dm[688], 257); }, layout(2, 2)},
      {"320 with 9 in any orientation", 320, 3, 2, {9, 0}, 0,
       [](Blocks &b) { b.dm[680] = 9; pl_put16(&b.dm[688], 1542); }, layout(7, 3)},
      {"320 with 3 and 6 pages: stored, 16, 326 unchanged", 320, 3, 2, {3, 0}, 16,
       [](Blocks &b) { b.dm[680] = 3; }, layout(1, 6)},
      {"341 portrait 16 pages", 341, 3, 2, {2, 0}, 0,
       [](Blocks &b) { b.dm[790] = 2; pl_put16(&b.dm[794], 257); }, layout(1, 16)},
      {"341 with a value no order has", 341, 3, 2, {6, 0}, 16, [](Blocks &b) { b.dm[790] = 6; }, layout(1, 4)},
      {"refused write chains nothing", 320, 5, 4, {3, 0, 0, 0}, 2, nullptr, layout(1, 4)},
  };
  RunWrites(cases);
}

TEST(ItemCompare, ByType) {
  struct Case { WORD type; std::vector<BYTE> a, b; int want; };
  // The result is the sign of the comparison, or 2 when the values cannot be compared, as for
  // types 9, 7 and 0. Signedness follows the type: 0xFFFFFFFF against 1 is -1 for type 1 and 1 for
  // type 5. Bytes beyond the type's width do not count, so type 8 finds {3, 1} and {3, 2} equal.
  const Case cases[] = {
      {1, {0xFF, 0xFF, 0xFF, 0xFF}, {1, 0, 0, 0}, -1},  // signed 32
      {4, {2, 0, 0, 0}, {1, 0, 0, 0}, 1},
      {10, {5, 0, 0, 0}, {5, 0, 0, 0}, 0},
      {5, {0xFF, 0xFF, 0xFF, 0xFF}, {1, 0, 0, 0}, 1},  // unsigned 32
      {2, {0xFF, 0xFF}, {1, 0}, -1},                    // signed 16
      {3, {0xFF, 0xFF}, {1, 0}, 1},                     // unsigned 16
      {3, {1, 0, 9, 9}, {1, 0, 7, 7}, 0},               // only the type's width
      {8, {0xFF, 0}, {1, 5}, 1},
      {8, {3, 1}, {3, 2}, 0},
      {9, {0}, {0}, 2},
      {7, {0}, {0}, 2},
      {0, {0}, {0}, 2},
  };
  for (const Case &c : cases) EXPECT_EQ(ddm_CompareValue(c.type, c.a.data(), c.b.data()), c.want) << c.type;
  const DWORD x = 1;
  EXPECT_EQ(ddm_CompareValue(5, &x, nullptr), 2);
  EXPECT_EQ(ddm_CompareValue(5, nullptr, &x), 2);

  const WCHAR *abc = u"abc", *abd = u"abd", *ab = u"ab", *none = nullptr;
  // Text operands are addresses of text pointers, as in dma_SetValue. Where one text begins with
  // the whole of the other, the longer one is greater: abc against ab gives 1.
  EXPECT_EQ(ddm_CompareValue(6, &abc, &abd), -1);
  EXPECT_EQ(ddm_CompareValue(6, &abd, &abc), 1);
  EXPECT_EQ(ddm_CompareValue(6, &abc, &ab), 1);
  const WCHAR *abc2 = u"abc";
  EXPECT_EQ(ddm_CompareValue(6, &abc, &abc2), 0);
  EXPECT_EQ(ddm_CompareValue(6, &abc, &none), 2);
  // bounded: unterminated fields equal over their room compare equal
  const WCHAR f1[3] = {u'x', u'y', u'z'}, f2[4] = {u'x', u'y', u'z', u'!'};
  // The limit counts characters, not bytes. With 3 the fourth character of `f2` plays no part, and
  // for xy against xz a limit of 1 hides the difference that a limit of 2 shows.
  EXPECT_EQ(ddm_CompareText(f1, f2, 3), 0);
  EXPECT_EQ(ddm_CompareText(u"xy", u"xz", 1), 0);
  EXPECT_EQ(ddm_CompareText(u"xy", u"xz", 2), -1);
  EXPECT_EQ(ddm_CompareText(nullptr, f1, 3), 2);
}

}  // namespace
