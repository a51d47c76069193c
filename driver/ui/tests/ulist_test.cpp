// UiList: head order, insertion indexes, the any-second-key lookup,
// removal, and the null cases.
#include <gtest/gtest.h>

#include "ulist.h"

using namespace pdrv;

TEST(UiList, OrderIndexesAndLookups) {
  UiList *l = ulist_Create();
  ASSERT_NE(l, nullptr);
  int a = 1, b = 2, c = 3;
  EXPECT_TRUE(ulist_Add(l, 10, 0xFFFF, &a));
  EXPECT_TRUE(ulist_Add(l, 20, 7, &b));
  EXPECT_TRUE(ulist_Add(l, 30, 8, &c));
  EXPECT_FALSE(ulist_Add(l, 40, 0, nullptr));
  EXPECT_EQ(ulist_Count(l), 3);
  UiListEntry *next = nullptr;
  EXPECT_EQ(ulist_First(l, &next), &c);  // newest first
  EXPECT_EQ(ulist_Next(next, &next), &b);
  EXPECT_EQ(ulist_Next(next, &next), &a);
  EXPECT_EQ(next, nullptr);
  EXPECT_EQ(ulist_GetAt(l, 0)->data, &a);  // index 0 the oldest
  EXPECT_EQ(ulist_GetAt(l, 2)->data, &c);
  EXPECT_EQ(ulist_GetAt(l, 3), nullptr);
  UiListEntry *prev = nullptr;
  EXPECT_EQ(ulist_Find(l, 20, kAnyKey2, &prev)->data, &b);
  EXPECT_EQ(prev->data, &c);
  EXPECT_EQ(ulist_Find(l, 20, 6, nullptr), nullptr);
  EXPECT_FALSE(ulist_Remove(l, 99, kAnyKey2));
  EXPECT_EQ(ulist_Count(l), 3);
  EXPECT_TRUE(ulist_Remove(l, 20, 7));
  EXPECT_TRUE(ulist_RemoveAt(l, 0));
  EXPECT_EQ(ulist_Count(l), 1);
  EXPECT_EQ(ulist_First(l, nullptr), &c);
  EXPECT_TRUE(ulist_Destroy(&l));
  EXPECT_EQ(l, nullptr);
  EXPECT_FALSE(ulist_Destroy(nullptr));
  EXPECT_EQ(ulist_Count(nullptr), -1);
}
