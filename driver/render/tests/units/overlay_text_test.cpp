// The device-font records of overlay strings: byte-exact blocks for one
// font and size, a first string of size 0, the font matrix of 10 pt at
// 600 dpi, double-byte text under code page 932, refused fonts and
// widths, the form name record and the model data file read in pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel32.h"
#include "overlay_text.h"
#include "pl/root.h"

namespace {

using namespace pdrv;
using Bytes = std::vector<BYTE>;

// The copy takes size() + 1 units, so the terminating zero goes along, and the text with that zero
// must fit s.text because nothing clamps it here. The other fields start as zero.
OverlayString Line(SHORT x, SHORT y, WORD size, SHORT kind, const std::u16string &text) {
  OverlayString s{};
  s.x = x, s.y = y, s.size = size, s.fontKind = kind;
  std::memcpy(s.text, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return s;
}

/* Fonts 0x40 and 0x81; every width 500, except code 0x7E (none). */
OverlayFontSource Fonts() {
  // The lookups are captureless lambdas, so they convert to plain function pointers and need no
  // context, hence the null first member. A nonzero `which` picks 0x81. A width of -1 means the
  // font lacks the code, and a code above 0xFF is a double-byte one and gets 1000.
  return OverlayFontSource{nullptr,
                           [](void *, int which, WORD *id) -> BOOL {
                             *id = which ? 0x81 : 0x40;
                             return TRUE;
                           },
                           [](void *, WORD, WORD code) -> INT32 { return code == 0x7E ? -1 : code > 0xFF ? 1000 : 500; }};
}

// High byte first, so 13 becomes 00 00 00 0D. The shift count must be signed, since the loop ends
// when it drops to -8.
void Be32(Bytes &b, DWORD v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(BYTE(v >> s));
}
// Writes the bit pattern of the float, not its integer value: 1.0f gives 3F 80 00 00.
void F32(Bytes &b, FLOAT f) {
  DWORD v;
  std::memcpy(&v, &f, 4);
  Be32(b, v);
}
void Be16(Bytes &b, WORD v) { b.push_back(BYTE(v >> 8)), b.push_back(BYTE(v)); }
void Op(Bytes &b, const char *op) { b.push_back(BYTE(op[0])), b.push_back(BYTE(op[1])); }

// The fixed start of a block: 2 + 3 + 7 + 7 = 19 bytes, which must equal kOverlayHeaderBytes.
Bytes Header() {
  Bytes b;
  Op(b, "AR");
  Op(b, "AK"), b.push_back(2);
  Op(b, "AL"), b.push_back(1), Be32(b, 13);
  Op(b, "AM"), b.push_back(2), b.push_back(4), b.push_back(0), b.push_back(0), b.push_back(0);
  return b;
}

FLOAT Div(FLOAT a, FLOAT b) { return a / b; }

// One string record of 15 + 5n bytes for n characters. It suits single-byte text only, as the same
// length serves as the advance count and the byte count, and every advance assumes width 500.
void Dd(Bytes &b, SHORT x, SHORT y, WORD size, const std::string &text) {
  Op(b, "Dd");
  // Positions are in 0.1 mm and 254 of them make an inch, so at 600 dpi x = 254 lands on pixel
  // 600.
  F32(b, Div(FLOAT(x) * 600.0f, 254.0f));
  F32(b, Div(FLOAT(y) * 600.0f, 254.0f));
  b.push_back(2);
  Be16(b, WORD(text.size()));
  // At size 100 this runs 50000, 50, 30000, 416.67, 41.67 pixels. The steps stay separate because
  // the result is compared bit for bit, and another order of operations may round differently.
  FLOAT a = 500.0f * FLOAT(size);
  a = a / 1000.0f, a = a * 600.0f, a = a / 72.0f, a = a / 10.0f;
  for (size_t i = 0; i < text.size(); ++i) F32(b, a);
  Be16(b, WORD(text.size()));
  b.insert(b.end(), text.begin(), text.end());
}

TEST(OverlayText, OneFontAndSizeGiveOneDaAndOneDb) {
  const OverlayString lines[2] = {Line(100, 200, 100, 0, u"AB"), Line(100, 300, 100, 0, u"C")};
  const OverlayFontSource fonts = Fonts();
  // The 0xEE fill makes a byte the builder skips inside the block show up in the comparison.
  Bytes out(512, 0xEE);
  const INT32 n = ovl_BuildTextRuns(lines, 2, &fonts, 600, 600, out.data(), out.size());
  Bytes want = Header();
  EXPECT_EQ(want.size(), size_t(kOverlayHeaderBytes));
  // 0x42 is font 0x40 with bit 1 set.
  Op(want, "DA"), Be16(want, 0x42);
  Op(want, "Db");
  for (FLOAT v : {Div(600.0f * 100.0f, 720.0f), 0.0f, 0.0f, -Div(600.0f * 100.0f, 720.0f), 0.0f, 0.0f}) F32(want, v);
  Dd(want, 100, 200, 100, "AB");
  Dd(want, 100, 300, 100, "C");
  // Must hold before the resize below, where a result of -1 would turn into a huge size.
  ASSERT_EQ(n, INT32(want.size()));
  out.resize(size_t(n));
  EXPECT_EQ(out, want);
  EXPECT_GE(ovl_MeasureTextRuns(lines, 2), n) << "the measure bounds the block";
  // Header 19, DA 4, Db 26, then 25 bytes for "AB" and 20 for "C": 94 in all.
  EXPECT_EQ(ovl_MeasureTextRuns(lines, 2), 19 + 4 + 26 + (15 + 10) + (15 + 5));
}

TEST(OverlayText, SizesKindsAndRefusals) {
  const OverlayFontSource fonts = Fonts();
  Bytes out(512);
  /* A first string of size 0 gets no Db; a new kind a new DA, a new size a new Db. */
  const OverlayString lines[3] = {Line(0, 0, 0, 0, u"A"), Line(0, 0, 0, 2, u"A"), Line(0, 0, 80, 2, u"A")};
  const INT32 n = ovl_BuildTextRuns(lines, 3, &fonts, 600, 600, out.data(), out.size());
  ASSERT_GT(n, 0);
  const std::string s(out.begin(), out.begin() + n);
  auto count = [&](const char *op) {
    int c = 0;
    // Searches the raw bytes, so an operator's letters inside a number or a text would count too.
    for (size_t at = s.find(op); at != std::string::npos; at = s.find(op, at + 1)) ++c;
    return c;
  };
  EXPECT_EQ(count("DA"), 2);
  EXPECT_EQ(count("Db"), 1);
  // The explicit length 4 keeps the zero byte, at which a plain literal would end. 0x83 is 0x81
  // with bit 1 set.
  EXPECT_NE(s.find(std::string("DA\x00\x83", 4)), std::string::npos) << "kind 2: the second font, bit 1 set";
  EXPECT_EQ(ovl_MeasureTextRuns(lines, 3), 19 + 4 + (15 + 5) + 4 + (15 + 5) + 26 + (15 + 5));

  FLOAT m[6];
  ovl_SetFontMatrix(600, 600, 100, m);
  EXPECT_FLOAT_EQ(m[0], 83.333336f);
  EXPECT_FLOAT_EQ(m[3], -83.333336f);

  const OverlayString bad = Line(0, 0, 100, 0, u"A~");
  EXPECT_EQ(ovl_BuildTextRuns(&bad, 1, &fonts, 600, 600, out.data(), out.size()), -1) << "a width not found";
  // Keeps the working width lookup, so only the font lookup can cause the refusal.
  const OverlayFontSource none{nullptr, [](void *, int, WORD *) -> BOOL { return FALSE; }, fonts.width};
  EXPECT_EQ(ovl_BuildTextRuns(lines, 1, &none, 600, 600, out.data(), out.size()), -1) << "no font";
  // One byte less than the same strings needed above.
  EXPECT_EQ(ovl_BuildTextRuns(lines, 3, &fonts, 600, 600, out.data(), size_t(n - 1)), -1) << "short room";
  EXPECT_EQ(ovl_MeasureTextRuns(nullptr, 1), -1);
}

TEST(OverlayText, DoubleByteTextUnder932) {
  ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", "932"));
  const OverlayString line = Line(0, 0, 100, 0, u"aあ");
  OverlayTextRun run{};
  const OverlayFontSource fonts = Fonts();
  ASSERT_TRUE(ovl_PrepareTextRun(&fonts, 600, 600, &line, &run));
  EXPECT_EQ(run.count, 2) << "one character";
  EXPECT_EQ(run.bytes, 3) << "two bytes";
  EXPECT_EQ(std::string(run.text, 3), "a\x82\xa0");
  // 0x82A0 is above 0xFF and gets width 1000 against 500 for "a", about 83.33 pixels against
  // 41.67.
  EXPECT_FLOAT_EQ(run.advances[1], 2 * run.advances[0]) << "the code 0x82A0 takes its own width";
}

TEST(OverlayText, FormNameRecord) {
  WCHAR name[256];
  // Only the last extension goes, so the inner dot stays. A path ending in a backslash leaves no
  // name and is refused.
  ASSERT_TRUE(ovl_FormNameOf(u"C:\\forms\\Letter.head.frm", name, 256));
  EXPECT_EQ(std::u16string(name), u"Letter.head");
  EXPECT_FALSE(ovl_FormNameOf(u"C:\\forms\\", name, 256));
  // Operator 2, length 2, name 5, six floats 24 and a closing zero byte: 34.
  EXPECT_EQ(ovl_MeasureFormName(u"Form1"), 34);
  EXPECT_EQ(ovl_MeasureFormName(u""), 0);
  Bytes out(64);
  ASSERT_EQ(ovl_BuildFormName(u"Form1", out.data(), out.size()), 34);
  Bytes want;
  Op(want, "Eg"), Be16(want, 5);
  for (char c : std::string("Form1")) want.push_back(BYTE(c));
  for (FLOAT v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) F32(want, v);
  want.push_back(0);
  out.resize(34);
  EXPECT_EQ(out, want);
  EXPECT_EQ(ovl_BuildFormName(u"Form1", out.data(), 33), -1);
}

TEST(OverlayText, ModelDataInPieces) {
  CreateDirectoryW(u"C:\\drv", nullptr);
  HANDLE w = CreateFileW(u"C:\\drv\\model.dat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  std::vector<BYTE> data(1300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = BYTE(i * 3);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(w, data.data(), DWORD(data.size()), &done, nullptr));
  CloseHandle(w);
  for (const WCHAR *bad : {u"..\\drv\\model.dat", u"C:\\drv\\model.dat", u"\\\\host\\model.dat", u""})
    EXPECT_EQ(ovl_OpenModelDataIn(u"C:\\drv\\", bad), INVALID_HANDLE_VALUE) << "not a plain name";
  HANDLE h = ovl_OpenModelDataIn(u"C:\\drv\\", u"model.dat");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // This second open would itself share reading, so it fails because h is still open. It has to
  // come before the reads, which end by closing h.
  EXPECT_EQ(CreateFileW(u"C:\\drv\\model.dat", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE) << "opened without sharing";
  std::vector<BYTE> got(2000);
  EXPECT_EQ(ovl_ReadModelData(h, 1000, got.data()), 1000);
  // Asks for 1000 with 300 left. The short read closes the file, so h must not be used or closed
  // after it.
  EXPECT_EQ(ovl_ReadModelData(h, 1000, got.data() + 1000), 300) << "the rest, then the file is closed";
  got.resize(1300);
  EXPECT_EQ(got, data);
  EXPECT_EQ(ovl_ReadModelData(INVALID_HANDLE_VALUE, 10, got.data()), -1);
}

}  // namespace
