/*
 * mfc_test.cpp - the framework: message maps with reflection (a list's
 * custom draw and refused change handled by the list itself, a button's
 * click by itself or also by its dialog), a template copied with another
 * font, a user-interface thread started suspended with its thread
 * messages and self-deletion, a worker kept after it ends, an
 * application whose InitInstance answers FALSE, CString, lists and a
 * framework program's modal dialog driven from another process.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "afxwin.h"
#include "child.h"
#include "pl/root.h"

namespace {

std::vector<std::string> g_heard;
HANDLE g_up; /* set by CTestDialog's OnInitDialog when not NULL */

/* A list that draws and guards itself (reflected notifications). */
class CGuardedList : public CListCtrl {
 public:
  BOOL refuse = TRUE;

 protected:
  void OnCustomDraw(NMHDR *, LRESULT *r) {
    g_heard.push_back("list draws");
    *r = CDRF_NOTIFYITEMDRAW;
  }
  void OnItemChanging(NMHDR *, LRESULT *r) {
    g_heard.push_back("list changing");
    *r = refuse;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CGuardedList, CListCtrl)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
ON_NOTIFY_REFLECT(LVN_ITEMCHANGING, OnItemChanging)
END_MESSAGE_MAP()

/* A button that hears its own click and lets its dialog hear it too. */
class CSharingButton : public CButton {
 protected:
  BOOL OnClicked() {
    g_heard.push_back("button clicked");
    return FALSE;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CSharingButton, CButton)
ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
END_MESSAGE_MAP()

class CTestDialog : public CDialog {
 public:
  CTestDialog() : CDialog(100) {}
  CGuardedList list;
  CSharingButton check;
  int result = IDOK;

 protected:
  BOOL OnInitDialog() override {
    list.SubclassDlgItem(1200, this);
    check.SubclassDlgItem(1101, this);
    list.InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
    list.InsertItem(0, u"Office Laser");
    g_heard.push_back("init");
    if (g_up) SetEvent(g_up);
    return TRUE;
  }
  void OnListChanging(NMHDR *, LRESULT *) { g_heard.push_back("dialog changing"); }
  void OnCheck() { g_heard.push_back("dialog check"); }
  LRESULT OnApp(WPARAM w, LPARAM) { return LRESULT(w * 2); }
  void OnOK() override {
    CString t;
    GetDlgItem(1100)->GetWindowText(t);
    EndDialog(t == u"Office" ? 7 : 8);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTestDialog, CDialog)
ON_NOTIFY(LVN_ITEMCHANGING, 1200, OnListChanging)
ON_BN_CLICKED(1101, OnCheck)
ON_MESSAGE(WM_APP, OnApp)
END_MESSAGE_MAP()

TEST(Framework, MessageMapsAndReflection) {
  CTestDialog d;
  ASSERT_TRUE(d.Create(100));
  ASSERT_NE(d.m_hWnd, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(d.m_hWnd), &d);
  EXPECT_EQ(d.SendMessage(WM_APP, 21), 42);
  /* The list's own map answers its notifications; the dialog hears none. */
  g_heard.clear();
  EXPECT_FALSE(d.list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED));
  EXPECT_EQ(g_heard, (std::vector<std::string>{"list changing"}));
  EXPECT_EQ(d.list.GetItemState(0, LVIS_SELECTED), 0u);
  d.list.refuse = FALSE;
  EXPECT_TRUE(d.list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED));
  g_heard.clear();
  d.list.Invalidate();
  d.list.UpdateWindow();
  ASSERT_FALSE(g_heard.empty());
  EXPECT_EQ(g_heard.front(), "list draws");
  /* _EX answering FALSE: the button, then its dialog. */
  g_heard.clear();
  d.SendMessage(WM_COMMAND, MAKEWPARAM(1101, BN_CLICKED), LPARAM(d.check.m_hWnd));
  EXPECT_EQ(g_heard, (std::vector<std::string>{"button clicked", "dialog check"}));
  EXPECT_EQ(d.list.GetItemText(0, 0), u"Office Laser");
  HWND h = d.m_hWnd;
  d.DestroyWindow();
  EXPECT_EQ(d.m_hWnd, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
}

TEST(Framework, TemplateCopiedWithAnotherFont) {
  CDialogTemplate t;
  ASSERT_TRUE(t.Load(MAKEINTRESOURCEW(100)));
  CString face;
  WORD points = 0;
  ASSERT_TRUE(t.GetFont(face, points));
  EXPECT_EQ(face, u"MS Shell Dlg");
  EXPECT_EQ(points, 8);
  ASSERT_TRUE(t.SetFont(u"MS UI Gothic", 9));
  ASSERT_TRUE(t.GetFont(face, points));
  EXPECT_EQ(face, u"MS UI Gothic");
  EXPECT_EQ(points, 9);
  CTestDialog d;
  ASSERT_TRUE(d.CreateIndirect(t.Template()));
  /* Every control is there, in the new font. */
  for (int id : {1100, 1101, 1200, IDOK, IDCANCEL}) EXPECT_NE(::GetDlgItem(d.m_hWnd, id), nullptr) << id;
  LOGFONTW lf{};
  GetObjectW(reinterpret_cast<HFONT>(d.SendMessage(WM_GETFONT)), sizeof lf, &lf);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"MS UI Gothic");
  d.DestroyWindow();
  /* A malformed template is refused. */
  const BYTE cut[20] = {1, 0, 0xFF, 0xFF};
  EXPECT_FALSE(t.SetTemplate(cut, sizeof cut));
}

/* ---- threads ------------------------------------------------------------------------ */

HANDLE g_started, g_worked, g_gone;

class CUiThread : public CWinThread {
  DECLARE_DYNCREATE(CUiThread)
 public:
  ~CUiThread() override { SetEvent(g_gone); }
  BOOL InitInstance() override {
    SetEvent(g_started);
    return TRUE;
  }

 protected:
  void OnWork(WPARAM w, LPARAM) {
    if (w == 3) SetEvent(g_worked);
  }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CUiThread, CWinThread)
BEGIN_MESSAGE_MAP(CUiThread, CWinThread)
ON_THREAD_MESSAGE(WM_APP + 7, OnWork)
END_MESSAGE_MAP()

UINT Worker(LPVOID p) { return *static_cast<UINT *>(p) + 1; }

TEST(Framework, ThreadsSuspendedSelfDeletingAndKept) {
  g_started = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g_worked = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g_gone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  CWinThread *t = AfxBeginThread(RUNTIME_CLASS(CUiThread), 0, 0, CREATE_SUSPENDED);
  ASSERT_NE(t, nullptr);
  const DWORD id = t->m_nThreadID;
  /* Suspended: its InitInstance has not run. */
  EXPECT_EQ(WaitForSingleObject(g_started, 0), DWORD(WAIT_TIMEOUT));
  t->ResumeThread(); /* from here on it may end and delete itself at any time */
  /* Its queue exists once it runs; the thread message reaches the map. */
  while (!PostThreadMessageW(id, WM_APP + 7, 3, 0)) std::this_thread::yield();
  ASSERT_EQ(WaitForSingleObject(g_worked, 30000), WAIT_OBJECT_0);
  PostThreadMessageW(id, WM_QUIT, 0, 0);
  /* The loop ended and the object deleted itself. */
  ASSERT_EQ(WaitForSingleObject(g_gone, 30000), WAIT_OBJECT_0);
  DWORD code = 0;

  /* A worker kept after it ends. */
  UINT in = 41;
  CWinThread *w = AfxBeginThread(Worker, &in, 0, 0, CREATE_SUSPENDED);
  ASSERT_NE(w, nullptr);
  w->m_bAutoDelete = FALSE;
  w->ResumeThread();
  ASSERT_EQ(WaitForSingleObject(w->m_hThread, 30000), WAIT_OBJECT_0);
  GetExitCodeThread(w->m_hThread, &code);
  EXPECT_EQ(code, 42u);
  delete w;
  CloseHandle(g_started);
  CloseHandle(g_worked);
  CloseHandle(g_gone);
}

class CNoLoopApp : public CWinApp {
 public:
  CNoLoopApp() : CWinApp(u"No loop") {}
  BOOL InitInstance() override { return FALSE; }
  int ExitInstance() override { return 3; }
};

TEST(Framework, InitInstanceFalseRunsNoLoop) {
  CNoLoopApp app;
  ASSERT_EQ(AfxGetApp(), &app);
  /* A loop would have taken this message (and waited for more). */
  MSG m;
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE); /* the thread's queue */
  PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
  EXPECT_EQ(AfxWinMain(), 3);
  EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_APP, WM_APP, PM_REMOVE));
}

TEST(Framework, StringsAndLists) {
  CString s;
  s.Format(u"%s: %d%% of %5.1f, %-4hs|%04X", u"Toner", 42, 3.25, "ab", 0xBEEFu);
  EXPECT_EQ(s, u"Toner: 42% of   3.2, ab  |BEEF");
  ASSERT_TRUE(s.LoadString(57504));
  EXPECT_EQ(s.Left(9), u"Launcher:");
  EXPECT_EQ(s.Mid(s.Find(u':') + 1), u"Framework Test");
  CString t(u"  padded \t");
  EXPECT_EQ(t.Trim(), u"padded");
  CStringList l;
  l.AddTail(u"b");
  l.AddHead(u"a");
  l.AddTail(u"c");
  std::u16string all;
  for (POSITION p = l.GetHeadPosition(); p;) all += l.GetNext(p).Str();
  EXPECT_EQ(all, u"abc");
  l.RemoveAt(l.Find(u"b"));
  EXPECT_EQ(l.GetCount(), 2);
  CCriticalSection cs;
  {
    CSingleLock lock(&cs, TRUE);
    EXPECT_TRUE(lock.IsLocked());
  }
  CEvent e(FALSE, TRUE);
  e.SetEvent();
  EXPECT_TRUE(e.Lock(0));
}

/* ---- a framework program driven from another process -------------------------------- */

class CDriven : public CWinApp {
 public:
  BOOL InitInstance() override {
    CTestDialog dlg;
    m_pMainWnd = &dlg;
    /* The test looks the dialog up by its caption once told. */
    g_up = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"FrameworkDialogUp");
    code = int(dlg.DoModal());
    m_pMainWnd = nullptr;
    return FALSE;
  }
  int ExitInstance() override { return code; }
  int code = -1;
};

PL_CHILD_MAIN(framework_program) {
  CDriven app;
  return AfxWinMain();
}

TEST(Framework, AProgramsModalDialogDrivenFromAnotherProcess) {
  const std::string script = pl::RootPath("framework-script.txt");
  std::ofstream(script) << "dialog\tFramework Dialog\t*\tleave\t*\n";
  setenv("PL_UI_SCRIPT", script.c_str(), 1);
  HANDLE up = CreateEventW(nullptr, FALSE, FALSE, u"FrameworkDialogUp");
  auto child = pl::test::RunChild("framework_program", {}, {.wait = false});
  unsetenv("PL_UI_SCRIPT");
  ASSERT_EQ(WaitForSingleObject(up, 30000), WAIT_OBJECT_0);
  HWND d = FindWindowW(u"#32770", u"Framework Dialog");
  ASSERT_NE(d, nullptr);
  /* Another process types into the edit and presses OK. */
  HWND edit = FindWindowExW(d, nullptr, u"Edit", nullptr);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Office")));
  PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  const auto r = pl::test::WaitChild(child);
  EXPECT_EQ(r.exitCode, 7) << r.output;
  CloseHandle(up);
}

}  // namespace
