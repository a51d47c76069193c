/*
 * mpr_test.cpp - mpr.dll's enumeration: open and close with a network,
 * ERROR_NO_NETWORK when the profile has none, bad arguments.
 */
#include <gtest/gtest.h>

#include "pl/root.h"
#include "windows.h"
#include "winnetwk.h"

namespace {

TEST(Mpr, EnumerationFollowsTheProfile) {
  HANDLE e = nullptr;
  ASSERT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, &e), static_cast<DWORD>(NO_ERROR));
  EXPECT_NE(e, nullptr);
  EXPECT_EQ(WNetCloseEnum(e), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(WNetCloseEnum(e), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "closed once";
  ASSERT_TRUE(pl::SetProfileValue("Network", "Present", "0"));
  EXPECT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, &e), static_cast<DWORD>(ERROR_NO_NETWORK));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_NETWORK));
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(WNetOpenEnumA(9, RESOURCETYPE_ANY, 0, nullptr, &e), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, nullptr),
            static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WNetCloseEnum(event), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "not an enumeration";
  CloseHandle(event);
}

}  // namespace
