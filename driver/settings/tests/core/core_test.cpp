// The rendering library's build of the model linked alone: items reached
// only through the bound seam (here a small item store of the test).
#include <gtest/gtest.h>

#include <map>

#include "dddbuild.h"
#include "item_access.h"
#include "kernel32.h"
#include "pl/le.h"
#include "rule_engine.h"

using namespace pdrv;

namespace {

/* The test's item store: DDMID -> 16-bit value of type 3. */
std::map<WORD, WORD> g_items;

UINT StoreGet(WORD ddmid, const DEVMODEW *, const BYTE *, WORD *type, INT32 *size, void *value, WORD *loc) {
  auto it = g_items.find(ddmid);
  if (it == g_items.end()) return 16;
  *type = 3;
  *size = 2;
  UINT_PTR v = it->second;
  memcpy(value, &v, sizeof v);
  if (loc) *loc = 0;
  return 0;
}
UINT StoreSet(WORD ddmid, DEVMODEW *, BYTE *, WORD type, INT32, const void *value) {
  if (type != 3) return 2;
  g_items[ddmid] = pl_get16(value);
  return 0;
}

TEST(SettingsCore, EngineThroughTheSeam) {
  dddb::Model m;
  m.modelName = "Core";
  m.Add(4, 13, dddb::ItemBody(0x1600, "Source", 3, 1, 0, {1}, {}, {}, 0));
  m.Add(14, 1, dddb::OptionBody("Tray", 0, 0, 0, {1}, {}, dddb::Value::Num16(3, 1), 0));
  m.Add(7, 1, dddb::RuleBody(dddb::Cond{13, 1, 0, dddb::Value::Num16(3, 1), 0}, 7, "r",
                             {dddb::Cond{266, 1, 0, dddb::Value::Num16(3, 2), 3}}, {}));
  dddb::Built b = dddb::Build(m);
  ASSERT_EQ(b.error, "");
  HANDLE h = CreateFileW(u"C:\\C.DDD", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  WriteFile(h, b.primary.data(), DWORD(b.primary.size()), &n, nullptr);
  CloseHandle(h);
  DriverContext *ctx = dctx_OpenFile(u"C:\\C.DDD", (HANDLE)1);
  ASSERT_NE(ctx, nullptr);
  BYTE blocks[16] = {};
  RuleResult *r = rule_NewResult();
  WORD one = 1;
  /* Unbound: every read fails, the target cannot be tested. */
  ddm_BindItemAccess(nullptr, nullptr);
  EXPECT_EQ(rule_ChangeItem(0, (HANDLE)1, ctx, (DEVMODEW *)blocks, blocks, nullptr, 13, 3, &one, r, nullptr, 0), 0);
  EXPECT_EQ(r->kind, 0);
  ddm_BindItemAccess(StoreGet, StoreSet);
  g_items = {{266, 2}};
  rule_ResetResult(r);
  EXPECT_EQ(rule_ChangeItem(0, (HANDLE)1, ctx, (DEVMODEW *)blocks, blocks, nullptr, 13, 3, &one, r, nullptr, 0), 0);
  EXPECT_EQ(r->kind, 7);
  rule_FreeResult(r);
  dctx_Close(ctx);
  ddm_BindItemAccess(nullptr, nullptr);
}

}  // namespace
