// Printers sharing a port: two queues of the supported driver on the
// port get client nodes, a queue of another model or on another port
// none, a queue without bidirectional support is muted, a deleted queue
// loses its node, and the port's printer name follows the first node
// when its own queue has none.
#include <algorithm>

#include "lm_fake.h"

using namespace lmtest;

namespace {

class LmShared : public LmPort {
 protected:
  void SetUp() override {
    LmPort::SetUp();
    srm = UseFakeSrm();
    ASSERT_NE(srm, nullptr);
  }
  /* The port's nodes by printer name, with their muted flag. */
  std::vector<std::pair<std::u16string, bool>> Nodes() {
    std::vector<std::pair<std::u16string, bool>> out;
    for (LmPrinterNode *n = ctx->nodes; n; n = n->next) {
      out.emplace_back(n->printerName, (n->flags & kLmNodeMuted) != 0);
    }
    return out;
  }
  FakeSrmState *srm = nullptr;
};

TEST_F(LmShared, WhichQueuesGetNodes) {
  AddSamePrinter(u"Second");
  SetBidi(kPrinter, true);
  InstallDriver(u"Other Model", nullptr);
  HANDLE other = AddPrinter(u"Other", u"USB001", u"Other Model", PRINTER_ATTRIBUTE_ENABLE_BIDI);
  ASSERT_NE(other, nullptr);
  ClosePrinter(other);
  HANDLE elsewhere = AddPrinter(u"Elsewhere", u"LPT1:", kDriverName, PRINTER_ATTRIBUTE_ENABLE_BIDI);
  ASSERT_NE(elsewhere, nullptr);
  ClosePrinter(elsewhere);

  EXPECT_EQ(lm_RefreshClients(ctx), 1);
  using Row = std::pair<std::u16string, bool>;
  EXPECT_EQ(Nodes(), (std::vector<Row>{{kPrinter, false}, {u"Second", true}}))
      << "the port's printer first; bidi off: muted; another model or port: none";
  EXPECT_TRUE(lm_NodeBound(ctx->nodes));
  /* Bidi comes on for Second; the port's printer is now one without a
   * node (another model): the port takes the first node's name. */
  SetBidi(u"Second", true);
  lm_Free(ctx->printerName);
  ctx->printerName = lm_DupW(u"Other");
  lm_RefreshClients(ctx);
  EXPECT_EQ(Nodes(), (std::vector<Row>{{kPrinter, false}, {u"Second", false}}));
  EXPECT_EQ(std::u16string(ctx->printerName), kPrinter);
  /* A queue deleted: its node goes, its handle is closed. */
  HANDLE p = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Second"), &p, &all));
  ASSERT_TRUE(DeletePrinter(p));
  ClosePrinter(p);
  lm_RefreshClients(ctx);
  EXPECT_EQ(Nodes(), (std::vector<Row>{{kPrinter, false}}));
  EXPECT_TRUE(Eventually([&] { return srm->Of("close", "Second").size() == 1; }))
      << "its handle goes when its watcher has ended";
}

TEST_F(LmShared, ListedByTheMonitorOfThePortsPrinter) {
  AddSamePrinter(u"Second");
  LmPortPrinter *list = nullptr;
  ASSERT_TRUE(lm_ListPortPrinters(ctx, &list));
  std::vector<std::u16string> names;
  for (LmPortPrinter *e = list; e; e = e->next) names.emplace_back(e->info->pPrinterName);
  lm_FreePortPrinters(list);
  EXPECT_EQ(names, (std::vector<std::u16string>{kPrinter, u"Second"}));
  /* A port whose printer is not listed compares with this monitor's
   * name: the unit driver names none, so nothing is listed. */
  lm_Free(ctx->printerName);
  ctx->printerName = lm_DupW(u"Not A Printer");
  ASSERT_TRUE(lm_ListPortPrinters(ctx, &list));
  EXPECT_EQ(list, nullptr);
}

}  // namespace
