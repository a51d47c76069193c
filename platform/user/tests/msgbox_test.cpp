/*
 * msgbox_test.cpp - message boxes: the hook answers first; the UI script
 * answers a real "#32770" box from inside its loop (in the box's
 * language); another thread finds it by class and caption and closes it
 * with a posted IDCANCEL; with nobody there the box is saved as a PNG and
 * answers its cancel answer at once, and outside tests a terminal answers
 * it; a child process's boxes are answered
 * by the script file its environment names.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "child.h"
#include "pl/input.h"
#include "pl/msgbox.h"
#include "pl/root.h"
#include "pl/uiscript.h"
#include "windows.h"

namespace {

using pl::UiAnswer;
using pl::UiEntry;
using pl::UiKind;

TEST(MessageBox, HookAnswersBeforeAnyBox) {
  HWND owner = nullptr;
  std::u16string text, caption;
  UINT style = 0;
  pl::SetMessageBoxHook([&](HWND o, const WCHAR *t, const WCHAR *c, UINT s) {
    owner = o;
    text = t;
    caption = c;
    style = s;
    /* No box window exists while the hook answers. */
    EXPECT_EQ(FindWindowW(u"#32770", nullptr), nullptr);
    return IDNO;
  });
  HWND fake = reinterpret_cast<HWND>(0x1234);
  EXPECT_EQ(MessageBoxW(fake, u"Replace?", u"Driver", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(owner, fake);
  EXPECT_EQ(text, u"Replace?");
  EXPECT_EQ(caption, u"Driver");
  EXPECT_EQ(style, UINT(MB_YESNO | MB_ICONQUESTION));
  MessageBoxW(nullptr, nullptr, nullptr, MB_OK);
  EXPECT_EQ(caption, u"Error"); /* a null caption shows "Error" */
  pl::SetMessageBoxHook(nullptr);
  const auto rec = pl::UiRecords();
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_EQ(rec[0].answer.value, IDNO);
}

std::u16string Text(HWND h) {
  WCHAR buf[128];
  const int n = GetWindowTextW(h, buf, 128);
  return std::u16string(buf, size_t(n > 0 ? n : 0));
}

/* What a message filter hook saw of the box while its loop ran. */
std::u16string g_seenNo; /* the text of its IDNO button ("-": none) */
bool g_ownerDisabled;    /* the owner was disabled meanwhile        */
HWND g_ownerWnd;

LRESULT CALLBACK BoxFilter(int code, WPARAM w, LPARAM l) {
  const MSG *m = reinterpret_cast<const MSG *>(l);
  if (code == MSGF_DIALOGBOX && m->hwnd) {
    HWND box = GetAncestor(m->hwnd, GA_ROOT);
    HWND no = GetDlgItem(box, IDNO);
    g_seenNo = no ? Text(no) : u"-";
    g_ownerDisabled = !IsWindowEnabled(g_ownerWnd);
  }
  return CallNextHookEx(nullptr, code, w, l);
}

TEST(MessageBox, ScriptAnswersARealBoxInItsLanguage) {
  HWND owner = CreateWindowExW(0, u"Edit", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 30, nullptr, nullptr, nullptr,
                               nullptr);
  SetFocus(owner);
  /* What the box holds is read by a message filter hook while its loop
   * runs. */
  struct Case {
    UINT type;
    LANGID lang;
    UiAnswer::Act act;
    int button;          /* the script's button                       */
    int want;            /* MessageBoxEx's answer                      */
    const char16_t *no;  /* the text of IDNO (null: no such button)    */
  } cases[] = {
      {MB_YESNO, 0x0409, UiAnswer::Act::Button, IDNO, IDNO, u"&No"},
      {MB_YESNO, 0x0411, UiAnswer::Act::Button, IDYES, IDYES, u"いいえ(&N)"},
      {MB_OKCANCEL, 0x0409, UiAnswer::Act::Button, IDRETRY, IDCANCEL, nullptr}, /* not a button: cancel */
      {MB_OK, 0x0409, UiAnswer::Act::Cancel, 0, IDOK, nullptr},                 /* OK alone: IDOK        */
      {MB_YESNO, 0x0409, UiAnswer::Act::Cancel, 0, IDNO, u"&No"},
  };
  g_ownerWnd = owner;
  HHOOK hook = SetWindowsHookExW(WH_MSGFILTER, BoxFilter, nullptr, GetCurrentThreadId());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    g_seenNo.clear();
    g_ownerDisabled = false;
    pl::SetUiScript({UiEntry{UiKind::Box, u"Driver", u"Paper*", UiAnswer{c.act, c.button, {}}, 1}});
    EXPECT_EQ(MessageBoxExW(owner, u"Paper out", u"Driver", c.type, c.lang), c.want);
    if (c.no) {
      EXPECT_EQ(g_seenNo, c.no);
    }
    EXPECT_TRUE(g_ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    /* The focus came back. */
    EXPECT_EQ(GetFocus(), owner);
  }
  UnhookWindowsHookEx(hook);
  EXPECT_EQ(pl::UiRecords().size(), std::size(cases));
  pl::ClearUiScript();
  DestroyWindow(owner);
}

TEST(MessageBox, FoundByClassAndCaptionAndClosedByAPost) {
  pl::SetUiScript({UiEntry{UiKind::Box, u"Status", u"*", UiAnswer{UiAnswer::Act::Leave, 0, {}}, 1}});
  std::thread closer([] {
    HWND box = nullptr;
    while (!(box = FindWindowW(u"#32770", u"Status"))) std::this_thread::yield();
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  EXPECT_EQ(MessageBoxW(nullptr, u"Printing", u"Status", MB_RETRYCANCEL), IDCANCEL);
  closer.join();
  pl::ClearUiScript();
}

TEST(MessageBox, NobodyThereSavesTheBoxAndAnswersCancel) {
  /* A process under no script and no hook: nobody can answer. */
  setenv("PL_UNDER_TEST", "0", 1);
  pl::ClearUiScript();
  pl::SetBoxTerminal(-2, -2); /* even when the tests run from a terminal */
  struct Case {
    UINT type;
    int want;
  } cases[] = {{MB_OK, IDOK}, {MB_YESNO, IDNO}, {MB_OKCANCEL | MB_ICONHAND, IDCANCEL}, {MB_ABORTRETRYIGNORE, IDIGNORE}};
  for (const Case &c : cases) EXPECT_EQ(MessageBoxW(nullptr, u"Insert paper", u"Printer", c.type), c.want);
  setenv("PL_UNDER_TEST", "1", 1);
  pl::SetBoxTerminal(-1, -1);
  const auto rec = pl::UiRecords();
  ASSERT_EQ(rec.size(), std::size(cases));
  EXPECT_EQ(rec[0].text, u"Insert paper");
  /* Each box was saved as a PNG in the root. */
  int pngs = 0;
  for (const auto &e : std::filesystem::directory_iterator(pl::MachineRoot())) {
    if (e.path().extension() == ".png" && e.path().filename().string().rfind("box-", 0) == 0) {
      ++pngs;
      EXPECT_GT(std::filesystem::file_size(e.path()), 100u);
    }
  }
  EXPECT_EQ(pngs, int(std::size(cases)));
}

TEST(MessageBox, OutsideTestsATerminalAnswers) {
  setenv("PL_UNDER_TEST", "0", 1);
  pl::ClearUiScript();
  struct Case {
    const char *typed;
    UINT type;
    int want;
  } cases[] = {
      {"2\n", MB_YESNOCANCEL, IDNO},                  /* a button's number        */
      {"Y\n", MB_YESNOCANCEL, IDYES},                 /* its first letter          */
      {"\n", MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},  /* Enter: the default button */
      {"x\n9\nr\n", MB_RETRYCANCEL, IDRETRY},         /* asked again after a miss  */
      {"", MB_YESNO, IDNO},                           /* end of input: cancel      */
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(write(in[1], c.typed, strlen(c.typed)), ssize_t(strlen(c.typed)));
    close(in[1]);
    pl::SetBoxTerminal(in[0], out[1]);
    EXPECT_EQ(MessageBoxW(nullptr, u"Replace the toner?", u"Toner", c.type), c.want);
    close(out[1]);
    std::string shown;
    char buf[512];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) shown.append(buf, size_t(n));
    EXPECT_NE(shown.find("[Toner]\nReplace the toner?\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("1) "), std::string::npos);
    close(in[0]);
    close(out[0]);
  }
  pl::SetBoxTerminal(-1, -1);
  setenv("PL_UNDER_TEST", "1", 1);
  /* Recorded as the terminal's answers; no box was saved. */
  const auto rec = pl::UiRecords();
  ASSERT_EQ(rec.size(), std::size(cases));
  EXPECT_EQ(rec[1].answer.value, IDYES);
  for (const auto &e : std::filesystem::directory_iterator(pl::MachineRoot())) {
    EXPECT_NE(e.path().filename().string().rfind("box-", 0), 0u) << e.path();
  }
}

PL_CHILD_MAIN(box_child) {
  return MessageBoxW(nullptr, u"Replace the toner?", u"Toner", MB_YESNOCANCEL);
}

TEST(MessageBox, ChildAnsweredByItsScriptFile) {
  const std::string path = pl::RootPath("child-script.txt");
  std::ofstream(path) << "# the child's boxes\nbox\tToner\t*toner*\tbutton NO\n";
  setenv("PL_UI_SCRIPT", path.c_str(), 1);
  auto r = pl::test::RunChild("box_child");
  unsetenv("PL_UI_SCRIPT");
  EXPECT_EQ(r.exitCode, IDNO) << r.output;
  std::ifstream log(pl::RootPath("ui.log"));
  std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("Toner"), std::string::npos) << all;
}

}  // namespace
