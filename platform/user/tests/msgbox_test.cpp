// MessageBoxW: the hook sees owner, text, caption and style and answers;
// without a hook no box can be shown.
#include <gtest/gtest.h>

#include <string>

#include "kernel32.h"
#include "pl/msgbox.h"
#include "user32.h"

TEST(MessageBox, HookSeesTheBoxAndAnswers) {
  HWND owner = nullptr;
  std::u16string text, caption;
  UINT style = 0;
  pl::SetMessageBoxHook([&](HWND o, const WCHAR *t, const WCHAR *c, UINT s) {
    owner = o;
    text = t;
    caption = c;
    style = s;
    return IDNO;
  });
  HWND fake = reinterpret_cast<HWND>(0x1234);
  EXPECT_EQ(MessageBoxW(fake, u"Replace?", u"Driver", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(owner, fake);
  EXPECT_EQ(text, u"Replace?");
  EXPECT_EQ(caption, u"Driver");
  EXPECT_EQ(style, UINT(MB_YESNO | MB_ICONQUESTION));
  MessageBoxW(nullptr, nullptr, nullptr, MB_OK);
  EXPECT_EQ(caption, u"Error");  // a null caption shows "Error"
  pl::SetMessageBoxHook(nullptr);
  SetLastError(0);
  EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", MB_OK), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
}
