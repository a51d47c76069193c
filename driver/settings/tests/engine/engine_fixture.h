// Helpers of the settings model's tests: builder values in an item's own
// type and description files written as real files of the machine root.
#ifndef PDRV_ENGINE_FIXTURE_H
#define PDRV_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include <vector>

#include "pl/msgbox.h"
#include "dddbuild.h"
#include "driver_context.h"
#include "item_access.h"
#include "item_table.h"
#include "kernel32.h"
#include "user32.h"
#include "pl/le.h"
#include "rule_engine.h"
#include "settings_blocks.h"

using namespace pdrv;
using dddb::Cond;
using dddb::Value;

namespace {

constexpr uint32_t kFormat = 0x1600;
inline const HANDLE kPrinter = (HANDLE)1;

/* The shown type of an item in the table. */
inline WORD TypeOf(WORD ddmid) {
  WORD stored = 0, iface = 0;
  ddm_FindItem(ddmid, &stored, &iface, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return iface ? iface : stored;
}

/* A value of the item's own type. */
inline Value Num(WORD ddmid, uint32_t v) {
  WORD t = TypeOf(ddmid);
  if (t == 2 || t == 3) return Value::Num16(uint8_t(t), uint16_t(v));
  if (t == 8 || t == 1) return t == 1 ? Value::Num32(1, v) : Value::Byte(8, uint8_t(v));
  return Value::Num32(uint8_t(t), v);
}

inline Cond C(WORD ddmid, uint8_t op, uint32_t v, uint8_t connector = 0) { return Cond{ddmid, op, 0, Num(ddmid, v), connector}; }

inline void Write(const std::u16string &path, const dddb::Bytes &b) {
  CreateDirectoryW(u"C:\\drv", nullptr);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, b.data(), DWORD(b.size()), &n, nullptr));
  CloseHandle(h);
}

/* What a scripted message box saw, and its answer. */
struct BoxScript {
  int shown = 0;           /* boxes shown       */
  HWND owner = nullptr;    /* the last owner    */
  std::u16string text;     /* the last text     */
  std::u16string caption;  /* the last caption  */
  UINT style = 0;          /* the last style    */
  int answer = IDOK;       /* what every box answers */
  static int Box(HWND owner, const WCHAR *text, const WCHAR *caption, UINT style, void *context) {
    auto *s = (BoxScript *)context;
    ++s->shown;
    s->owner = owner;
    s->text = text;
    s->caption = caption;
    s->style = style;
    return s->answer;
  }
};
/* Installs a BoxScript for the scope. */
struct ScriptedBoxes {
  BoxScript script;
  ScriptedBoxes() {
    pl::SetMessageBoxHook([this](HWND o, const WCHAR *t, const WCHAR *c, UINT s) {
      return BoxScript::Box(o, t, c, s, &script);
    });
  }
  ~ScriptedBoxes() { pl::SetMessageBoxHook(nullptr); }
};

/* A fresh context over a builder model written as C:\drv\E.DDD, and
 * real settings blocks read and written through the item core. */
struct ModelFixture : ::testing::Test {
  DriverContext *ctx = nullptr;
  std::vector<BYTE> settings = std::vector<BYTE>(kSettingsBlockSize);
  std::vector<BYTE> printerData = std::vector<BYTE>(kPrinterDataBlockSize);
  virtual dddb::Model MakeModel() = 0;
  void SetUp() override {
    dddb::Built b = dddb::Build(MakeModel());
    ASSERT_EQ(b.error, "");
    Write(u"C:\\drv\\E.DDD", b.primary);
    ctx = dctx_OpenFile(u"C:\\drv\\E.DDD", kPrinter);
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override { dctx_Close(ctx); }
  DEVMODEW *dm() { return (DEVMODEW *)settings.data(); }
  RuleContext rc() { return RuleContext{ctx, dm(), printerData.data()}; }
  void Set(WORD ddmid, uint32_t v) {
    WORD t = TypeOf(ddmid);
    BYTE buf[4];
    pl_put32(buf, v);
    INT32 size = (t == 2 || t == 3) ? 2 : (t == 8 ? 1 : 4);
    ASSERT_EQ(ddm_SetItem(ddmid, dm(), printerData.data(), t, size, buf), 0u) << ddmid;
  }
};

}  // namespace

#endif /* PDRV_ENGINE_FIXTURE_H */
