// A conflict whose targets hold several members of the finishing group
// (items 1296-1301): the message names the group once, and the other
// targets still follow it.
#include <gtest/gtest.h>

#include <string>

#include "dddbuild.h"
#include "engine_fixture.h"
#include "rule_engine.h"
#include "rule_messages.h"

using namespace pdrv;

namespace {

/* Item 13 with option 1, whose kind-2 rule holds while 1296, 1297, 1299
 * and 16 are all set. */
struct GroupConflict : ModelFixture {
  dddb::Model MakeModel() override {
    dddb::Model m;
    m.modelName = "Group Test";
    m.Add(4, 13, dddb::ItemBody(kFormat, "Source", 3, 1, 0, {1}, {}, {}, 0));
    m.Add(14, 1, dddb::OptionBody("Tray 1", 0, 0, 0, {1}, {}, Num(13, 1), 0));
    m.Add(4, 16, dddb::ItemBody(kFormat, "Duplex", 3, 1, 0, {2}, {}, {}, 0));
    m.Add(14, 2, dddb::OptionBody("Long edge", 0, 0, 0, {}, {}, Num(16, 2), 0));
    m.Add(7, 1, dddb::RuleBody(C(13, 1, 1), 2, "group",
                               {C(1296, 1, 1, 1), C(1297, 1, 1, 1), C(1299, 1, 1, 1), C(16, 1, 2, 3)}, {}));
    return m;
  }
};

TEST_F(GroupConflict, GroupListedOnce) {
  ScriptedBoxes boxes;
  for (WORD id : {1296, 1297, 1299}) Set(id, 1);
  Set(16, 2);
  RuleContext r = rc();
  uint32_t v = 1;
  const ItemChange change{13, TypeOf(13), &v};
  RuleResult *res = rule_NewResult();
  ASSERT_NE(res, nullptr);
  ASSERT_EQ(rule_AddRuleNumber(0, res, 1), 0);
  res->kind = 2;
  boxes.script.answer = IDOK;
  EXPECT_EQ(rule_HandleConflictCore(GetModuleHandleW(nullptr), nullptr, 0, &r, &change, u"", u"", res), 3);
  EXPECT_EQ(boxes.script.text, u"Source Tray 1 conflicts with:\nFinishing group: On\nDuplex: Long edge\n");
  rule_FreeResult(res);
}

}  // namespace
