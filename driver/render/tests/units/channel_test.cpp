// The output channel and its page store: the gather buffer's edge, pages
// recorded with their page records and read back run by run from the
// temp file, the page-range and cursor checks, the tables' bounds, and a
// destroyed channel leaving no store file or record.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "advapi32.h"
#include "channel.h"
#include "kernel32.h"
#include "spool.h"

namespace {

using namespace pdrv;

bool Exists(const std::u16string &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

/* One page's run as read back: text pieces and "<kind:len>" records. */
std::string ReadPage(OutputChannel *c, WORD page) {
  std::string out;
  if (chan_OpenStoredPage(c, page) != 0) return "open failed";
  for (;;) {
    // The five-byte buffer is smaller than some runs, so "draw2draw2" takes two full reads before
    // a read of 0 marks the run's end.
    BYTE buf[5];
    int n;
    while ((n = chan_ReadStored(c, sizeof buf, buf)) > 0) out.append(reinterpret_cast<char *>(buf), size_t(n));
    // The inner loop stops on 0 and on a negative count alike; the sign kept in n tells a run's
    // end from a failed read.
    if (n < 0) return out + "|read failed";
    PageRecordHeader h{};
    const int r = chan_NextRecord(c, &h);
    // Result 3 means that no record follows the run, which is the one way out of the loop with a
    // complete page.
    if (r == 3) return out;
    if (r != 0) return out + "|record failed";
    std::vector<char> data(h.length);
    if (chan_ReadRecordData(c, h.length, data.data()) != h.length) return out + "|data failed";
    out += "<" + std::to_string(h.kind) + ":" + std::string(data.begin(), data.end()) + ">";
  }
}

TEST(Channel, TheBufferGathersUpToItsSizeThenWritesThrough) {
  OutputChannel *c = chan_Create(nullptr);
  ASSERT_NE(c, nullptr);
  // The channel has no store open yet, so even one byte is refused.
  EXPECT_EQ(chan_Write(c, 1, reinterpret_cast<const BYTE *>("a")), -1) << "mode 0";
  // The arguments after the channel are the first page number, the size of a page row and the
  // starting capacity of the tables.
  ASSERT_EQ(chan_OpenStore(c, 0, kPageRowSize, 2), 0);
  // The path is copied because the checks after chan_Destroy can no longer read it from the
  // channel.
  const std::u16string path = c->storeFile.path;
  ASSERT_EQ(chan_BeginStoredPage(c, 0), 0);
  std::vector<BYTE> bytes(kChannelBufferSize, 'x');
  EXPECT_EQ(chan_Write(c, DWORD(bytes.size()), bytes.data()), int(bytes.size()));
  EXPECT_EQ(c->fill, kChannelBufferSize) << "exactly the free space stays in the buffer";
  EXPECT_EQ(c->storeFile.size, 0u);
  EXPECT_EQ(chan_Write(c, 1, bytes.data()), 1);
  EXPECT_EQ(c->fill, 1u) << "one byte more flushes the buffer and starts the next";
  EXPECT_EQ(c->storeFile.size, kChannelBufferSize);
  // The vector is now one byte larger than the buffer. The byte still waiting goes out first, then
  // the whole write, so the file holds N + 1 + (N + 1) = 2N + 2 bytes.
  bytes.push_back('y');
  EXPECT_EQ(chan_Write(c, DWORD(bytes.size()), bytes.data()), int(bytes.size()));
  EXPECT_EQ(c->fill, 0u) << "a write larger than the buffer goes straight on";
  EXPECT_EQ(c->storeFile.size, 2 * kChannelBufferSize + 2);
  EXPECT_EQ(chan_EndStoredPage(c), 0);
  chan_Destroy(c);
  EXPECT_FALSE(Exists(path)) << "the store is deleted with the channel";
  WCHAR key[2 * MAX_PATH + 64];
  spool_RecordKey(path.c_str(), key, sizeof key / sizeof key[0]);
  HKEY k = nullptr;
  EXPECT_NE(RegOpenKeyW(HKEY_LOCAL_MACHINE, key, &k), ERROR_SUCCESS) << "and its record";
}

TEST(Channel, PagesAreRecordedWithTheirRecordsAndReadBackRunByRun) {
  OutputChannel *c = chan_Create(nullptr);
  ASSERT_EQ(chan_OpenStore(c, 4, kPageRowSize, 2), 0);
  auto write = [&](const char *s) { return chan_Write(c, DWORD(strlen(s)), reinterpret_cast<const BYTE *>(s)); };
  EXPECT_EQ(chan_BeginStoredPage(c, 5), -1) << "pages come in sequence from the first";
  // Page 4: display list, a record, more display list, two records back to back.
  ASSERT_EQ(chan_BeginStoredPage(c, 4), 0);
  write("draw1");
  ASSERT_EQ(chan_WriteRecord(c, kRecordTransform, 3, "TTT"), 0);
  write("draw2draw2");
  ASSERT_EQ(chan_WriteRecord(c, kRecordShowPage, 0, nullptr), 0);
  ASSERT_EQ(chan_WriteRecord(c, kRecordEndPage, 0, nullptr), 0);
  write("tail");
  ASSERT_EQ(chan_EndStoredPage(c), 0);
  // Page 5 without records; page 6 grows both tables past capacity 2.
  ASSERT_EQ(chan_BeginStoredPage(c, 5), 0);
  write("plain page");
  ASSERT_EQ(chan_EndStoredPage(c), 0);
  // Page 6 is the third page from page 4, so both tables must double from 2 rows to 4 before it
  // can begin.
  ASSERT_EQ(chan_BeginStoredPage(c, 6), 0);
  EXPECT_EQ(c->pageIndex.capacity, 4);
  EXPECT_EQ(c->pageRows.capacity, 4);
  ASSERT_EQ(chan_EndStoredPage(c), 0);
  EXPECT_EQ(c->pagesStored, 3);

  EXPECT_EQ(ReadPage(c, 5), "plain page") << "no records: one run to the end";
  // The two records written back to back have an empty run between them: chan_ReadStored returns 0
  // at once and the next record follows.
  EXPECT_EQ(ReadPage(c, 4), "draw1<3:TTT>draw2draw2<1:><2:>tail");
  EXPECT_EQ(ReadPage(c, 6), "");
  // Pages 4 to 6 are stored, so 7 and 3 are the nearest numbers outside the range on either side.
  EXPECT_EQ(chan_OpenStoredPage(c, 7), -1);
  EXPECT_EQ(chan_OpenStoredPage(c, 3), -1);
  // The cursor: a record only at the boundary; one page open at a time.
  ASSERT_EQ(chan_OpenStoredPage(c, 4), 0);
  PageRecordHeader h{};
  EXPECT_EQ(chan_NextRecord(c, &h), -1) << "display-list data still unread";
  EXPECT_EQ(chan_OpenStoredPage(c, 5), -1);
  BYTE buf[3];
  EXPECT_EQ(chan_ReadStored(c, 3, buf), 3);
  // Three bytes are read, so going back two leaves the position at 1. Another two would reach -1
  // and is refused without moving, so the next read starts at the "r" of "draw1".
  EXPECT_EQ(chan_UnreadStored(c, 2), 0);
  EXPECT_EQ(chan_UnreadStored(c, 2), -1) << "never before the page's start";
  EXPECT_EQ(chan_ReadStored(c, 3, buf), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 3), "raw");
  c->readPosition -= 100;
  EXPECT_EQ(chan_ReadStored(c, 3, buf), -1) << "a position moved before the page is refused";

  // Page rows: the table's row size and range.
  std::vector<BYTE> row(kPageRowSize, 7), back(kPageRowSize);
  EXPECT_EQ(chan_PutPageRow(c, 5, kPageRowSize, row.data()), 0);
  EXPECT_EQ(chan_GetPageRow(c, 5, kPageRowSize, back.data()), 0);
  EXPECT_EQ(back, row);
  EXPECT_EQ(chan_PutPageRow(c, 5, 12, row.data()), -1);
  EXPECT_EQ(chan_PutPageRow(c, 3, kPageRowSize, row.data()), -1);
  // Four rows starting at page 4 cover pages 4 to 7, which makes 8 the first page without a row.
  EXPECT_EQ(chan_PutPageRow(c, 8, kPageRowSize, row.data()), -1) << "beyond the capacity";
  chan_Destroy(c);
}

TEST(Channel, RowTablesAndRecordLengths) {
  RowTable t;
  ASSERT_EQ(row_Create(&t, 2, 4), 0);
  EXPECT_EQ(row_Clear(&t, 1, 0xAB), 0);
  // Rows are 4 bytes wide, so row 1 starts at byte 4.
  EXPECT_EQ(t.rows[4], 0xAB);
  EXPECT_EQ(row_Clear(&t, 2, 0xAB), -1) << "an index equal to the capacity clears nothing";
  ASSERT_EQ(row_Grow(&t), 0);
  EXPECT_EQ(t.capacity, 4);
  EXPECT_EQ(t.rows[4], 0xAB) << "growth keeps the rows";
  row_Free(&t);
  const struct {
    WORD kind;
    int length;
  } kinds[] = {{0, 56}, {1, 0}, {2, 0}, {3, 24}, {4, -1}};
  // Kind 4 is the first unknown one. Its -1 differs from the 0 of kinds 1 and 2, which are valid
  // records without data.
  for (auto k : kinds) EXPECT_EQ(chan_RecordLength(k.kind), k.length) << k.kind;
}

}  // namespace
