// The job pipeline's pure parts: the play orders, the framing's lines
// and the prepared header's patches, and the job-information block.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "escape.h"
#include "jobframe.h"
#include "jobinfo.h"
#include "pageorder.h"
#include "pl/le.h"

namespace {

using namespace pdrv;

TEST(PageOrder, PlayOrdersAsATable) {
  struct Case {
    int count;
    bool reverse;
    int pass;
    std::vector<int> order;
  } cases[] = {
      {5, false, kPassOnly, {0, 1, 2, 3, 4}},
      {5, true, kPassOnly, {4, 3, 2, 1, 0}},
      {4, false, kPassFirst, {3, 1}},   // the backs, last first
      {4, false, kPassSecond, {0, 2}},  // then the fronts in order
      {5, false, kPassFirst, {3, 1}},
      {5, false, kPassSecond, {0, 2, 4}},
      {5, true, kPassFirst, {3, 1}},    // manual duplex wins over reverse order
      {1, false, kPassFirst, {}},
      {0, false, kPassOnly, {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(job_OrderPages(c.count, c.reverse, c.pass), c.order) << c.count << " " << c.reverse << " " << c.pass;
}

TEST(PageOrder, BookletSidesUnderManualDuplexVisitEachSideOnce) {
  struct Case {
    int sides, pass;
    std::vector<int> order;
  } cases[] = {
      {4, 0, {3, 1, 0, 2}},
      {3, 0, {1, 0, 2}},  // an odd count (a booklet with a cover): each side once
      {5, 0, {3, 1, 0, 2, 4}},
      {3, kPassFirst, {1}},
      {3, kPassSecond, {0, 2}},
      {1, 0, {0}},
  };
  for (const Case &c : cases) EXPECT_EQ(job_BookletSideOrder(c.sides, c.pass), c.order) << c.sides << "/" << c.pass;
}

TEST(JobFraming, PclXlLineVersions) {
  EXPECT_EQ(job_PclXlLine(0x03000102), ") HP-PCL XL;2;0;QVXPL2-0.1.2\n");
  EXPECT_EQ(job_PclXlLine(0x02000000), ") HP-PCL XL;2;0;QVXPL2-0.0.0\n");
  EXPECT_EQ(job_PclXlLine(0x05000000), ") HP-PCL XL;2;0;QVXPL2-1.0.0\n");
}

/* A kept set of one or two slots of size b with the given texts and
 * placeholder offsets. */
struct Set {
  std::vector<BYTE> slots;
  std::vector<DWORD> t1, t2;
  KeptJobHeaders kept{};
  Set(DWORD b, std::vector<std::string> texts, std::vector<DWORD> bktp, std::vector<DWORD> side2)
      : slots(b * texts.size()), t1(bktp), t2(side2) {
    for (size_t i = 0; i < texts.size(); ++i) {
      pl_put32(&slots[b * i], DWORD(texts[i].size()));
      memcpy(&slots[b * i + 4], texts[i].data(), texts[i].size());
    }
    kept = KeptJobHeaders{DWORD(texts.size()), b, slots.data(), t1.data(), t2.data()};
  }
};

TEST(JobFraming, PreparedHeadersArePatchedOnlyInsideTheirSlots) {
  const std::string blank28(28, ' '), blank38(38, ' '), blank20(20, ' ');
  const std::string head = "\x1B%-12345X@PJL JOB\n";
  std::string text;
  {
    // Side 2 of a manual-duplex job of 5 sides: the value 3, right-aligned.
    Set s(200, {head + blank28 + "\n"}, {0}, {DWORD(head.size())});
    ASSERT_EQ(job_PatchSlot(&s.kept, 0, 3, 0, FALSE, &text), 0);
    EXPECT_EQ(text, head + "@PJL SET QRASIDE2START=    3\n");
  }
  {
    // Both @BKTP forms.
    Set a(200, {head + blank38 + "\n"}, {DWORD(head.size())}, {0});
    ASSERT_EQ(job_PatchSlot(&a.kept, 0, 1, 6, TRUE, &text), 0);
    EXPECT_EQ(text, head + "@PJL SET JOBATTR=\"@BKTP=6\"" + std::string(38 - 26, ' ') + "\n");
    Set b(200, {head + blank20 + "\n"}, {DWORD(head.size())}, {0});
    ASSERT_EQ(job_PatchSlot(&b.kept, 0, 1, 12, FALSE, &text), 0);
    EXPECT_EQ(text, head + "@BKTP=12" + std::string(12, ' ') + "\n");
  }
  {
    // Offsets 0: sent unchanged.
    Set s(200, {head}, {0}, {0});
    ASSERT_EQ(job_PatchSlot(&s.kept, 0, 3, 6, FALSE, &text), 0);
    EXPECT_EQ(text, head);
  }
  // Refused: a destination past the count, a placeholder running past the
  // text, a value wider than its placeholder, a slot length past its slot.
  Set s(64, {head + blank28}, {0}, {DWORD(head.size())});
  EXPECT_EQ(job_PatchSlot(&s.kept, 1, 3, 0, FALSE, &text), -1);
  Set near(64, {head + blank20}, {0}, {DWORD(head.size())});
  EXPECT_EQ(job_PatchSlot(&near.kept, 0, 3, 0, FALSE, &text), -1);
  EXPECT_EQ(job_PatchSlot(&s.kept, 0, 1234567, 0, FALSE, &text), -1) << "%5d above 99999 does not fit";
  pl_put32(s.slots.data(), 61);
  EXPECT_EQ(job_PatchSlot(&s.kept, 0, 3, 0, FALSE, &text), -1);
}

std::string AllLines(JobInfoComment *info) {
  std::string out;
  char piece[kJobInfoPiece];
  BOOL more = TRUE;
  int calls = 0;
  while (more) {
    const DWORD n = jinfo_NextLines(info, piece, &more);
    EXPECT_LE(n, kJobInfoPiece);
    if (n) {
      EXPECT_EQ(piece[n - 1], '\n') << "whole lines only";
    }
    out.append(piece, n);
    if (++calls > 1000) break;
  }
  return out;
}

TEST(JobInformation, GoldenBlocksProducedTwice) {
  const std::string p = "@PJL COMMENT QVJOBINFO ";
  JobInfoComment *info = jinfo_Create();
  ASSERT_NE(info, nullptr);
  // No page entries: VERSION, BEGIN, the totals and END.
  JobInfoTotals t{0, 0, 2, 1, 0, 1, 1, 0, 1, 1, 0, 0, 3, 6};
  jinfo_SetTotals(info, 0x03000102, t);
  const std::string none = AllLines(info);
  EXPECT_EQ(none, p + "VERSION=1.1.0\n" + p + "BEGIN\n" + p + "PDLTYPE=PDL[KRDL]:VERSION[0.1.2]\n" + p +
                      "JOBTYPE=PRINT\n" + p + "STOREDJOBTYPE=IMMEDIATE\n" + p + "JOBCOPIES=2\n" + p +
                      "PAGECOPIES=1\n" + p + "DUPLEXTYPE=SIMPLEX\n" + p + "NUP=1\n" + p + "POSTER=1\n" + p +
                      "BOOKLETTYPE=TYPE[NOBOOKLET]\n" + p + "PAGEORDER=NTO1\n" + p + "SLIPSHEET=NOSLIPSHEET\n" + p +
                      "TONERSAVE=OFF\n" + p + "LOGICALPAGES=3\n" + p + "ESTIMATEDSHEETS=6\n" + p + "END\n");
  EXPECT_EQ(AllLines(info), none) << "the block can be produced again";
  // With pages: a colour side and a blank back (not a physical page).
  jinfo_Reset(info);
  ASSERT_EQ(jinfo_AddPage(info, 1, 3, 1, 0, 2100, 2970, FALSE), 0);
  ASSERT_EQ(jinfo_AddPage(info, 3, 0, 1, 0, 2970, 2100, FALSE), 0);
  jinfo_SetTotals(info, 0x03000000, t);
  const std::string two = AllLines(info);
  EXPECT_NE(two.find(p + "PHYSICALPAGES=1\n"), std::string::npos);
  EXPECT_NE(two.find(p + "PAGEINFOBEGIN\n" + p +
                     "PAGEINFO=SIZE[210.0X297.0]:MODE[COLOR]:COLORS[3]:INTRAY[1]:DUPLEX[SIMPLEX]\n" + p +
                     "PAGEINFO=SIZE[210.0X297.0]:MODE[EMPTY]:INTRAY[1]:DUPLEX[SIMPLEX]\n" + p + "PAGEINFOEND\n"),
            std::string::npos)
      << two;
  // Many entries come in pieces of whole lines.
  for (int i = 0; i < 40; ++i) jinfo_AddPage(info, 2, 0, 265, 1, 2159, 2794, TRUE);
  const std::string many = AllLines(info);
  EXPECT_NE(many.find("PAGEINFO=SIZE[*215.9X279.4]:MODE[MONOCHROME]:INTRAY[201]:DUPLEX[DUPLEX]\n"), std::string::npos);
  EXPECT_EQ(AllLines(info), many);
  jinfo_Free(info);
}

}  // namespace
