/*
 * afxwin.h - the application framework (platform/mfc): the classes and
 * macros of the framework the programs are written in, over user32,
 * gdi32 and comctl32.  Only what the programs use is here.
 *
 * Message maps: BEGIN_MESSAGE_MAP / END_MESSAGE_MAP list a class's
 * handlers; a message not in the class's map is looked up in its base's,
 * then goes to the window's default procedure.  A control's WM_COMMAND
 * and WM_NOTIFY are first offered to the control's own object (reflection:
 * ON_CONTROL_REFLECT, ON_NOTIFY_REFLECT; a reflected handler answers the
 * parent's message, its *pResult the WM_NOTIFY result), then to the
 * parent's map.  ON_COMMAND also matches a button's BN_CLICKED (code 0).
 *
 * Threads: a CWinThread runs InitInstance, then (when it answered TRUE)
 * its message loop (thread messages through ON_THREAD_MESSAGE, the others
 * through PreTranslateMessage of the windows they are for, then
 * dispatched; ProcessMessageFilter sees the messages of modal loops
 * first), then ExitInstance; it deletes itself at the end unless
 * m_bAutoDelete was cleared.  CWinApp is the process's thread object:
 * AfxWinMain runs it; an InitInstance answering FALSE ends the program
 * without a loop.
 *
 * Windows: a CWnd is bound to its window from its creation (the
 * framework's classes) or from SubclassWindow/SubclassDlgItem (any
 * window) until WM_NCDESTROY, after which PostNcDestroy runs (a
 * CFrameWnd deletes itself there).  CWnd::FromHandle answers the bound
 * object, else a temporary one of the calling thread.
 */
#ifndef PL_AFXWIN_H
#define PL_AFXWIN_H

#include <stdarg.h>

#include <bit>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "commctrl.h"
#include "windows.h"

/* ---- strings ------------------------------------------------------------------------ */

class CString {
 public:
  CString() = default;
  CString(const WCHAR *s) : s_(s ? s : u"") {}
  CString(const WCHAR *s, int n) : s_(s, size_t(n > 0 ? n : 0)) {}
  CString(const char *ansi);
  CString(std::u16string s) : s_(std::move(s)) {}
  CString(WCHAR c, int n = 1) : s_(size_t(n > 0 ? n : 0), c) {}
  operator const WCHAR *() const { return s_.c_str(); }
  const std::u16string &Str() const { return s_; }
  int GetLength() const { return int(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  WCHAR GetAt(int i) const { return s_.at(size_t(i)); }
  WCHAR operator[](int i) const { return GetAt(i); }
  CString &operator=(const WCHAR *s) { s_ = s ? s : u""; return *this; }
  CString &operator+=(const CString &o) { s_ += o.s_; return *this; }
  CString &operator+=(WCHAR c) { s_ += c; return *this; }
  friend CString operator+(const CString &a, const CString &b) { return CString(a.s_ + b.s_); }
  friend bool operator==(const CString &a, const CString &b) { return a.s_ == b.s_; }
  friend bool operator==(const CString &a, const WCHAR *b) { return a.s_ == (b ? b : u""); }
  int Compare(const WCHAR *o) const { return s_.compare(o ? o : u""); }
  int CompareNoCase(const WCHAR *o) const;
  int Find(WCHAR c, int start = 0) const;
  int Find(const WCHAR *sub, int start = 0) const;
  int ReverseFind(WCHAR c) const;
  CString Left(int n) const { return CString(s_.substr(0, size_t(n < 0 ? 0 : n))); }
  CString Right(int n) const;
  CString Mid(int first, int n = -1) const;
  CString &TrimLeft();
  CString &TrimRight();
  CString &Trim() { return TrimRight().TrimLeft(); }
  int Replace(const WCHAR *from, const WCHAR *to);
  void MakeUpper();
  void MakeLower();
  /* printf's conversions: %d %i %u %x %X %o %c %s (a WCHAR string), %hs
   * (a char string), %f %g %e, %p and %%, with flags, width, precision
   * and the l, ll, h, z size letters. */
  void Format(const WCHAR *fmt, ...);
  void FormatV(const WCHAR *fmt, va_list ap);
  /* String resource id from AfxGetResourceHandle(); FALSE when missing. */
  BOOL LoadString(UINT id);
  /* A buffer of at least n characters; ReleaseBuffer cuts at its NUL. */
  WCHAR *GetBuffer(int n);
  void ReleaseBuffer(int n = -1);

 private:
  std::u16string s_;
};

/* ---- lists -------------------------------------------------------------------------- */

struct __POSITION {};
typedef __POSITION *POSITION;

/* A list of T with the framework's POSITION walking. */
template <class T>
class CListOf {
 public:
  CListOf() = default;
  CListOf(const CListOf &) = delete;
  CListOf &operator=(const CListOf &) = delete;
  ~CListOf() { RemoveAll(); }
  int GetCount() const { return int(n_); }
  bool IsEmpty() const { return !n_; }
  POSITION AddTail(const T &v) { return Link(new Node{v, tail_, nullptr}); }
  POSITION AddHead(const T &v) {
    Node *n = new Node{v, nullptr, head_};
    if (head_) head_->prev = n;
    else tail_ = n;
    head_ = n;
    ++n_;
    return Pos(n);
  }
  POSITION GetHeadPosition() const { return Pos(head_); }
  POSITION GetTailPosition() const { return Pos(tail_); }
  T &GetNext(POSITION &p) {
    Node *n = N(p);
    p = Pos(n->next);
    return n->value;
  }
  T &GetPrev(POSITION &p) {
    Node *n = N(p);
    p = Pos(n->prev);
    return n->value;
  }
  T &GetAt(POSITION p) { return N(p)->value; }
  T &GetHead() { return head_->value; }
  T &GetTail() { return tail_->value; }
  T RemoveHead() {
    T v = head_->value;
    RemoveAt(Pos(head_));
    return v;
  }
  void RemoveAt(POSITION p) {
    Node *n = N(p);
    (n->prev ? n->prev->next : head_) = n->next;
    (n->next ? n->next->prev : tail_) = n->prev;
    delete n;
    --n_;
  }
  void RemoveAll() {
    while (head_) RemoveAt(Pos(head_));
  }
  POSITION Find(const T &v) const {
    for (Node *n = head_; n; n = n->next) {
      if (n->value == v) return Pos(n);
    }
    return nullptr;
  }

 private:
  struct Node {
    T value;
    Node *prev, *next;
  };
  static POSITION Pos(Node *n) { return reinterpret_cast<POSITION>(n); }
  static Node *N(POSITION p) { return reinterpret_cast<Node *>(p); }
  POSITION Link(Node *n) {
    if (tail_) tail_->next = n;
    else head_ = n;
    tail_ = n;
    ++n_;
    return Pos(n);
  }
  Node *head_ = nullptr, *tail_ = nullptr;
  size_t n_ = 0;
};
class CStringList : public CListOf<CString> {};
class CPtrList : public CListOf<void *> {};

/* ---- objects, run-time classes, message maps ------------------------------------------- */

class CObject;
struct CRuntimeClass {
  const char *m_lpszClassName;
  CObject *(*m_pfnCreateObject)();
  CObject *CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};
class CObject {
 public:
  virtual ~CObject() = default;
};
#define DECLARE_DYNCREATE(cls) \
 public:                       \
  static CRuntimeClass class##cls; \
  static CObject *CreateObject();
#define IMPLEMENT_DYNCREATE(cls, base)           \
  CObject *cls::CreateObject() { return new cls; } \
  CRuntimeClass cls::class##cls = {#cls, &cls::CreateObject};
#define RUNTIME_CLASS(cls) (&cls::class##cls)

class CCmdTarget;
class CWnd;
typedef void (CCmdTarget::*AFX_PMSG)();

/* How an entry's handler is called. */
enum AfxSig : UINT {
  AfxSig_end = 0,
  AfxSig_lwl,     /* LRESULT (WPARAM, LPARAM): ON_MESSAGE, ON_REGISTERED_MESSAGE */
  AfxSig_vv,      /* void (): ON_COMMAND, ON_CONTROL(_REFLECT), ON_WM_DESTROY ... */
  AfxSig_bv,      /* BOOL (): ON_CONTROL_REFLECT_EX                               */
  AfxSig_vNMHDRpl, /* void (NMHDR *, LRESULT *): ON_NOTIFY(_REFLECT)               */
  AfxSig_vwl,     /* void (WPARAM, LPARAM): ON_THREAD_MESSAGE                     */
  AfxSig_vw,      /* void (UINT_PTR): ON_WM_TIMER                                 */
  AfxSig_vwii,    /* void (UINT, int, int): ON_WM_SIZE                            */
  AfxSig_is,      /* int (LPCREATESTRUCT): ON_WM_CREATE                           */
  AfxSig_hDWw,    /* HBRUSH (CDC *, CWnd *, UINT): ON_WM_CTLCOLOR                 */
};

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;        /* the message (0 with pMessage: a registered one) */
  UINT nCode;           /* the notification or command code                */
  UINT nID, nLastID;    /* the control ids it answers                      */
  AfxSig nSig;
  AFX_PMSG pfn;
  const UINT *pMessage; /* ON_REGISTERED_MESSAGE's variable                */
};
struct AFX_MSGMAP {
  const AFX_MSGMAP *(*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY *lpEntries;
};

#define CTLCOLOR_STATIC 6
/* Reflected messages are the message plus this. */
#define WM_REFLECT_BASE 0xBC00

#define DECLARE_MESSAGE_MAP()                     \
 protected:                                       \
  static const AFX_MSGMAP *GetThisMessageMap();   \
  virtual const AFX_MSGMAP *GetMessageMap() const;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                   \
  const AFX_MSGMAP *theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP *theClass::GetThisMessageMap() {                              \
    using ThisClass [[maybe_unused]] = theClass;                                  \
    using TheBaseClass = baseClass;                                               \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                          \
  {0, 0, 0, 0, AfxSig_end, nullptr, nullptr}                                       \
  }                                                                                \
  ;                                                                                \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                              \
  }

/* A handler as the map keeps it; its signature is checked by the cast to
 * `type` and told to the call by the entry's AfxSig. */
#define AFX_FN(type, fn) std::bit_cast<AFX_PMSG>(static_cast<type>(&ThisClass::fn))
#define ON_MESSAGE(msg, fn) {msg, 0, 0, 0, AfxSig_lwl, AFX_FN(LRESULT (CCmdTarget::*)(WPARAM, LPARAM), fn), nullptr},
#define ON_REGISTERED_MESSAGE(var, fn) \
  {0, 0, 0, 0, AfxSig_lwl, AFX_FN(LRESULT (CCmdTarget::*)(WPARAM, LPARAM), fn), &var},
#define ON_THREAD_MESSAGE(msg, fn) {msg, 0, 0, 0, AfxSig_vwl, AFX_FN(void (CCmdTarget::*)(WPARAM, LPARAM), fn), nullptr},
#define ON_COMMAND(id, fn) {WM_COMMAND, 0, UINT(id), UINT(id), AfxSig_vv, AFX_FN(void (CCmdTarget::*)(), fn), nullptr},
#define ON_COMMAND_RANGE(id, last, fn) \
  {WM_COMMAND, 0, UINT(id), UINT(last), AfxSig_vv, AFX_FN(void (CCmdTarget::*)(), fn), nullptr},
#define ON_CONTROL(code, id, fn) \
  {WM_COMMAND, UINT(code), UINT(id), UINT(id), AfxSig_vv, AFX_FN(void (CCmdTarget::*)(), fn), nullptr},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_NOTIFY(code, id, fn) \
  {WM_NOTIFY, UINT(code), UINT(id), UINT(id), AfxSig_vNMHDRpl, AFX_FN(void (CCmdTarget::*)(NMHDR *, LRESULT *), fn), nullptr},
#define ON_CONTROL_REFLECT(code, fn) \
  {WM_REFLECT_BASE + WM_COMMAND, UINT(code), 0, 0, AfxSig_vv, AFX_FN(void (CCmdTarget::*)(), fn), nullptr},
#define ON_CONTROL_REFLECT_EX(code, fn) \
  {WM_REFLECT_BASE + WM_COMMAND, UINT(code), 0, 0, AfxSig_bv, AFX_FN(BOOL (CCmdTarget::*)(), fn), nullptr},
#define ON_NOTIFY_REFLECT(code, fn) \
  {WM_REFLECT_BASE + WM_NOTIFY, UINT(code), 0, 0, AfxSig_vNMHDRpl, AFX_FN(void (CCmdTarget::*)(NMHDR *, LRESULT *), fn), nullptr},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, AfxSig_vv, AFX_FN(void (CCmdTarget::*)(), OnDestroy), nullptr},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, AfxSig_vv, AFX_FN(void (CCmdTarget::*)(), OnClose), nullptr},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, AfxSig_vv, AFX_FN(void (CCmdTarget::*)(), OnPaint), nullptr},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, 0, AfxSig_vw, AFX_FN(void (CCmdTarget::*)(UINT_PTR), OnTimer), nullptr},
#define ON_WM_SIZE() {WM_SIZE, 0, 0, 0, AfxSig_vwii, AFX_FN(void (CCmdTarget::*)(UINT, int, int), OnSize), nullptr},
#define ON_WM_CREATE() {WM_CREATE, 0, 0, 0, AfxSig_is, AFX_FN(int (CCmdTarget::*)(LPCREATESTRUCTW), OnCreate), nullptr},
#define ON_WM_CTLCOLOR() \
  {WM_CTLCOLORSTATIC, 0, 0, 0, AfxSig_hDWw, AFX_FN(HBRUSH (CCmdTarget::*)(class CDC *, CWnd *, UINT), OnCtlColor), nullptr},

/* A command target: an object with a message map. */
class CCmdTarget : public CObject {
 public:
  static const AFX_MSGMAP *GetThisMessageMap();
  virtual const AFX_MSGMAP *GetMessageMap() const;
  /* The first entry of this object's maps (its class's, then its bases')
   * for message m with code and id. */
  const AFX_MSGMAP_ENTRY *FindEntry(UINT m, UINT code, UINT id) const;
  /* Calls an entry's handler; its LRESULT (0 for void handlers). */
  LRESULT Call(const AFX_MSGMAP_ENTRY &e, WPARAM w, LPARAM l, LRESULT *pResult = nullptr);
};

/* ---- GDI wrappers -------------------------------------------------------------------- */

class CGdiObject : public CObject {
 public:
  HGDIOBJ m_hObject = nullptr;
  ~CGdiObject() override { DeleteObject(); }
  BOOL DeleteObject();
  operator HGDIOBJ() const { return m_hObject; }
};
class CFont : public CGdiObject {
 public:
  BOOL CreateFontIndirect(const LOGFONTW *lf);
  /* A font of `tenths` tenths of a point (screen DPI), face `face`. */
  BOOL CreatePointFont(int tenths, const WCHAR *face);
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }
};
class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF c) { CreateSolidBrush(c); }
  BOOL CreateSolidBrush(COLORREF c);
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
};
class CPen : public CGdiObject {
 public:
  BOOL CreatePen(int style, int width, COLORREF c);
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }
};
class CBitmap : public CGdiObject {
 public:
  BOOL LoadBitmap(UINT id);
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
};

class CDC : public CObject {
 public:
  HDC m_hDC = nullptr;
  operator HDC() const { return m_hDC; }
  static CDC *FromHandle(HDC h);
  HGDIOBJ SelectObject(HGDIOBJ o) { return ::SelectObject(m_hDC, o); }
  CFont *SelectObject(CFont *f);
  COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
  COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
  int SetBkMode(int m) { return ::SetBkMode(m_hDC, m); }
  BOOL TextOut(int x, int y, const CString &s) { return ::TextOutW(m_hDC, x, y, s, s.GetLength()); }
  int DrawText(const CString &s, LPRECT r, UINT fmt) { return ::DrawTextW(m_hDC, s, s.GetLength(), r, fmt); }
  void FillSolidRect(const RECT *r, COLORREF c);
  int FillRect(const RECT *r, HBRUSH b) { return ::FillRect(m_hDC, r, b); }
  SIZE GetTextExtent(const CString &s) const;
};
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd *w);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 private:
  HWND h_;
};
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd *w);
  ~CClientDC() override;

 private:
  HWND h_;
};

/* ---- windows ------------------------------------------------------------------------ */

class CWnd : public CCmdTarget {
  DECLARE_MESSAGE_MAP()
 public:
  HWND m_hWnd = nullptr;
  CWnd() = default;
  ~CWnd() override;
  CWnd(const CWnd &) = delete;
  CWnd &operator=(const CWnd &) = delete;
  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  /* The object bound to h, else a temporary one of this thread. */
  static CWnd *FromHandle(HWND h);
  /* The object bound to h, or NULL. */
  static CWnd *FromHandlePermanent(HWND h);
  BOOL Attach(HWND h);
  HWND Detach();
  /* Binds this object to an existing window, its procedure replaced. */
  BOOL SubclassWindow(HWND h);
  BOOL SubclassDlgItem(UINT id, CWnd *parent);
  HWND UnsubclassWindow();

  /* Creates the window (class NULL: the framework's own) bound to this. */
  virtual BOOL CreateEx(DWORD ex, const WCHAR *cls, const WCHAR *title, DWORD style, int x, int y, int w, int h,
                        HWND parent, HMENU menu, LPVOID param = nullptr);
  BOOL Create(const WCHAR *cls, const WCHAR *title, DWORD style, const RECT &r, CWnd *parent, UINT id);
  virtual BOOL DestroyWindow();

  /* The window procedure of bound windows; OnWndMsg dispatches through the maps. */
  virtual LRESULT WindowProc(UINT m, WPARAM w, LPARAM l);
  virtual BOOL OnWndMsg(UINT m, WPARAM w, LPARAM l, LRESULT *pResult);
  virtual BOOL OnCommand(WPARAM w, LPARAM l);
  virtual BOOL OnNotify(WPARAM w, LPARAM l, LRESULT *pResult);
  /* A control's own chance at its parent's WM_COMMAND or WM_NOTIFY. */
  virtual BOOL OnChildNotify(UINT m, WPARAM w, LPARAM l, LRESULT *pResult);
  virtual BOOL PreTranslateMessage(MSG *msg);
  virtual void PostNcDestroy() {}
  LRESULT DefWindowProc(UINT m, WPARAM w, LPARAM l);

  LRESULT SendMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessageW(m_hWnd, m, w, l); }
  BOOL PostMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const { return ::PostMessageW(m_hWnd, m, w, l); }
  CWnd *GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
  CWnd *GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  void SetWindowText(const WCHAR *s) { ::SetWindowTextW(m_hWnd, s); }
  void GetWindowText(CString &s) const;
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  void SetDlgItemText(int id, const WCHAR *s) { ::SetDlgItemTextW(m_hWnd, id, s); }
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  BOOL EnableWindow(BOOL on = TRUE) { return ::EnableWindow(m_hWnd, on); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
  void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
  BOOL MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) { return ::MoveWindow(m_hWnd, x, y, w, h, repaint); }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  UINT_PTR SetTimer(UINT_PTR id, UINT ms, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, ms, proc); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  void SetFont(CFont *f, BOOL redraw = TRUE) { SendMessage(WM_SETFONT, WPARAM(f ? HFONT(*f) : nullptr), redraw); }
  CWnd *SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  int MessageBox(const WCHAR *text, const WCHAR *caption = nullptr, UINT type = MB_OK) {
    return ::MessageBoxW(m_hWnd, text, caption, type);
  }

 protected:
  WNDPROC m_pfnSuper = nullptr; /* the procedure a subclassed window had */
  friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  friend class CDialog;
};
LRESULT CALLBACK AfxWndProc(HWND h, UINT m, WPARAM w, LPARAM l);

/* The controls, as thin wrappers of their messages. */
class CButton : public CWnd {
 public:
  int GetCheck() const { return int(SendMessage(BM_GETCHECK)); }
  void SetCheck(int c) { SendMessage(BM_SETCHECK, WPARAM(c)); }
};
class CStatic : public CWnd {
 public:
  HICON SetIcon(HICON i) { return reinterpret_cast<HICON>(SendMessage(STM_SETICON, WPARAM(i))); }
};
class CEdit : public CWnd {
 public:
  void SetLimitText(UINT n) { SendMessage(EM_LIMITTEXT, n); }
  void SetSel(int a, int b) { SendMessage(EM_SETSEL, WPARAM(a), LPARAM(b)); }
  void SetReadOnly(BOOL ro = TRUE) { SendMessage(EM_SETREADONLY, WPARAM(ro)); }
};
class CListBox : public CWnd {
 public:
  int AddString(const WCHAR *s) { return int(SendMessage(LB_ADDSTRING, 0, LPARAM(s))); }
  int GetCount() const { return int(SendMessage(LB_GETCOUNT)); }
  int GetCurSel() const { return int(SendMessage(LB_GETCURSEL)); }
  int SetCurSel(int i) { return int(SendMessage(LB_SETCURSEL, WPARAM(i))); }
  void GetText(int i, CString &s) const;
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
};
class CComboBox : public CWnd {
 public:
  int AddString(const WCHAR *s) { return int(SendMessage(CB_ADDSTRING, 0, LPARAM(s))); }
  int GetCount() const { return int(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return int(SendMessage(CB_GETCURSEL)); }
  int SetCurSel(int i) { return int(SendMessage(CB_SETCURSEL, WPARAM(i))); }
  void GetLBText(int i, CString &s) const;
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
};
class CProgressCtrl : public CWnd {
 public:
  void SetRange32(int lo, int hi) { SendMessage(PBM_SETRANGE32, WPARAM(lo), LPARAM(hi)); }
  int SetPos(int p) { return int(SendMessage(PBM_SETPOS, WPARAM(p))); }
};
class CListCtrl : public CWnd {
 public:
  int InsertColumn(int i, const WCHAR *heading, int fmt = LVCFMT_LEFT, int width = -1);
  int InsertItem(int i, const WCHAR *text);
  BOOL SetItemText(int i, int sub, const WCHAR *text);
  CString GetItemText(int i, int sub) const;
  int GetItemCount() const { return int(SendMessage(LVM_GETITEMCOUNT)); }
  BOOL SetItemData(int i, DWORD_PTR data);
  DWORD_PTR GetItemData(int i) const;
  UINT GetItemState(int i, UINT mask) const { return UINT(SendMessage(LVM_GETITEMSTATE, WPARAM(i), LPARAM(mask))); }
  BOOL SetItemState(int i, UINT state, UINT mask);
  int GetNextItem(int i, int flags) const { return int(SendMessage(LVM_GETNEXTITEM, WPARAM(i), MAKELPARAM(flags, 0))); }
  DWORD SetExtendedStyle(DWORD ex) { return DWORD(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LPARAM(ex))); }
  BOOL DeleteAllItems() { return BOOL(SendMessage(LVM_DELETEALLITEMS)); }
  BOOL SetColumnWidth(int c, int cx) { return BOOL(SendMessage(LVM_SETCOLUMNWIDTH, WPARAM(c), MAKELPARAM(cx, 0))); }
};

/* ---- dialogs ------------------------------------------------------------------------ */

/* A dialog template in memory, for a copy with another font. */
class CDialogTemplate {
 public:
  /* Copies template `name` of AfxGetResourceHandle(); FALSE when missing. */
  BOOL Load(const WCHAR *name);
  /* Copies a template of `size` bytes (checked); FALSE when malformed. */
  BOOL SetTemplate(const void *t, size_t size);
  /* The template's font: FALSE when it names none. */
  BOOL GetFont(CString &face, WORD &points) const;
  /* Replaces the font (setting DS_SETFONT), the controls kept. */
  BOOL SetFont(const WCHAR *face, WORD points);
  const DLGTEMPLATE *Template() const { return bytes_.empty() ? nullptr : reinterpret_cast<const DLGTEMPLATE *>(bytes_.data()); }
  size_t Size() const { return bytes_.size(); }

 private:
  std::vector<BYTE> bytes_;
};

class CDialog : public CWnd {
  DECLARE_MESSAGE_MAP()
 public:
  CDialog() = default;
  explicit CDialog(UINT id, CWnd *parent = nullptr) : m_lpszTemplateName(MAKEINTRESOURCEW(id)), m_pParentWnd(parent) {}
  /* A modal run of the template (or InitModalIndirect's); EndDialog's value, -1. */
  virtual INT_PTR DoModal();
  BOOL InitModalIndirect(const DLGTEMPLATE *t, CWnd *parent = nullptr);
  /* A modeless dialog bound to this. */
  BOOL Create(UINT id, CWnd *parent = nullptr);
  BOOL CreateIndirect(const DLGTEMPLATE *t, CWnd *parent = nullptr);
  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  void EndDialog(int r) { ::EndDialog(m_hWnd, r); }
  BOOL PreTranslateMessage(MSG *msg) override;

 protected:
  const WCHAR *m_lpszTemplateName = nullptr;
  const DLGTEMPLATE *m_lpDialogTemplate = nullptr;
  CWnd *m_pParentWnd = nullptr;
  static INT_PTR CALLBACK DlgProc(HWND h, UINT m, WPARAM w, LPARAM l);
};

class CFrameWnd : public CWnd {
 public:
  BOOL Create(const WCHAR *cls, const WCHAR *title, DWORD style = WS_OVERLAPPEDWINDOW, const RECT &r = RECT{0, 0, 0, 0},
              CWnd *parent = nullptr);
  /* A frame deletes itself with its window. */
  void PostNcDestroy() override { delete this; }
};

/* ---- threads and the application --------------------------------------------------- */

typedef UINT(AFX_CDECL_THREADPROC)(LPVOID);
typedef AFX_CDECL_THREADPROC *AFX_THREADPROC;

class CWinThread : public CCmdTarget {
  DECLARE_DYNCREATE(CWinThread)
  DECLARE_MESSAGE_MAP()
 public:
  CWinThread() = default;
  CWinThread(AFX_THREADPROC fn, LPVOID param) : m_pfnThreadProc(fn), m_pThreadParams(param) {}
  ~CWinThread() override;
  /* Starts the thread (CREATE_SUSPENDED: stopped until ResumeThread). */
  BOOL CreateThread(DWORD flags = 0, UINT stack = 0);
  DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
  BOOL PostThreadMessage(UINT m, WPARAM w, LPARAM l) { return ::PostThreadMessageW(m_nThreadID, m, w, l); }
  virtual BOOL InitInstance() { return FALSE; }
  virtual int Run();
  virtual int ExitInstance() { return m_exitCode; }
  virtual BOOL PreTranslateMessage(MSG *msg);
  /* Sees each message of a modal loop (dialog, box, menu) first; TRUE
   * swallows it. */
  virtual BOOL ProcessMessageFilter(int code, MSG *msg);
  /* One message of Run's loop (thread messages through the map). */
  virtual BOOL PumpMessage();

  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  BOOL m_bAutoDelete = TRUE;
  CWnd *m_pMainWnd = nullptr;

 protected:
  AFX_THREADPROC m_pfnThreadProc = nullptr;
  LPVOID m_pThreadParams = nullptr;
  int m_exitCode = 0;
  HHOOK m_hook = nullptr;
  friend DWORD WINAPI AfxThreadEntry(LPVOID);
  friend int AfxWinMain();
  void HookFilter();
  void UnhookFilter();
};

class CWinApp : public CWinThread {
 public:
  explicit CWinApp(const WCHAR *appName = nullptr);
  ~CWinApp() override;
  CString m_pszAppName;
};

/* The process's application object (NULL before one is made). */
CWinApp *AfxGetApp();
CWnd *AfxGetMainWnd();
/* Where templates and strings come from (the program's module by default). */
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE h);
/* A user-interface thread of class `cls` (its InitInstance, loop and
 * ExitInstance), or a worker running fn(param); NULL on failure. */
CWinThread *AfxBeginThread(CRuntimeClass *cls, int priority = 0, UINT stack = 0, DWORD flags = 0);
CWinThread *AfxBeginThread(AFX_THREADPROC fn, LPVOID param, int priority = 0, UINT stack = 0, DWORD flags = 0);
/* Runs the application object: InitInstance, then (TRUE) its loop; the exit code. */
int AfxWinMain();
/* A box owned by the main window with the application's name as caption. */
int AfxMessageBox(const WCHAR *text, UINT type = MB_OK, UINT help = 0);
int AfxMessageBox(UINT id, UINT type = MB_OK, UINT help = 0);

/* ---- synchronisation ---------------------------------------------------------------- */

class CSyncObject : public CObject {
 public:
  ~CSyncObject() override;
  virtual BOOL Lock(DWORD ms = INFINITE);
  virtual BOOL Unlock() = 0;
  HANDLE m_hObject = nullptr;
};
class CEvent : public CSyncObject {
 public:
  explicit CEvent(BOOL initial = FALSE, BOOL manual = FALSE, const WCHAR *name = nullptr);
  BOOL SetEvent() { return ::SetEvent(m_hObject); }
  BOOL ResetEvent() { return ::ResetEvent(m_hObject); }
  BOOL Unlock() override { return TRUE; }
};
class CMutex : public CSyncObject {
 public:
  explicit CMutex(BOOL owned = FALSE, const WCHAR *name = nullptr);
  BOOL Unlock() override { return ::ReleaseMutex(m_hObject); }
};
class CCriticalSection : public CSyncObject {
 public:
  CCriticalSection() { InitializeCriticalSection(&m_sect); }
  ~CCriticalSection() override { DeleteCriticalSection(&m_sect); }
  BOOL Lock(DWORD = INFINITE) override {
    EnterCriticalSection(&m_sect);
    return TRUE;
  }
  BOOL Unlock() override {
    LeaveCriticalSection(&m_sect);
    return TRUE;
  }
  CRITICAL_SECTION m_sect;
};
class CSingleLock {
 public:
  explicit CSingleLock(CSyncObject *o, BOOL initialLock = FALSE) : o_(o) {
    if (initialLock) Lock();
  }
  ~CSingleLock() { Unlock(); }
  BOOL Lock(DWORD ms = INFINITE) { return locked_ = o_->Lock(ms); }
  BOOL Unlock() {
    if (!locked_) return TRUE;
    locked_ = FALSE;
    return o_->Unlock();
  }
  BOOL IsLocked() const { return locked_; }

 private:
  CSyncObject *o_;
  BOOL locked_ = FALSE;
};

#endif /* PL_AFXWIN_H */
