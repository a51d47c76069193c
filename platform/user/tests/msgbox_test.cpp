// Tests of MessageBoxW: a hook sees owner, text, caption and style and
// answers; without one, or for an owner that is no window, the box fails.
#include <gtest/gtest.h>

#include <string>

#include "kernel32.h"
#include "user32.h"

namespace {

struct Seen {
  HWND owner = nullptr;
  std::u16string text, caption;
  UINT style = 0;
  int answer = 0;
};

int Record(HWND owner, const WCHAR *text, const WCHAR *caption, UINT style, void *context) {
  auto *s = (Seen *)context;
  s->owner = owner;
  s->text = text;
  s->caption = caption;
  s->style = style;
  return s->answer;
}

TEST(MessageBox, HookAnswersAndNoHookFails) {
  SetLastError(0);
  EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_OK), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
  Seen seen;
  seen.answer = IDCANCEL;
  EXPECT_EQ(pl::SetMessageBoxHook(Record, &seen), nullptr);
  EXPECT_EQ(MessageBoxW(nullptr, u"Paper does not fit", u"Printer", MB_OKCANCEL | MB_ICONWARNING), IDCANCEL);
  EXPECT_EQ(seen.text, u"Paper does not fit");
  EXPECT_EQ(seen.caption, u"Printer");
  EXPECT_EQ(seen.style, UINT(MB_OKCANCEL | MB_ICONWARNING));
  EXPECT_EQ(MessageBoxW(nullptr, nullptr, nullptr, MB_OK), IDCANCEL);
  EXPECT_EQ(seen.caption, u"Error");
  SetLastError(0);
  EXPECT_EQ(MessageBoxW((HWND)0x7777, u"x", u"y", MB_OK), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(pl::SetMessageBoxHook(nullptr, nullptr), &Record);
}

}  // namespace
