/*
 * thread.cpp - the framework's threads and application: CWinThread's
 * start (suspended or not), its loop with thread messages and
 * PreTranslateMessage, the message filter hook that gives
 * ProcessMessageFilter the messages of modal loops, self-deletion;
 * CWinApp, AfxWinMain, AfxBeginThread, AfxMessageBox, the resource handle
 * and the sync classes.
 */
#include <atomic>

#include "afxwin.h"

namespace {

std::atomic<CWinApp *> g_app{nullptr};   /* the process's application object  */
std::atomic<HINSTANCE> g_resources{nullptr}; /* AfxSetResourceHandle's            */
thread_local CWinThread *t_thread;       /* the thread object of this thread  */

thread_local bool t_filtering;          /* in ProcessMessageFilter (no reentry) */

LRESULT CALLBACK FilterHook(int code, WPARAM w, LPARAM l) {
  if (code >= 0 && t_thread && !t_filtering) {
    t_filtering = true;
    const BOOL swallowed = t_thread->ProcessMessageFilter(code, reinterpret_cast<MSG *>(l));
    t_filtering = false;
    if (swallowed) return TRUE;
  }
  return CallNextHookEx(nullptr, code, w, l);
}

}  // namespace

IMPLEMENT_DYNCREATE(CWinThread, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinThread, CCmdTarget)
END_MESSAGE_MAP()

CWinThread::~CWinThread() {
  if (m_hThread) CloseHandle(m_hThread);
}

void CWinThread::HookFilter() {
  t_thread = this;
  if (!m_hook) m_hook = SetWindowsHookExW(WH_MSGFILTER, FilterHook, nullptr, GetCurrentThreadId());
}

void CWinThread::UnhookFilter() {
  if (m_hook) UnhookWindowsHookEx(m_hook);
  m_hook = nullptr;
  if (t_thread == this) t_thread = nullptr;
}

DWORD WINAPI AfxThreadEntry(LPVOID p) {
  auto *t = static_cast<CWinThread *>(p);
  int code;
  if (t->m_pfnThreadProc) {
    code = int(t->m_pfnThreadProc(t->m_pThreadParams));
  } else {
    t->HookFilter();
    if (t->InitInstance()) {
      code = t->Run();
    } else {
      code = t->ExitInstance();
    }
    t->UnhookFilter();
  }
  if (t->m_bAutoDelete) delete t;
  return DWORD(code);
}

BOOL CWinThread::CreateThread(DWORD flags, UINT stack) {
  m_hThread = ::CreateThread(nullptr, stack, AfxThreadEntry, this, flags, &m_nThreadID);
  return m_hThread != nullptr;
}

BOOL CWinThread::ProcessMessageFilter(int code, MSG *msg) {
  if (!msg || code < 0) return FALSE;
  /* Another window's dialog or box loop: the main window's translation
   * (its keyboard filter, accelerators) sees the message first. */
  if (code == MSGF_DIALOGBOX && m_pMainWnd && m_pMainWnd->m_hWnd && msg->hwnd && msg->hwnd != m_pMainWnd->m_hWnd &&
      !IsChild(m_pMainWnd->m_hWnd, msg->hwnd)) {
    return m_pMainWnd->PreTranslateMessage(msg);
  }
  return FALSE;
}

BOOL CWinThread::PreTranslateMessage(MSG *msg) {
  /* The windows the message is for, inner first, up to the top. */
  for (HWND h = msg->hwnd; h; h = GetParent(h)) {
    if (CWnd *w = CWnd::FromHandlePermanent(h); w && w->PreTranslateMessage(msg)) return TRUE;
    if (!(GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) break;
  }
  return FALSE;
}

BOOL CWinThread::PumpMessage() {
  MSG m;
  const BOOL got = GetMessageW(&m, nullptr, 0, 0);
  if (got <= 0) {
    m_exitCode = got == 0 ? int(m.wParam) : -1;
    return FALSE;
  }
  if (!m.hwnd) {
    /* A thread message: the map's handler. */
    if (const AFX_MSGMAP_ENTRY *e = FindEntry(m.message, 0, 0); e && e->nSig == AfxSig_vwl) {
      Call(*e, m.wParam, m.lParam);
      return TRUE;
    }
  }
  if (!PreTranslateMessage(&m)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return TRUE;
}

int CWinThread::Run() {
  while (PumpMessage()) {
  }
  return ExitInstance();
}

CWinApp::CWinApp(const WCHAR *appName) : m_pszAppName(appName ? appName : u"") {
  m_bAutoDelete = FALSE; /* a static object of the program */
  CWinApp *none = nullptr;
  g_app.compare_exchange_strong(none, this);
}

CWinApp::~CWinApp() {
  CWinApp *self = this;
  g_app.compare_exchange_strong(self, nullptr);
}

CWinApp *AfxGetApp() { return g_app.load(); }

CWnd *AfxGetMainWnd() {
  if (t_thread && t_thread->m_pMainWnd) return t_thread->m_pMainWnd;
  CWinApp *app = AfxGetApp();
  return app ? app->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetResourceHandle() {
  HINSTANCE h = g_resources.load();
  return h ? h : GetModuleHandleW(nullptr);
}

void AfxSetResourceHandle(HINSTANCE h) { g_resources = h; }

int AfxWinMain() {
  CWinApp *app = AfxGetApp();
  if (!app) return -1;
  app->m_nThreadID = GetCurrentThreadId();
  app->HookFilter();
  int code;
  if (app->InitInstance()) {
    code = app->Run();
  } else {
    code = app->ExitInstance(); /* no loop */
  }
  app->UnhookFilter();
  return code;
}

namespace {

/* Starts t suspended, sets its priority, resumes it unless asked not to. */
CWinThread *Start(CWinThread *t, int priority, UINT stack, DWORD flags) {
  if (!t) return nullptr;
  if (!t->CreateThread(flags | CREATE_SUSPENDED, stack)) {
    delete t;
    return nullptr;
  }
  if (priority) SetThreadPriority(t->m_hThread, priority);
  if (!(flags & CREATE_SUSPENDED)) t->ResumeThread();
  return t;
}

}  // namespace

CWinThread *AfxBeginThread(CRuntimeClass *cls, int priority, UINT stack, DWORD flags) {
  return Start(cls ? dynamic_cast<CWinThread *>(cls->CreateObject()) : nullptr, priority, stack, flags);
}

CWinThread *AfxBeginThread(AFX_THREADPROC fn, LPVOID param, int priority, UINT stack, DWORD flags) {
  return Start(fn ? new CWinThread(fn, param) : nullptr, priority, stack, flags);
}

int AfxMessageBox(const WCHAR *text, UINT type, UINT) {
  CWinApp *app = AfxGetApp();
  CWnd *main = AfxGetMainWnd();
  const WCHAR *caption = app && !app->m_pszAppName.IsEmpty() ? static_cast<const WCHAR *>(app->m_pszAppName) : nullptr;
  return MessageBoxW(main ? main->m_hWnd : nullptr, text, caption, type);
}

int AfxMessageBox(UINT id, UINT type, UINT help) {
  CString s;
  s.LoadString(id);
  return AfxMessageBox(s, type, help);
}

/* ---- synchronisation ---------------------------------------------------------------- */

CSyncObject::~CSyncObject() {
  if (m_hObject) CloseHandle(m_hObject);
}

BOOL CSyncObject::Lock(DWORD ms) { return WaitForSingleObject(m_hObject, ms) == WAIT_OBJECT_0; }

CEvent::CEvent(BOOL initial, BOOL manual, const WCHAR *name) { m_hObject = CreateEventW(nullptr, manual, initial, name); }

CMutex::CMutex(BOOL owned, const WCHAR *name) { m_hObject = CreateMutexW(nullptr, owned, name); }
