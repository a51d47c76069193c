// The display list: the recorder's bytes, and the player turning them
// back into the calls the direct page made.  Every recorder operation is
// run once straight to a journaling back end and once recorded into the
// page store and replayed (in chunks down to one byte, so every operand
// is split); both journals must be equal.  Hand-made pages cover the
// player-only opcodes, the end-of-data rules and the corrupt records.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "dl_player.h"
#include "fake_backend.h"
#include "recorder.h"

namespace {

using namespace pdrv;
using S = std::string;

/* Bytes from hexadecimal digits (blanks ignored). */
S H(const char *hex) {
  // The loop takes two digits at a time, so both digits of a byte must stand together: "0008 01"
  // gives 00 08 01. A blank moves it on by one character, and a single character left at the end
  // is dropped.
  S out;
  for (const char *p = hex; p[0] && p[1];) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out += char(std::stoi(S(p, 2), nullptr, 16));
    p += 2;
  }
  return out;
}

// Fixture with one channel and the back-end state behind it. state_ points at the sibling members
// table_, path_ and colour_, so they must live as long as channel_ is used. Tests either record
// into channel_.store or fill it by hand, play it, and read the calls from the journal.
class DisplayList : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = fakebe::Table();
    state_.functions = &table_;
    // The journal prints the handle as "p" and does not follow it, so it needs no more than a
    // non-null value.
    state_.handle = reinterpret_cast<KR_HANDLE>(this);
    state_.path = &path_;
    state_.colour = &colour_;
    path_.size = sizeof path_;
    path_.printer = reinterpret_cast<HANDLE>(0x1234);
    state_.page.size = sizeof state_.page;
    state_.page.width = 4960;
    state_.pageExtra.colourKind = 2;
    channel_.backEnd = &state_;
    // The journal is one object for the whole process. Without this reset, a failName left by an
    // earlier test could fail a call here.
    fakebe::J() = fakebe::Journal{};
  }
  // Returns the lines gathered since the last call and drops them, so that consecutive comparisons
  // see just their own calls. failName, failAt and the count of matching calls stay as they are.
  std::string Journal() {
    const std::string s = fakebe::J().Text();
    fakebe::J().lines.clear();
    return s;
  }
  /* Plays the store from its start in direct mode. */
  int Play(DWORD chunk = 1024) {
    channel_.mode = kChannelDirect;
    // The store keeps its bytes and reading goes back to the start, so one recording can be played
    // repeatedly with different chunk sizes. The buffer is exactly one chunk long.
    channel_.readPosition = 0;
    std::vector<BYTE> buffer(chunk);
    return dl_Play(&channel_, chunk, buffer.data());
  }
  int PlayBytes(const S &bytes, DWORD chunk = 1024) {
    channel_.store.assign(bytes.begin(), bytes.end());
    return Play(chunk);
  }
  // Records one page into an emptied store and returns a copy of the bytes. They also stay in the
  // store, so Play can follow directly; it switches the channel from recording to direct mode
  // itself.
  S Recorded(const std::function<void()> &page) {
    channel_.store.clear();
    channel_.mode = kChannelRecord;
    page();
    return S(channel_.store.begin(), channel_.store.end());
  }

  KrFunctionTable table_{};
  BackEndState state_{};
  KrPathBlock path_{};
  KrColorBlock colour_{};
  OutputChannel channel_;
};

/* One page using every recorder operation. */
void EveryRecorderOperation(OutputChannel *c) {
  const FLOAT m[6] = {1, 0, 0, -1, 10.5f, 20};
  const INT32 rect[4] = {-5, 10, 300, 400};
  const FLOAT rectF[4] = {1.5f, 2.5f, 30.25f, 40};
  // The last point holds both ends of the 16-bit range, because a BP record stores each integer
  // coordinate in two bytes.
  const INT32 line[6] = {0, 0, 100, -100, 32767, -32768};
  const FLOAT lineF[4] = {0.5f, 1.5f, 2.5f, 3.5f};
  const FLOAT bez[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const SHORT dashes[3] = {5, 3, 1};
  const FLOAT dashesF[2] = {2.5f, 1};
  // Six bytes fit the 12 x 3 one-bit images below: (12 + 7) / 8 = 2 bytes a row, times 3 rows. The
  // 8 x 2 pattern uses just the first two.
  const BYTE mask[6] = {0xF0, 0x0F, 0xAA, 0x55, 0xFF, 0x00};
  const BYTE raster[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const FLOAT ellipse[6] = {50, 60, 20, 10, 0, 360};
  // A failed ASSERT leaves only this function, not the test that called it, so callers have to
  // check HasFatalFailure afterwards.
  ASSERT_EQ(dl_StartJob(c, 0xC5, 3, 4), 0);
  ASSERT_EQ(dl_StartPage(c), 0);
  ASSERT_EQ(dl_SetAxis(c, m), 0);
  ASSERT_EQ(dl_InitClip(c), 0);
  ASSERT_EQ(dl_SetRectangleClip(c, rect), 0);
  ASSERT_EQ(dl_SetRectangleClipF(c, rectF), 0);
  ASSERT_EQ(dl_SetLineWidth(c, 3), 0);
  ASSERT_EQ(dl_SetLineWidthF(c, 2.5f), 0);
  ASSERT_EQ(dl_SetLineCap(c, 2), 0);
  ASSERT_EQ(dl_SetLineJoin(c, 3), 0);
  ASSERT_EQ(dl_SetMiterLimit(c, 10), 0);
  ASSERT_EQ(dl_SetMiterLimitF(c, 1.5f), 0);
  ASSERT_EQ(dl_SetLineType(c, 6, 2, 3, dashes), 0);
  // The dashes may be null here because their count is 0; for a type other than 6 the record holds
  // just the type byte.
  ASSERT_EQ(dl_SetLineType(c, 1, 0, 0, nullptr), 0);
  ASSERT_EQ(dl_SetLineTypeF(c, 6, 0.5f, 2, dashesF), 0);
  ASSERT_EQ(dl_AdjustStroke(c, 1), 0);
  ASSERT_EQ(dl_SetFillMode(c, 2), 0);
  ASSERT_EQ(dl_SetDrawMode(c, 3), 0);
  ASSERT_EQ(dl_SetRopMode(c, 3, 0xCCAA), 0);
  ASSERT_EQ(dl_SetSolidColor(c, 2, 4, 0x102030), 0);
  ASSERT_EQ(dl_SetSolidColor(c, 1, 3, 0x7F), 0);
  // The background is kept in the state and written as part of the next pattern record, so it must
  // be set before the pattern it belongs to. This one serves both hatch patterns; the gray one set
  // later serves the mask patterns.
  ASSERT_EQ(dl_SetBackground(c, 1, 4, 1, 0xFFEEDD), 0);
  ASSERT_EQ(dl_SetHatchPattern(c, 3, -4, 2, 4, 0x25, 0x000080), 0);
  ASSERT_EQ(dl_SetHatchPatternF(c, 3.5f, 4, 2, 3, 0x11, 0x40), 0);
  ASSERT_EQ(dl_SetBackground(c, 1, 3, 0, 0xC0), 0);
  ASSERT_EQ(dl_SetMaskPattern(c, 1, 2, 2, 4, 0x112233, 12, 3, mask), 0);
  ASSERT_EQ(dl_SetMaskPatternF(c, 1.25f, 2, 2, 3, 0x20, 8, 2, mask), 0);
  ASSERT_EQ(dl_SetRasterPattern(c, 0, 0, 2, 4, 8, 2, 2, 1, sizeof raster, raster), 0);
  ASSERT_EQ(dl_InitPath(c), 0);
  ASSERT_EQ(dl_MovePoint(c, -7, 8), 0);
  ASSERT_EQ(dl_MovePointF(c, 7.5f, 8), 0);
  ASSERT_EQ(dl_AddLinePath(c, 3, line), 0);
  ASSERT_EQ(dl_AddLinePathF(c, 2, lineF), 0);
  ASSERT_EQ(dl_AddBezierPath(c, 2, bez), 0);
  ASSERT_EQ(dl_ClosePath(c), 0);
  ASSERT_EQ(dl_DrawPath(c), 0);
  ASSERT_EQ(dl_ClipPath(c), 0);
  ASSERT_EQ(dl_DrawRectangle(c, 1, 2, 3, 4), 0);
  ASSERT_EQ(dl_DrawRectangleF(c, 1.5f, 2, 3, 4.5f), 0);
  ASSERT_EQ(dl_DrawEllipseArc(c, ellipse), 0);

  MaskImageParams mp{10, 20, 12, 3, 1, {1, 0, 0, 1, 0, 0}, sizeof mask};
  ASSERT_EQ(dl_DrawImageMask(c, &mp), 0);
  // The image announced sizeof mask = 6 bytes and they arrive as 2 + 4. The parts must add up to
  // that length, since what follows in a recording is read as the next opcode. The split must not
  // show in the journal.
  ASSERT_EQ(dl_PutImageData(c, mask, 2), 0);
  ASSERT_EQ(dl_PutImageData(c, mask + 2, 4), 0);

  const BYTE palette[6] = {0, 0, 0, 255, 255, 255};
  BYTE pixels[2 * 3 * 3];
  // The largest value is 17 x 13 = 221, so no two of the 18 bytes are equal and a shifted or
  // repeated chunk changes the journal.
  for (size_t i = 0; i < sizeof pixels; ++i) pixels[i] = BYTE(i * 13);
  ColourImageParams cp{};
  cp.x = 5, cp.y = 6;
  const FLOAT t[6] = {2, 0, 0, 2, 1, 1};
  memcpy(cp.transform, t, sizeof t);
  cp.width = 2, cp.height = 3;
  cp.maskForm = 2, cp.maskFlag = 1, cp.maskLength = 3;
  cp.pixelForm = 2, cp.pixelFormat = 8, cp.paletteKind = 8, cp.paletteCount = 2, cp.paletteBytes = 6;
  cp.palette = palette;
  cp.parameter1 = 1, cp.bitsPerComponent = 8, cp.parameter3 = 1, cp.pixelLength = sizeof pixels;
  ASSERT_EQ(dl_DrawImage(c, &cp), 0);
  // The mask bytes come before the pixel bytes, in the amounts given by maskLength (3) and
  // pixelLength (2 x 3 x 3 = 18).
  ASSERT_EQ(dl_PutImageData(c, mask, 3), 0);
  ASSERT_EQ(dl_PutImageData(c, pixels, sizeof pixels), 0);
  // The same block is reused without a mask or a palette, so the 6 pixel bytes (2 x 3, one byte
  // each) follow the record at once.
  cp.maskForm = 1, cp.maskFlag = 0, cp.maskLength = 0, cp.pixelFormat = 4, cp.pixelLength = 6;
  cp.paletteKind = 0, cp.paletteCount = 0, cp.paletteBytes = 0, cp.palette = nullptr;
  ASSERT_EQ(dl_DrawImage(c, &cp), 0);
  ASSERT_EQ(dl_PutImageData(c, pixels, 6), 0);

  // A glyph record starts with an 8-byte head whose second little-endian word is the length of the
  // whole record, here 24. Player and journal both take the size from there, so it must match the
  // array.
  BYTE glyph[24] = {1, 0, 0, 0, 24, 0, 0, 0};
  for (int i = 8; i < 24; ++i) glyph[i] = BYTE(i);
  ASSERT_EQ(dl_DrawDataFont(c, 100.5f, 200, 0x10002, glyph), 0);
  ASSERT_EQ(dl_SetPatternResolution(c, 1, 300), 0);
  // These two pairs must come back unchanged from the one byte an FF record has for them.
  ASSERT_EQ(dl_SetGraphicsMode(c, 1, 0), 0);
  ASSERT_EQ(dl_SetGraphicsMode(c, 0, 1), 0);
  ASSERT_EQ(dl_EndPage(c), 0);
  ASSERT_EQ(dl_ShowPage(c), 0);
  ASSERT_EQ(dl_EndJob(c), 0);
}

TEST_F(DisplayList, AReplayedPageMakesTheCallsOfTheDirectPage) {
  channel_.mode = kChannelDirect;
  EveryRecorderOperation(&channel_);
  ASSERT_FALSE(HasFatalFailure());
  const std::string direct = Journal();
  // Data gathered for images must be released once the call is made; the count has to be back at 0
  // after the page.
  EXPECT_EQ(channel_.backEndAllocations, 0u);

  const S page = Recorded([&] { EveryRecorderOperation(&channel_); });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Journal(), "") << "recording calls nothing";
  for (DWORD chunk : {1024u, 1u, 2u, 3u, 7u, 64u}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(Play(chunk), 0);
    EXPECT_EQ(Journal(), direct);
    // A replay could make the right calls and still leave bytes unread at the end; the read
    // position shows that it did not.
    EXPECT_EQ(channel_.readPosition, page.size()) << "every byte consumed";
  }
  /* Mode 4 draws and writes the recorded bytes through the channel (they
   * gather in its buffer on their way to the printer and the file); mode
   * 5 does neither. */
  ASSERT_LT(page.size(), size_t(kChannelBufferSize));
  // Play leaves the recording in the store, so both the store and the buffer are emptied before
  // the other modes are tried.
  channel_.store.clear();
  channel_.fill = 0;
  channel_.mode = kChannelDirectFile;
  EveryRecorderOperation(&channel_);
  EXPECT_EQ(Journal(), direct);
  // This comparison works only while the page fits in the buffer, which the size check above
  // ensures; a flush would have taken the first bytes away.
  EXPECT_EQ(S(channel_.buffer, channel_.buffer + channel_.fill), page);
  channel_.fill = 0;
  channel_.mode = kChannelFileOnly;
  EveryRecorderOperation(&channel_);
  EXPECT_EQ(Journal(), "");
  EXPECT_EQ(channel_.fill, 0u);
  EXPECT_TRUE(channel_.store.empty());

  EXPECT_EQ(PlayBytes(Recorded([&] { dl_SetGraphicsMode(&channel_, 5, 0); })), 0);
  EXPECT_EQ(Journal(), "KR_SetGraphicsMode p 0 1\n") << "FF of (5, 0) replays as (0, 1)";
}

// Comparing a replay with the direct page cannot show a mistake that recorder and player share, so
// here the bytes are spelled out. Integers are stored high byte first: -2 as a rop becomes ff ff
// ff fe. Colour kind 3 keeps just the low byte of 0x123456, 56, while kind 4 writes 12 34 56.
TEST_F(DisplayList, RecorderGoldenBytes) {
  const SHORT none[1] = {0};
  const INT32 rect[4] = {-1, 2, 3, 4};
  BYTE glyph[9] = {7, 0, 0, 0, 9, 0, 0, 0, 0xEE};
  const BYTE job[12] = {12, 0, 0, 0, 4, 0, 0, 0, 'J', 'O', 'B', '!'};
  const struct {
    const char *what;
    std::function<int()> record;
    // Rows with zero bytes give S an explicit length; built from the literal alone, the string
    // would end at the first zero.
    S bytes;
  } rows[] = {
      {"AB", [&] { return dl_SetRectangleClip(&channel_, rect); }, S("AB\xff\xff\x00\x02\x00\x03\x00\x04", 10)},
      {"AH type 6 without dashes", [&] { return dl_SetLineType(&channel_, 6, 9, 0, none); },
       S("AH\x06\x00\x09\x00", 6)},
      {"AH another type", [&] { return dl_SetLineType(&channel_, 2, 9, 1, none); }, S("AH\x02", 3)},
      {"AL", [&] { return dl_SetRopMode(&channel_, 2, -2); }, S("AL\x02\xff\xff\xff\xfe", 7)},
      {"AM gray", [&] { return dl_SetSolidColor(&channel_, 2, 3, 0x123456); }, S("AM\x02\x03\x56", 5)},
      {"AM rgb", [&] { return dl_SetSolidColor(&channel_, 1, 4, 0x123456); }, S("AM\x01\x04\x12\x34\x56", 7)},
      {"AN background from the state",
       [&] {
         // This call adds no bytes of its own. The hatch record ends with it: its third argument 1
         // is stored as 02, then come kind 04 and a0 b0 c0. In the next row a 0 is stored as 01.
         dl_SetBackground(&channel_, 0, 4, 1, 0xA0B0C0);
         return dl_SetHatchPattern(&channel_, 1, -1, 2, 3, 0x21, 0x80);
       },
       S("AN\x00\x01\xff\xff\x02\x03\x80\x21\x02\x04\xa0\xb0\xc0", 15)},
      {"AO", [&] {
         const BYTE bits[2] = {0x81, 0x42};
         // A pattern 9 wide needs (9 + 7) / 8 = 2 bytes a row, so both bytes of `bits` stand in
         // the record, ahead of the background 01 03 ff.
         dl_SetBackground(&channel_, 0, 3, 0, 0xFF);
         return dl_SetMaskPattern(&channel_, 0, 0, 2, 3, 0, 9, 1, bits);
       },
       S("AO\x00\x00\x00\x00\x02\x03\x00\x01\x00\x09\x00\x01\x81\x42\x01\x03\xff", 19)},
      {"BP", [&] {
         const INT32 p[2] = {1, -2};
         return dl_AddLinePath(&channel_, 1, p);
       },
       S("BP\x00\x01\x00\x01\xff\xfe", 8)},
      {"Cq pixel form 1 ends at its form",
       [&] {
         ColourImageParams p{};
         // With pixel form 1 the record stops after the form byte, so the length 99 is not
         // written. The 32 zero bytes are the position (8) and the transform (24).
         p.width = 1, p.height = 1, p.maskForm = 1, p.pixelForm = 1, p.pixelLength = 99;
         return dl_DrawImage(&channel_, &p);
       },
       S("Cq", 2) + S(32, '\0') + S("\x00\x01\x00\x01\x01\x01", 6)},
      {"DE", [&] { return dl_DrawDataFont(&channel_, 1.0f, 0.0f, 5, glyph); },
       S("DE\x3f\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00\x05\x07\x00\x00\x00\x09\x00\x00\x00\xee", 23)},
      {"FA", [&] { return dl_SetPatternResolution(&channel_, 7, 600); }, S("FA\x07\x02\x58", 5)},
      {"FF", [&] { return dl_SetGraphicsMode(&channel_, 5, 0); }, S("FF\x01", 3)},
      {"EA keeps the whole mode byte", [&] { return dl_StartJob(&channel_, 0xC1, 1, 2); },
       S("EA\xc1\x00\x01\x00\x02", 7)},
      {"Cp and its bits", [&] {
         MaskImageParams p{1, 2, 8, 1, 1, {1, 0, 0, 1, 0, 0}, 1};
         const BYTE bits = 0xAA;
         return dl_DrawImageMask(&channel_, &p) | dl_PutImageData(&channel_, &bits, 1);
       },
       "Cp" + H("3f800000 40000000 0008 0001 01 3f800000 00000000 00000000 3f800000 00000000 00000000 00000001 aa")},
      {"Cq with pixel form 2, a palette and a mask", [&] {
         // The first data byte is the one-byte mask, the second the one-byte pixel data. Both
         // follow the whole record, after the palette and the two lengths.
         const BYTE palette[3] = {1, 2, 3}, data[2] = {0x80, 0x00};
         ColourImageParams p{};
         p.width = 1, p.height = 1, p.maskForm = 2, p.maskFlag = 1, p.maskLength = 1, p.pixelForm = 2;
         p.pixelFormat = 11, p.paletteKind = 8, p.paletteCount = 1, p.paletteBytes = 3, p.palette = palette;
         p.parameter1 = 1, p.bitsPerComponent = 8, p.parameter3 = 1, p.pixelLength = 1;
         return dl_DrawImage(&channel_, &p) | dl_PutImageData(&channel_, data, 2);
       },
       "Cq" + S(32, '\0') + H("0001 0001 02 01 00000001 02 0b 08 0001 0003 010203 01 08 01 00000001 80 00")},
      {"job data: a raw run", [&] {
         // The 12 bytes are an 8-byte head and the 4 bytes of "JOB!". The head is left out and the
         // run has no opcode letters.
         return dl_SendJobData(&channel_, reinterpret_cast<const KrJobData *>(job), 12, TRUE);
       },
       S("JOB!")},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    // Starting from 1 makes the row fail if its function is never run.
    int r = 1;
    const S got = Recorded([&] { r = row.record(); });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(got, row.bytes);
  }
  const S ec = Recorded([&] { dl_StartPage(&channel_); });
  // The record is 622 bytes: the two letters, 48 bytes ahead of the path block, the 552 of the
  // path block, and 20 behind it. The path block therefore starts at offset 50.
  ASSERT_EQ(ec.size(), 2u + 48 + 552 + 20);
  EXPECT_EQ(ec.substr(0, 2), "Ec");
  EXPECT_EQ(ec.substr(2 + 48, 552), S(reinterpret_cast<const char *>(&path_), 552)) << "the printer handle as in memory";
  // The kind is refused before the letters AM are written; a half-written record would make the
  // rest of the store unreadable.
  EXPECT_EQ(Recorded([&] { EXPECT_EQ(dl_SetSolidColor(&channel_, 2, 5, 0), -1); }), "") << "kind 5 fails";

  /* Mode 4: a failing back end leaves no record. */
  fakebe::J().failName = "KR_SetLineCap", fakebe::J().failAt = 1;
  channel_.store.clear();
  channel_.mode = kChannelDirectFile;
  // The fake returns 1, which reaches the caller as -1; the same kind of failure during a replay
  // ends the play with -4.
  EXPECT_EQ(dl_SetLineCap(&channel_, 1), -1);
  EXPECT_TRUE(channel_.store.empty());
}

// The rows fix where a record ends, as a wrong length would turn data into opcodes. A Cq of height
// 2 with length 7 takes 7 / 2 = 3 bytes a row, so 6 bytes are drawn and the seventh is left over
// and ends the play with -3. The compressed one takes all 7 and goes on to AR.
TEST_F(DisplayList, HandMadePagesAndTheirResults) {
  const S q = S("\x00\x00\x00\x00", 4);  // f32 0 / int32 0
  const S qhead = "Cq" + S(32, '\0') + S("\x00\x01\x00\x01", 4);  // 1 x 1 at 0, transform 0
  // The 12 operand bytes ahead of the glyph record; a row appends the record itself. Its length
  // counts the 8-byte head, so 7 is refused and 8 is the smallest one drawn.
  const S glyphHead = "DE" + q + q + q;
  const struct {
    const char *what;
    S bytes;
    // 0 when the data ends between records, even after a lone group letter; -3 when it ends inside
    // a record, an opcode is unknown or a length is impossible; -4 when an operation is refused,
    // such as AQ or colour kind 5. Calls made before the error stay in the journal.
    int result;
    const char *calls;  // the journal's function names, in order
  } rows[] = {
      {"empty page", "", 0, ""},
      {"a complete record", "AR", 0, "KR_InitClip"},
      {"a lone group letter", S("AR") + "A", 0, "KR_InitClip"},
      {"inside an operand", S("AD\x00", 3), -3, ""},
      {"padding between records", S("\0\0AR\0BA", 7), 0, "KR_InitClip KR_InitPath"},
      {"a letter of another group", "Aq", -3, ""},
      {"an unknown group", "GA", -3, ""},
      {"AQ after a drawn record", "ARAQ", -4, "KR_InitClip"},
      {"colour kind 5", S("AM\x02\x05\x00", 5), -4, ""},
      {"Cq with pixel form 1, then more", qhead + S("\x01\x01", 2) + "AR", 0, "KR_InitClip"},
      {"Cq of height 0 takes no pixel bytes",
       "Cq" + S(32, '\0') + S("\x00\x01\x00\x00\x01\x02\x04\x01\x08\x01\x00\x00\x00\x05", 14) + "AR", 0,
       "KR_InitClip"},
      {"Cq whole rows only",
       qhead.substr(0, qhead.size() - 2) + S("\x00\x02\x01\x02\x04\x01\x08\x01\x00\x00\x00\x07", 12) +
           "abcdefg",
       -3, "KR_DrawImage"},
      {"Cq compressed (result code 8) takes its recorded length, rows or not",
       qhead.substr(0, qhead.size() - 2) + S("\x00\x02\x01\x02\x04\x08\x08\x01\x00\x00\x00\x07", 12) +
           "abcdefgAR",
       0, "KR_DrawImage KR_InitClip"},
      {"Cq negative pixel length", qhead + S("\x01\x02\x04\x01\x08\x01\xff\xff\xff\xff", 10), -3, ""},
      {"Cq negative mask length", qhead.substr(0, qhead.size()) + S("\x02\x00\x80\x00\x00\x00", 6), -3, ""},
      {"Cp negative length", "Cp" + S(8, '\0') + S("\x00\x01\x00\x01\x00", 5) + S(24, '\0') + "\xff\xff\xff\xff",
       -3, ""},
      {"AP negative count", S("AP\0\0\0\0\x02\x04\x08\0\x01\0\x01\x01\xff\xff\xff\xf0", 18), -3, ""},
      {"DE shorter than its header", glyphHead + S("\x01\x00\x00\x00\x07\x00\x00\x00", 8), -3, ""},
      {"DE longer than any glyph record", glyphHead + S("\x01\x00\x00\x00\x00\x00\x00\x01", 8), -3, ""},
      {"DE of exactly its header", glyphHead + S("\x01\x00\x00\x00\x08\x00\x00\x00", 8), 0, "KR_DrawDataFont"},
      {"DE cut short", glyphHead + S("\x01\x00\x00\x00\x10\x00\x00\x00", 8) + "abc", -3, ""},
      {"C, spans dropped", S("C,\x00\x02\x01\x02\x03\xc1\x05\x40\x07", 11) + "AR", 0, "KR_InitClip"},
      {"C, a variable integer too long", S("C,\x00\x01\xff\xff\xff\xff\xff\xff", 10), -4, ""},
      {"CA 16-bit line", S("CA\x00\x01", 4) + S(8, '\x01'), 0, "KR_DrawLine"},
      {"Ca float line", S("Ca\x00\x00", 4) + S(8, '\0'), 0, "KR_DrawLine"},
      {"Cf Bezier", S("Cf\x00\x01", 4) + S(8 + 24, '\0'), 0, "KR_DrawBezier"},
      {"DA dropped", "DA" + S(20 + 8, '\0') + S("\x02xy\x00\x00", 5), 0, ""},
      {"DC dropped", S("DC") + q + q + S("\x00\x00\x01", 3) + q + S("\x00\x02zz\x00\x00\x00\x00\x00\x00\x03\x09", 12) +
                         S("\x00\x00", 2) + q + q + q + q,
       0, ""},
      {"DH dropped", "DH" + q + S("\x00\x00\x00\x06zz", 6) + "AR", 0, "KR_InitClip"},
      {"DH run shorter than its head", "DH" + q + S("\x00\x00\x00\x03", 4), -3, ""},
      {"DI probe", S("DI\x00\x01\x00\x02", 6) + q, 0, ""},
      {"BV integer rectangle path", S("BV\x00\x01\x00\x02", 6), 0, "KR_AddRectanglePath"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(PlayBytes(row.bytes), row.result);
    std::string names;
    // A journal line is the function name followed by its arguments, each with a blank in front,
    // so the name ends at the first blank.
    for (const auto &line : fakebe::J().lines) names += (names.empty() ? "" : " ") + line.substr(0, line.find(' '));
    fakebe::J().lines.clear();
    EXPECT_EQ(names, row.calls);
  }
  // Also holds after the rows that broke off inside image or glyph data.
  EXPECT_EQ(channel_.backEndAllocations, 0u);
}

TEST_F(DisplayList, EveryOpcodeInTheTable) {
  const DlOpcode *ops = dl_Opcodes();
  int recorded = 0;
  for (int i = 0; i < kDlOpcodeCount; ++i) {
    const DlOpcode &op = ops[i];
    SCOPED_TRACE(S(1, op.group) + op.name);
    // Comparing addresses also catches a letter pair listed twice, since the lookup can return
    // just one of the two entries.
    EXPECT_EQ(dl_FindOpcode(BYTE(op.group), BYTE(op.name)), &op);
    recorded += op.recorded;
    // The lookup and the count above still cover these entries; a '*' gives no size from which
    // operands could be made.
    if (strchr(op.layout, '*')) continue;  // variable records: the page and hand-made tests
    /* Fixed operands from the layout: kinds 4 before colours. */
    S bytes = S(1, op.group) + op.name;
    for (const char *l = op.layout; *l; ++l) {
      switch (*l) {
        // A byte operand may be a colour kind, and kind 4 takes three bytes, which is what 'c'
        // supplies. Another value here would make the operands the wrong length.
        case 'b': bytes += '\x04'; break;
        case 'w': case 's': bytes += S("\x00\x02", 2); break;
        case 'i': bytes += S("\x00\x00\x00\x01", 4); break;
        case 'f': bytes += S("\x3f\x80\x00\x00", 4); break;
        case 'c': bytes += "rgb"; break;
      }
    }
    // These eight are refused even with well-formed operands. The blanks in the list keep a pair
    // from matching across two names.
    const bool fails = S("AQ B0 C! Db DF DL DM Fa").find(S(1, op.group) + op.name) != S::npos;
    EXPECT_EQ(PlayBytes(bytes), fails ? -4 : 0);
    /* Cut before its last byte: -3, unless it has no operands. */
    if (bytes.size() > 2) {
      // Operands are read before the operation is carried out, so the refused opcodes give -3 here
      // too. A bare opcode is left out because cutting it leaves a lone group letter, which ends
      // the play with 0.
      EXPECT_EQ(PlayBytes(bytes.substr(0, bytes.size() - 1)), -3);
    }
  }
  EXPECT_EQ(recorded, 44);
  // A known group with an unknown name and a zero group both give null; in a page a zero byte
  // between records is skipped as padding.
  EXPECT_EQ(dl_FindOpcode('A', 'q'), nullptr);
  EXPECT_EQ(dl_FindOpcode(0, 'A'), nullptr);
}

TEST_F(DisplayList, AFailingBackEndEndsThePlay) {
  const S page = Recorded([&] { EveryRecorderOperation(&channel_); });
  // Recording calls no back end, so the count of matching calls is still 0. The page draws an
  // integer and then a float rectangle, and the second one fails.
  fakebe::J().failName = "KR_DrawRectangle", fakebe::J().failAt = 2;
  EXPECT_EQ(Play(), -4);
  const std::string j = Journal();
  // The search starts before the final newline and so finds the start of the last line; 16 is the
  // length of the name.
  EXPECT_EQ(j.substr(j.rfind('\n', j.size() - 2) + 1, 16), "KR_DrawRectangle") << "the play stops at the failure";
}

}  // namespace
