// The model class: each class byte of header entry 23, the class-3-or-4
// test and the class-2 mode of a job (class 2, or class
// 4 printing a fax job).
#include <gtest/gtest.h>

#include <vector>

#include "dddbuild.h"
#include "driver_context.h"
#include "item_access.h"
#include "kernel32.h"
#include "model_class.h"
#include "settings_blocks.h"

using namespace pdrv;

namespace {

DriverContext *Open(const dddb::Model &m) {
  dddb::Built b = dddb::Build(m);
  EXPECT_EQ(b.error, "");
  CreateDirectoryW(u"C:\\drv", nullptr);
  HANDLE h = CreateFileW(u"C:\\drv\\C.DDD", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n = 0;
  WriteFile(h, b.primary.data(), DWORD(b.primary.size()), &n, nullptr);
  CloseHandle(h);
  return dctx_OpenFile(u"C:\\drv\\C.DDD", nullptr);
}

TEST(ModelClass, EachClassByte) {
  struct Row {
    int byte; /* header entry 23 */
    int modelClass;
    BOOL threeOrFour;
  } rows[] = {{0, 1, FALSE}, {1, 2, FALSE}, {2, 3, TRUE}, {3, 4, TRUE}, {4, 0, FALSE}, {255, 0, FALSE}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.byte);
    dddb::Model m;
    m.modelName = "Class";
    m.Num(23, uint32_t(r.byte));
    DriverContext *c = Open(m);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ddd_GetModelClass(c), r.modelClass);
    EXPECT_EQ(ddd_GetModelClassOf(&c->primary), r.modelClass);
    EXPECT_EQ(ddd_IsModelClass3or4(c), r.threeOrFour);
    dctx_Close(c);
  }
  EXPECT_EQ(ddd_GetModelClass(nullptr), 0);
  EXPECT_FALSE(ddd_IsModelClass3or4(nullptr));
}

TEST(ModelClass, ClassTwoMode) {
  std::vector<BYTE> block(kSettingsBlockSize, 0);
  DEVMODEW *dm = reinterpret_cast<DEVMODEW *>(block.data());
  struct Row {
    int byte;
    WORD v334;
    BOOL mode;
  } rows[] = {{1, 0, TRUE}, {3, 5, TRUE}, {3, 4, FALSE}, {2, 5, FALSE}, {0, 5, FALSE}};
  for (const Row &r : rows) {
    SCOPED_TRACE(std::to_string(r.byte) + "/" + std::to_string(r.v334));
    dddb::Model m;
    m.modelName = "Class";
    m.Num(23, uint32_t(r.byte));
    DriverContext *c = Open(m);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(ddm_SetItem(334, dm, nullptr, 3, 2, &r.v334), 0u);
    EXPECT_EQ(ddm_IsClass2Mode(c, dm), r.mode);
    EXPECT_FALSE(ddm_IsClass2Mode(c, nullptr) && r.byte == 3) << "an unreadable item 334 gives false";
    dctx_Close(c);
  }
}

}  // namespace
