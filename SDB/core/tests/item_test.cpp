/*
 * item_test.cpp - values, change detection, reads, sizes and times of
 * status items, the short reads and writes, and composites.
 */
#include <string.h>

#include "fixture.h"
#include "kernel/time.h"

namespace sdb::test {
namespace {

// Checks how status items store, compare and report their values by driving the server through the
// fixture's Create, Write, Read, Size and Info helpers. The recording host collects event pulses,
// and the tests count them by item and event name, so an item has to be subscribed before the
// writes whose pulses matter. Simple items come first: byte forms, short and long reads, write
// times, expiry and a change of type. The composite tests then start from a shared set of a dword,
// a byte and a composite, give the composite a member list and follow data in both directions
// between it and its members.
class ItemTest : public SdbTest {};

/* A sequence of writes to a fresh item subscribed for Updated+Changed. */
struct WriteCase {
  const char *what;
  uint32_t type;
  std::vector<std::string> writes;
  // What Read returns after the last write, including parts the server adds or rewrites: the
  // closing NUL of a string, the length word of a counted value, the zeros that fill a short
  // scalar.
  std::string form; /* byte form afterwards                              */
  // Total over the whole sequence of writes, not per write; a write of equal data still adds one
  // here.
  int updated;      /* Updated pulses                                    */
  int changed;      /* Changed pulses                                    */
};

TEST_F(ItemTest, WritesChangesAndByteForms) {
  // A scalar starts as zeros, so a first write of 0 compares equal and pulses Updated alone, while
  // a string starts with no bytes, so even "" changes it by adding the NUL. A counted value's
  // length word is lowered to the bytes that really follow: a claim of 16 with 4 bytes present is
  // stored as 4. The 4 GB literal is split before "ab" because a hex escape would otherwise
  // swallow those two hex digits.
  const WriteCase cases[] = {
      {"dword twice the same", SDB_TYPE_DWORD, {Bytes("\5\0\0\0"), Bytes("\5\0\0\0")}, Bytes("\5\0\0\0"), 2, 1},
      {"dword first write 0 is no change", SDB_TYPE_DWORD, {Bytes("\0\0\0\0")}, Bytes("\0\0\0\0"), 1, 0},
      {"byte", SDB_TYPE_BYTE, {Bytes("\7")}, Bytes("\7"), 1, 1},
      {"byte reads one byte of more", SDB_TYPE_BYTE, {Bytes("\7\1\1")}, Bytes("\7"), 1, 1},
      {"word little-endian", SDB_TYPE_WORD, {Bytes("\x34\x12")}, Bytes("\x34\x12"), 1, 1},
      {"short word zero-extended", SDB_TYPE_WORD, {Bytes("\xff\xff"), Bytes("\x34")}, Bytes("\x34\0"), 2, 2},
      {"short dword zero-extended", SDB_TYPE_DWORD, {Bytes("\1\2")}, Bytes("\1\2\0\0"), 1, 1},
      {"empty scalar write is zero", SDB_TYPE_DWORD, {Bytes("\1\0\0\0"), ""}, Bytes("\0\0\0\0"), 2, 2},
      {"string", SDB_TYPE_STRING, {"abc", "abc"}, Bytes("abc\0"), 2, 1},
      {"string ends at NUL", SDB_TYPE_STRING, {Bytes("ab\0cd")}, Bytes("ab\0"), 1, 1},
      {"first empty string is a change", SDB_TYPE_STRING, {""}, Bytes("\0"), 1, 1},
      {"string case counts", SDB_TYPE_STRING, {"abc", "ABC"}, Bytes("ABC\0"), 2, 2},
      {"fixed", SDB_TYPE_FIXED, {Bytes("\1\2\3"), Bytes("\1\2\3")}, Bytes("\1\2\3"), 2, 1},
      {"fixed shorter is a change", SDB_TYPE_FIXED, {Bytes("\1\2\3"), Bytes("\1\2")}, Bytes("\1\2"), 2, 2},
      {"counted empty list", SDB_TYPE_COUNTED, {Bytes("\4\0\0\0\0\0\0\0")}, Bytes("\4\0\0\0\0\0\0\0"), 1, 1},
      {"counted keeps only its length", SDB_TYPE_COUNTED, {Bytes("\2\0\0\0ab--")}, Bytes("\2\0\0\0ab"), 1, 1},
      {"counted claiming more is cut", SDB_TYPE_COUNTED, {Bytes("\x10\0\0\0abcd")}, Bytes("\4\0\0\0abcd"), 1, 1},
      {"counted claiming 4 GB is cut", SDB_TYPE_COUNTED, {Bytes("\xff\xff\xff\xff" "ab")}, Bytes("\2\0\0\0ab"), 1, 1},
      {"counted under 4 bytes", SDB_TYPE_COUNTED, {Bytes("\7")}, Bytes("\0\0\0\0"), 1, 1},
      {"counted same again", SDB_TYPE_COUNTED, {Bytes("\1\0\0\0x"), Bytes("\1\0\0\0x")}, Bytes("\1\0\0\0x"), 2, 1},
      {"no value class", 7, {Bytes("\1\2\3")}, "", 1, 0},
      {"top type code", 255, {Bytes("\1")}, "", 1, 0},
  };
  int n = 0;
  for (const WriteCase &c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one database, so each gets its own item name; otherwise the second Create
    // would fail and pulses of earlier cases would be counted again.
    const std::string name = "I" + std::to_string(n++);
    ASSERT_EQ(Create(name, c.type), SDB_OK);
    // Subscribed before the first write, since a subscriber isn't told of writes that came
    // earlier.
    ASSERT_EQ(server->AdviseItem(s, name, SDB_EVENT_UPDATED | SDB_EVENT_CHANGED), SDB_OK);
    for (const std::string &w : c.writes) {
      ASSERT_EQ(Write(name, w), SDB_OK);
    }
    EXPECT_EQ(Read(name), c.form);
    EXPECT_EQ(host.Count(Ev(name, "Updated")), c.updated);
    EXPECT_EQ(host.Count(Ev(name, "Changed")), c.changed);
  }
}

// Byte, word and dword items have their full width from creation and read as zeros. The other
// types hold no bytes until something is written, and type 9 shows that a code without a value
// class behaves the same way.
TEST_F(ItemTest, NeverWrittenSizes) {
  const struct {
    uint32_t type;
    uint32_t size;
  } cases[] = {{SDB_TYPE_BYTE, 1},  {SDB_TYPE_WORD, 2},    {SDB_TYPE_DWORD, 4},     {SDB_TYPE_STRING, 0},
               {SDB_TYPE_FIXED, 0}, {SDB_TYPE_COUNTED, 0}, {SDB_TYPE_COMPOSITE, 0}, {9, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    const std::string name = "T" + std::to_string(c.type);
    ASSERT_EQ(Create(name, c.type), SDB_OK);
    EXPECT_EQ(Size(name), c.size);
    // Built with a count and a fill byte, so the expected string holds real NUL bytes and its
    // length is compared too.
    EXPECT_EQ(Read(name), std::string(c.size, '\0'));
    SdbItemInfo info = Info(name);
    EXPECT_EQ(info.type, (int32_t)c.type);
    EXPECT_EQ(info.lastWrite.wYear, 0); /* created without a value: no write */
  }
  // Nobody has subscribed here, so creating, sizing, reading and querying leave no pulse behind.
  EXPECT_TRUE(host.Pulses().empty());
}

/* Reads with a buffer of every interesting size. */
TEST_F(ItemTest, ShortAndLongReads) {
  // The counted value is 8 bytes in all, a length word of 4 and four data bytes; the reads below
  // cut it at different places.
  ASSERT_EQ(Create("C", SDB_TYPE_COUNTED, Bytes("\4\0\0\0\1\2\3\4")), SDB_OK);
  ASSERT_EQ(Create("D", SDB_TYPE_DWORD, Bytes("\5\6\7\x8")), SDB_OK);
  ASSERT_EQ(Create("S", SDB_TYPE_STRING, "abc"), SDB_OK);
  ASSERT_EQ(Create("F", SDB_TYPE_FIXED, Bytes("\1\2\3\4\5")), SDB_OK);
  const struct {
    const char *item;
    size_t size;
    // The number of value bytes delivered, so a short read reports the cut size: 2 for a dword
    // read into 2 bytes. Only the read with size 0 reports the full size, 8 for C, which lets a
    // caller ask how much room it needs.
    uint32_t needed;
    // Room beyond the value is zeroed up to size, as in D read with 6: four value bytes, then two
    // zeros. For C with 6, two bytes remain after the length word, so the word is rewritten to 2;
    // with 3 the word itself doesn't fit and its first three bytes are copied as they are.
    std::string buf; /* the whole buffer afterwards (0x55 = untouched) */
  } cases[] = {
      {"C", 0, 8, ""},
      {"C", 6, 6, Bytes("\2\0\0\0\1\2")}, /* the cut value stays counted */
      {"C", 4, 4, Bytes("\0\0\0\0")},
      {"C", 3, 3, Bytes("\4\0\0")},       /* too short for a length word */
      {"C", 10, 8, Bytes("\4\0\0\0\1\2\3\4\0\0")},
      {"D", 2, 2, Bytes("\5\6")},
      {"D", 6, 4, Bytes("\5\6\7\x8\0\0")},
      {"S", 2, 2, "ab"},
      {"S", 4, 4, Bytes("abc\0")},
      {"F", 3, 3, Bytes("\1\2\3")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.item) + " " + std::to_string(c.size));
    // Two guard bytes follow the part the server is told about, so a write past size shows up in
    // the comparison.
    std::string buf(c.size + 2, '\x55');
    // A start value that no case expects, so the check fails if ReadItem leaves needed unset.
    uint32_t needed = 12345;
    ASSERT_EQ(server->ReadItem(s, c.item, (uint8_t *)buf.data(), c.size, &needed), SDB_OK);
    EXPECT_EQ(needed, c.needed);
    EXPECT_EQ(buf, c.buf + "\x55\x55"); /* nothing past size is written */
  }
}

TEST_F(ItemTest, TimesOfWritesAndChanges) {
  ASSERT_EQ(Create("D", SDB_TYPE_DWORD, "", 1000), SDB_OK);
  ASSERT_EQ(Write("D", Bytes("\1\0\0\0")), SDB_OK);
  SYSTEMTIME now;
  GetLocalTime(&now);
  SdbItemInfo info = Info("D");
  // Compares the whole structure down to the milliseconds, so the clock must not move between the
  // write and GetLocalTime.
  EXPECT_EQ(memcmp(&info.lastWrite, &now, sizeof now), 0);
  EXPECT_EQ(info.expiryMs, 1000);
  EXPECT_EQ(info.flags, 0);
}

/* Flag 8: the time since the last write exceeds expiryMs, also across a
 * wrap of the 32-bit tick count. */
TEST_F(ItemTest, ExpiredFlagAcrossTickWrap) {
  // The expiry below is 5000 ms, so 6000 is past it and 1000 is not. In the third row the low 32
  // bits of the clock go from 0xFFFFFFFF - 500 to 5499; subtracted modulo 2^32 that is still 6000.
  // The last row starts above 32 bits and doesn't wrap, so it shows that the high part of the
  // clock does no harm.
  const struct {
    uint64_t start; /* virtual clock at the write                        */
    uint64_t later; /* ms until the query                                */
    int32_t flag;
  } cases[] = {
      {1000, 6000, SDB_FLAG_EXPIRED_NOW},
      {1000, 1000, 0},
      {0xFFFFFFFFull - 500, 6000, SDB_FLAG_EXPIRED_NOW}, /* wraps between */
      {0xFFFFFFFFull - 500, 1000, 0},
      {0x1FFFFFFFFull - 3000, 1000, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.start);
    // The clock is set before Create because creating with a value counts as the write whose age
    // is measured.
    pl::ClockSetVirtual(true, c.start);
    // Removes the item of the previous row so that it can be created anew at the new time; the
    // result is ignored because the first row has nothing to delete.
    server->DeleteItem(user, s, "E");
    ASSERT_EQ(Create("E", SDB_TYPE_DWORD, Bytes("\1\0\0\0"), 5000), SDB_OK);
    ASSERT_EQ(server->AdviseItem(s, "E", SDB_EVENT_CHANGED), SDB_OK);
    pl::ClockAdvance(c.later);
    // The flags field carries the subscription mask and the expiry bit together, so both are
    // expected at once.
    EXPECT_EQ(Info("E").flags, (int32_t)SDB_EVENT_CHANGED | c.flag);
  }
}

TEST_F(ItemTest, SetInfoKeepsOrDropsTheValue) {
  ASSERT_EQ(Create("S", SDB_TYPE_STRING, "abc"), SDB_OK);
  ASSERT_EQ(Create("D", SDB_TYPE_DWORD, Bytes("\5\0\0\0")), SDB_OK);
  ASSERT_EQ(Create("N", 7), SDB_OK);
  // Zeroed first, so the fields this test doesn't set have a defined value when the structure is
  // passed in.
  SdbItemInfo info{};
  info.type = SDB_TYPE_FIXED;
  info.expiryMs = 30;
  ASSERT_EQ(server->SetItemInfo(user, s, "S", info), SDB_OK); /* another class */
  EXPECT_EQ(Size("S"), 0u);
  EXPECT_EQ(Info("S").type, SDB_TYPE_FIXED);
  EXPECT_EQ(Info("S").expiryMs, 30);
  info.type = SDB_TYPE_WORD;
  ASSERT_EQ(server->SetItemInfo(user, s, "D", info), SDB_OK); /* 32 -> 16 bit */
  // The old value was 5; two zero bytes show that the low half isn't carried over when the width
  // changes.
  EXPECT_EQ(Read("D"), Bytes("\0\0"));
  info.type = SDB_TYPE_DWORD;
  info.flags = 0x7F; /* ignored */
  ASSERT_EQ(server->SetItemInfo(user, s, "D", info), SDB_OK);
  EXPECT_EQ(Info("D").flags & SDB_EVENT_ALL, 0);
  // Type codes end at 255, so 300 is refused. Both 7 and 8 lie in range and have no value class,
  // and moving between them is allowed.
  info.type = 300;
  EXPECT_EQ(server->SetItemInfo(user, s, "N", info), SDB_BAD_TYPE);
  info.type = 8;
  EXPECT_EQ(server->SetItemInfo(user, s, "N", info), SDB_OK);
}

class CompositeTest : public SdbTest {
 protected:
  // The server and session s are ready before this runs. C is created without a member list, and
  // subscribing all three here means that a test's first list write is already counted; tests that
  // care only for later pulses call host.Clear first.
  void SetUp() override {
    ASSERT_EQ(Create("A", SDB_TYPE_DWORD), SDB_OK);
    ASSERT_EQ(Create("B", SDB_TYPE_BYTE), SDB_OK);
    ASSERT_EQ(Create("C", SDB_TYPE_COMPOSITE), SDB_OK);
    for (const char *i : {"A", "B", "C"}) {
      ASSERT_EQ(server->AdviseItem(s, i, SDB_EVENT_UPDATED | SDB_EVENT_CHANGED), SDB_OK);
    }
  }
  /* Updated and Changed pulses of item so far. */
  std::pair<int, int> Counts(const std::string &item) {
    // Counts run since the start of the test or the last host.Clear, so a second write adds to the
    // first one's numbers.
    return {host.Count(Ev(item, "Updated")), host.Count(Ev(item, "Changed"))};
  }
};

TEST_F(CompositeTest, MemberListIsAnUpdateWithoutChange) {
  // On a composite, WriteItemString sets the member list, while Write sends data to the members.
  ASSERT_EQ(server->WriteItemString(user, s, "C", "A;B;"), SDB_OK);
  EXPECT_EQ(Counts("C"), std::make_pair(1, 0));
  // A composite's size is the sum of its members' sizes: 4 for the dword A plus 1 for the byte B.
  EXPECT_EQ(Size("C"), 5u);
}

TEST_F(CompositeTest, MemberListSeparatorsAndUnknownNames) {
  // Comma and semicolon both separate names, blanks around a name are dropped, and empty or
  // unknown entries are skipped without an error. A repeated name stays, so the list becomes B, A,
  // B and reads as 1 + 4 + 1 bytes.
  ASSERT_EQ(server->WriteItemString(user, s, "C", "  B,,Missing ;A;;B "), SDB_OK);
  ASSERT_EQ(Write("A", Bytes("\1\2\3\4")), SDB_OK);
  ASSERT_EQ(Write("B", Bytes("\x9")), SDB_OK);
  EXPECT_EQ(Read("C"), Bytes("\x9\1\2\3\4\x9"));
}

TEST_F(CompositeTest, DataWriteSplitsAndPulsesOnce) {
  ASSERT_EQ(server->WriteItemString(user, s, "C", "A;B;"), SDB_OK);
  // Drops the Updated pulse that setting the list has just caused.
  host.Clear();
  ASSERT_EQ(Write("C", Bytes("\1\0\0\0\2")), SDB_OK);
  EXPECT_EQ(Read("A"), Bytes("\1\0\0\0"));
  EXPECT_EQ(Read("B"), Bytes("\2"));
  // Both members changed, yet the composite pulses once for the whole write and not once per
  // member.
  EXPECT_EQ(Counts("C"), std::make_pair(1, 1));
  EXPECT_EQ(Counts("A"), std::make_pair(1, 1));
  EXPECT_EQ(Counts("B"), std::make_pair(1, 1));
  /* The same data again: Updated everywhere, no Changed. */
  ASSERT_EQ(Write("C", Bytes("\1\0\0\0\2")), SDB_OK);
  // The counts add up over both writes: two Updated, but only the first write changed anything.
  EXPECT_EQ(Counts("C"), std::make_pair(2, 1));
  /* The composite's change time follows its members. */
  EXPECT_NE(Info("C").lastWrite.wYear, 0);
}

TEST_F(CompositeTest, MemberWriteReachesTheComposite) {
  ASSERT_EQ(server->WriteItemString(user, s, "C", "A;B;"), SDB_OK);
  host.Clear();
  ASSERT_EQ(Write("A", Bytes("\7\0\0\0")), SDB_OK);
  // A write to one member is reported on the composite as well, with Changed only when the
  // member's value really differs.
  EXPECT_EQ(Counts("C"), std::make_pair(1, 1));
  ASSERT_EQ(Write("A", Bytes("\7\0\0\0")), SDB_OK);
  EXPECT_EQ(Counts("C"), std::make_pair(2, 1));
  // A's four bytes come first, followed by B, which was never written and still reads as zero.
  EXPECT_EQ(Read("C"), Bytes("\7\0\0\0\0"));
}

TEST_F(CompositeTest, ShortDataLeavesLaterMembersAlone) {
  ASSERT_EQ(server->WriteItemString(user, s, "C", "A;B;"), SDB_OK);
  ASSERT_EQ(Write("B", Bytes("\x9")), SDB_OK);
  host.Clear();
  // Two bytes for a composite of five: A takes both, and nothing is left for B.
  ASSERT_EQ(Write("C", Bytes("\1\2")), SDB_OK);
  EXPECT_EQ(Read("A"), Bytes("\1\2\0\0")); /* zero-extended */
  EXPECT_EQ(Read("B"), Bytes("\x9"));      /* no byte left: not written */
  EXPECT_EQ(Counts("B"), std::make_pair(0, 0));
}

TEST_F(CompositeTest, MembersOfEveryClassTakeTheirShare) {
  ASSERT_EQ(Create("S", SDB_TYPE_STRING, "xy"), SDB_OK);
  // A fixed item has no width of its own until it holds a value, so it is created with two bytes
  // to give it a share of the composite's data.
  ASSERT_EQ(Create("F", SDB_TYPE_FIXED, Bytes("\0\0")), SDB_OK);
  ASSERT_EQ(Create("K", SDB_TYPE_COUNTED, Bytes("\1\0\0\0z")), SDB_OK);
  // A composite can be given its member list as the value at creation, with the same result as a
  // later WriteItemString.
  ASSERT_EQ(Create("X", SDB_TYPE_COMPOSITE, "S;F;K;B"), SDB_OK);
  // "xy" and its NUL, two fixed bytes, a length word with one data byte, and one byte: 11 in all.
  EXPECT_EQ(Size("X"), 3u + 2u + 5u + 1u);
  /* S takes its text to the NUL, F its two bytes, K its length word. */
  ASSERT_EQ(Write("X", Bytes("ab\0" "FF" "\1\0\0\0q" "\3")), SDB_OK);
  EXPECT_EQ(Read("S"), Bytes("ab\0"));
  EXPECT_EQ(Read("F"), "FF");
  EXPECT_EQ(Read("K"), Bytes("\1\0\0\0q"));
  EXPECT_EQ(Read("B"), Bytes("\3"));
  EXPECT_EQ(Read("X"), Bytes("ab\0" "FF" "\1\0\0\0q" "\3"));
}

TEST_F(CompositeTest, CyclesAreRefused) {
  ASSERT_EQ(Create("D", SDB_TYPE_COMPOSITE, "A;C"), SDB_OK); /* C: no list yet */
  // Only the entries that would close a loop are left out; the call itself succeeds and B stays as
  // C's single member.
  ASSERT_EQ(server->WriteItemString(user, s, "C", "B;D;C"), SDB_OK); /* D holds C, C is C */
  EXPECT_EQ(Size("C"), 1u);
  // Four bytes for A and one for C, which is itself a composite holding just B.
  EXPECT_EQ(Size("D"), 5u);
  // The data is split through both levels: four bytes go to A, the fifth goes to C and from there
  // to B.
  ASSERT_EQ(Write("D", Bytes("\1\0\0\0\2")), SDB_OK);
  EXPECT_EQ(Read("B"), Bytes("\2"));
}

TEST_F(CompositeTest, DeletingAMemberOrTheComposite) {
  // A is listed twice and counts twice, 4 + 1 + 4.
  ASSERT_EQ(server->WriteItemString(user, s, "C", "A;B;A"), SDB_OK);
  EXPECT_EQ(Size("C"), 9u);
  ASSERT_EQ(server->DeleteItem(user, s, "A"), SDB_OK);
  // Deleting the item removes both of its places in the list, so the next data byte goes to B.
  EXPECT_EQ(Size("C"), 1u);
  ASSERT_EQ(Write("C", Bytes("\4")), SDB_OK);
  EXPECT_EQ(Read("B"), Bytes("\4"));
  ASSERT_EQ(server->DeleteItem(user, s, "C"), SDB_OK);
  host.Clear();
  ASSERT_EQ(Write("B", Bytes("\5")), SDB_OK); /* no composite left to tell */
  // Compares the complete pulse list, which also fixes the order: Updated comes before Changed.
  EXPECT_EQ(host.Pulses(), std::vector<std::string>({Ev("B", "Updated"), Ev("B", "Changed")}));
}

TEST_F(CompositeTest, RetypingDropsTheMemberLinks) {
  ASSERT_EQ(server->WriteItemString(user, s, "C", "A;B;"), SDB_OK);
  SdbItemInfo info{};
  info.type = SDB_TYPE_DWORD;
  // Once C is a dword, a write to A no longer reaches it, and C starts again as a zero value of
  // its new type.
  ASSERT_EQ(server->SetItemInfo(user, s, "C", info), SDB_OK);
  host.Clear();
  ASSERT_EQ(Write("A", Bytes("\5\0\0\0")), SDB_OK);
  EXPECT_EQ(host.Count(Ev("C", "Updated")), 0);
  EXPECT_EQ(Read("C"), Bytes("\0\0\0\0"));
}

}  // namespace
}  // namespace sdb::test
