/*
 * wnd.cpp - the framework's message maps and windows: CCmdTarget's
 * lookups and calls, CWnd bound to its window (the handle map, creation,
 * subclassing, AfxWndProc), command and notification routing with
 * reflection, the GDI wrappers and the controls' helpers.
 */
#include <bit>
#include <map>
#include <memory>
#include <mutex>

#include "afxwin.h"

/* ---- message maps ------------------------------------------------------------------ */

const AFX_MSGMAP *CCmdTarget::GetThisMessageMap() {
  // The root map holds only the end entry, so a lookup that gets this far finds nothing, and its
  // null base pointer ends the walk in FindEntry.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP *CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY *CCmdTarget::FindEntry(UINT m, UINT code, UINT id) const {
  // Maps are searched from the one GetMessageMap returns towards the bases, and the first match
  // wins, so a class's own entry hides a base entry for the same message.
  for (const AFX_MSGMAP *map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY *e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
      // An entry with pMessage takes its message number through the pointer at lookup time. While
      // that number is still 0 the entry matches nothing, which the next test ensures.
      const UINT msg = e->pMessage ? *e->pMessage : e->nMessage;
      if (msg != m || !msg) continue;
      if (m == WM_COMMAND || m == WM_NOTIFY) {
        // The code must be equal and the id must lie in nID..nLastID, both ends included: with
        // 100..105, id 103 matches and 106 does not.
        if (e->nCode != code || id < e->nID || id > e->nLastID) continue;
      } else if (m == WM_REFLECT_BASE + WM_COMMAND || m == WM_REFLECT_BASE + WM_NOTIFY) {
        // A reflected message is already at the control it came from, so only the code is
        // compared; OnChildNotify passes 0 as the id.
        if (e->nCode != code) continue;
      }
      return e;
    }
    if (map->pfnGetBaseMap == nullptr) break;
  }
  return nullptr;
}

// pfn is stored as one general member pointer type and is cast back here to the type that nSig
// stands for. The two must agree in every entry, because a wrong nSig calls the handler with the
// wrong arguments. Handlers that return nothing answer 0.
LRESULT CCmdTarget::Call(const AFX_MSGMAP_ENTRY &e, WPARAM w, LPARAM l, LRESULT *pResult) {
  switch (e.nSig) {
    case AfxSig_lwl:
      return (this->*std::bit_cast<LRESULT (CCmdTarget::*)(WPARAM, LPARAM)>(e.pfn))(w, l);
    case AfxSig_vv:
      (this->*std::bit_cast<void (CCmdTarget::*)()>(e.pfn))();
      return 0;
    case AfxSig_bv:
      return (this->*std::bit_cast<BOOL (CCmdTarget::*)()>(e.pfn))();
    case AfxSig_vNMHDRpl: {
      // The handler writes through its result pointer, so it gets a local one when the caller
      // passed none.
      LRESULT dummy = 0;
      (this->*std::bit_cast<void (CCmdTarget::*)(NMHDR *, LRESULT *)>(e.pfn))(reinterpret_cast<NMHDR *>(l),
                                                                                pResult ? pResult : &dummy);
      return pResult ? *pResult : 0;
    }
    case AfxSig_vwl:
      (this->*std::bit_cast<void (CCmdTarget::*)(WPARAM, LPARAM)>(e.pfn))(w, l);
      return 0;
    case AfxSig_vw:
      (this->*std::bit_cast<void (CCmdTarget::*)(UINT_PTR)>(e.pfn))(UINT_PTR(w));
      return 0;
    // The halves of l go through short to keep their sign: 0xFFF6000A gives 10 and -10, where
    // plain LOWORD and HIWORD would give 10 and 65526.
    case AfxSig_vwii:
      (this->*std::bit_cast<void (CCmdTarget::*)(UINT, int, int)>(e.pfn))(UINT(w), short(LOWORD(l)),
                                                                             short(HIWORD(l)));
      return 0;
    case AfxSig_is:
      return (this->*std::bit_cast<int (CCmdTarget::*)(LPCREATESTRUCTW)>(e.pfn))(
          reinterpret_cast<LPCREATESTRUCTW>(l));
    case AfxSig_hDWw:
      return reinterpret_cast<LRESULT>((this->*std::bit_cast<HBRUSH (CCmdTarget::*)(CDC *, CWnd *, UINT)>(e.pfn))(
          CDC::FromHandle(reinterpret_cast<HDC>(w)), CWnd::FromHandle(reinterpret_cast<HWND>(l)), CTLCOLOR_STATIC));
    case AfxSig_end:
      break;
  }
  return 0;
}

/* ---- the handle map ---------------------------------------------------------------- */

namespace {

std::mutex g_mu;                  /* guards g_bound */
std::map<HWND, CWnd *> g_bound;    /* windows bound to their objects */
thread_local CWnd *t_creating;     /* the object whose window this thread creates */

/* This thread's temporary objects of unbound windows and DCs. */
struct Temporaries {
  std::map<HWND, std::unique_ptr<CWnd>> wnds;
  std::map<HDC, std::unique_ptr<CDC>> dcs;
};
// Each thread has its own set, so it needs no lock. An entry is made once for a handle and reused,
// and it lives until the thread ends.
thread_local Temporaries t_temp;

const WCHAR kWndClass[] = u"AfxWnd";

void RegisterWndClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // The class is registered without an instance while CreateEx passes AfxGetResourceHandle();
    // CS_GLOBALCLASS lets the lookup succeed whatever module that is.
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS;
    wc.lpfnWndProc = AfxWndProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour is given as its index plus one, since index 0 would otherwise look like no
    // brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOW + 1));
    wc.lpszClassName = kWndClass;
    RegisterClassExW(&wc);
  });
}

}  // namespace

// The lock covers the lookup only. It does not keep the returned object alive after the call.
CWnd *CWnd::FromHandlePermanent(HWND h) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_bound.find(h);
  return it == g_bound.end() ? nullptr : it->second;
}

// A bound object is preferred; any other window gets this thread's temporary, which is not entered
// in g_bound. Messages therefore never reach a temporary through AfxWndProc.
CWnd *CWnd::FromHandle(HWND h) {
  if (!h) return nullptr;
  if (CWnd *w = FromHandlePermanent(h)) return w;
  auto &slot = t_temp.wnds[h];
  if (!slot) slot = std::make_unique<CWnd>();
  slot->m_hWnd = h;
  return slot.get();
}

BOOL CWnd::Attach(HWND h) {
  // Object and window are bound one to one: a null handle, an object that already has a window and
  // a window that already has an object are all refused.
  if (!h || m_hWnd) return FALSE;
  std::lock_guard<std::mutex> lk(g_mu);
  if (g_bound.count(h)) return FALSE;
  g_bound[h] = this;
  m_hWnd = h;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (h) {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_bound.find(h);
    // Only the object's own entry is erased. A temporary from FromHandle carries a handle too, and
    // destroying it must not unbind the object really bound to that window.
    if (it != g_bound.end() && it->second == this) g_bound.erase(it);
  }
  m_hWnd = nullptr;
  return h;
}

CWnd::~CWnd() {
  // The handle is saved first because Detach clears m_hWnd, and it is still needed to give the
  // window its procedure back.
  HWND h = m_hWnd;
  Detach();
  /* A window outliving its object loses its procedure back. */
  if (h && m_pfnSuper && IsWindow(h)) SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
}

// Binding comes before the procedure is swapped, so AfxWndProc finds the object from its first
// message on. If Attach refuses, the window is left untouched.
BOOL CWnd::SubclassWindow(HWND h) {
  if (!Attach(h)) return FALSE;
  m_pfnSuper = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
  // A window that already runs AfxWndProc has no other procedure to fall back on. Keeping the
  // value would make DefWindowProc call AfxWndProc again without end.
  if (m_pfnSuper == AfxWndProc) m_pfnSuper = nullptr;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd *parent) {
  HWND h = parent ? ::GetDlgItem(parent->m_hWnd, int(id)) : nullptr;
  return h ? SubclassWindow(h) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  // The procedure is restored before Detach, which clears m_hWnd. The window itself lives on and
  // its handle is returned.
  if (m_pfnSuper) SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

BOOL CWnd::CreateEx(DWORD ex, const WCHAR *cls, const WCHAR *title, DWORD style, int x, int y, int w, int h,
                    HWND parent, HMENU menu, LPVOID param) {
  RegisterWndClass();
  // t_creating lets AfxWndProc bind this object at the window's first message, so the creation
  // handlers already run on it. A creation handler may create further windows on the same thread,
  // so the outer value is saved and put back afterwards.
  CWnd *outer = t_creating;
  t_creating = this;
  // A window of kWndClass comes back already bound by AfxWndProc. One of another class, such as a
  // system control, ran its own procedure during creation, so m_hWnd is still null and it is
  // subclassed below; its object does not see the creation messages.
  HWND made = CreateWindowExW(ex, cls ? cls : kWndClass, title, style, x, y, w, h, parent, menu,
                              AfxGetResourceHandle(), param);
  t_creating = outer;
  if (!made) return FALSE;
  /* Another class's window: bound from here on. */
  if (m_hWnd != made && !SubclassWindow(made)) return FALSE;
  return TRUE;
}

// Edges become a position and a size: {10, 20, 110, 70} gives a window at 10,20 that is 100 wide
// and 50 high. With WS_CHILD set, the menu argument is read as the child's id.
BOOL CWnd::Create(const WCHAR *cls, const WCHAR *title, DWORD style, const RECT &r, CWnd *parent, UINT id) {
  return CreateEx(0, cls, title, style | WS_CHILD, r.left, r.top, r.right - r.left, r.bottom - r.top,
                  parent ? parent->m_hWnd : nullptr, reinterpret_cast<HMENU>(uintptr_t(id)));
}

BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

LRESULT CWnd::DefWindowProc(UINT m, WPARAM w, LPARAM l) {
  // A subclassed window falls back to the procedure it had before, so a system control keeps its
  // behaviour for whatever the maps do not handle.
  if (m_pfnSuper) return CallWindowProcW(m_pfnSuper, m_hWnd, m, w, l);
  return DefWindowProcW(m_hWnd, m, w, l);
}

LRESULT CWnd::WindowProc(UINT m, WPARAM w, LPARAM l) {
  LRESULT r = 0;
  if (!OnWndMsg(m, w, l, &r)) r = DefWindowProc(m, w, l);
  return r;
}

BOOL CWnd::OnWndMsg(UINT m, WPARAM w, LPARAM l, LRESULT *pResult) {
  // Commands and notifications have their own routing by code and id. Everything else is matched
  // by number alone, and a FALSE answer sends the message on to DefWindowProc.
  if (m == WM_COMMAND) {
    if (!OnCommand(w, l)) return FALSE;
    *pResult = 0;
    return TRUE;
  }
  if (m == WM_NOTIFY) return OnNotify(w, l, pResult);
  const AFX_MSGMAP_ENTRY *e = FindEntry(m, 0, 0);
  if (!e) return FALSE;
  *pResult = Call(*e, w, l);
  /* WM_CREATE's handler answers 0 or -1; the others answer as they return. */
  return TRUE;
}

// Runs on the child, with a message its parent received. TRUE means the child has dealt with it
// and the parent's own map is not searched.
BOOL CWnd::OnChildNotify(UINT m, WPARAM w, LPARAM l, LRESULT *pResult) {
  const UINT code = m == WM_NOTIFY ? reinterpret_cast<NMHDR *>(l)->code : HIWORD(w);
  const AFX_MSGMAP_ENTRY *e = FindEntry(WM_REFLECT_BASE + m, code, 0);
  if (!e) return FALSE;
  LRESULT r = 0;
  const LRESULT v = Call(*e, w, l, &r);
  if (e->nSig == AfxSig_bv) return v != 0; /* _EX: FALSE lets the parent have it too */
  // pResult is null when OnCommand calls. Only a notification carries the handler's result back; a
  // command answers 0.
  if (pResult) *pResult = m == WM_NOTIFY ? r : 0;
  return TRUE;
}

BOOL CWnd::OnCommand(WPARAM w, LPARAM l) {
  HWND ctrl = reinterpret_cast<HWND>(l);
  if (ctrl) {
    // A control bound to an object gets its own command first. Menu and accelerator commands have
    // l equal to 0 and go straight to the map.
    if (CWnd *child = FromHandlePermanent(ctrl); child && child->OnChildNotify(WM_COMMAND, w, l, nullptr)) {
      return TRUE;
    }
  }
  // The high word is the code and the low word the id: w = 0x000103E9 is code 1 from id 1001.
  const AFX_MSGMAP_ENTRY *e = FindEntry(WM_COMMAND, HIWORD(w), LOWORD(w));
  if (!e) return FALSE;
  Call(*e, w, l);
  return TRUE;
}

BOOL CWnd::OnNotify(WPARAM w, LPARAM l, LRESULT *pResult) {
  auto *n = reinterpret_cast<NMHDR *>(l);
  if (!n) return FALSE;
  // As with commands, the sending control is asked before this window's map, and then its result
  // is already in *pResult.
  if (CWnd *child = FromHandlePermanent(n->hwndFrom); child && child->OnChildNotify(WM_NOTIFY, w, l, pResult)) {
    return TRUE;
  }
  const AFX_MSGMAP_ENTRY *e = FindEntry(WM_NOTIFY, n->code, UINT(n->idFrom));
  if (!e) return FALSE;
  *pResult = 0;
  Call(*e, w, l, pResult);
  return TRUE;
}

// A plain window takes no message, so CWinThread's walk goes on to the parent and PumpMessage
// finally translates and dispatches it.
BOOL CWnd::PreTranslateMessage(MSG *) { return FALSE; }

void CWnd::GetWindowText(CString &s) const {
  const int n = GetWindowTextLengthW(m_hWnd);
  // One unit is added for the terminator. The string is then cut to the count really copied, which
  // can be smaller than the announced length.
  std::u16string b(size_t(n > 0 ? n : 0) + 1, u'\0');
  const int got = GetWindowTextW(m_hWnd, b.data(), int(b.size()));
  b.resize(size_t(got > 0 ? got : 0));
  s = CString(b);
}

LRESULT CALLBACK AfxWndProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  CWnd *wnd = CWnd::FromHandlePermanent(h);
  // The first message of a window under creation arrives before CreateWindowExW returns, so it is
  // bound here. Once the object has its window, messages of other unbound windows no longer match
  // it.
  if (!wnd && t_creating && !t_creating->m_hWnd) {
    wnd = t_creating;
    wnd->Attach(h);
  }
  if (!wnd) return DefWindowProcW(h, m, w, l);
  const LRESULT r = wnd->WindowProc(m, w, l);
  // This is a window's last message. The handlers have run, and m_pfnSuper is cleared so that the
  // destructor does not touch the dead window. PostNcDestroy comes last because an override may
  // delete the object; after it only the local r is used.
  if (m == WM_NCDESTROY) {
    wnd->m_pfnSuper = nullptr;
    wnd->Detach();
    wnd->PostNcDestroy();
  }
  return r;
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

/* ---- controls ---------------------------------------------------------------------- */

namespace {

/* A list line's text through its length and text messages. */
CString LineText(HWND h, UINT lenMsg, UINT textMsg, int i) {
  const LRESULT n = SendMessageW(h, lenMsg, WPARAM(i), 0);
  std::u16string b(size_t(n > 0 ? n : 0) + 1, u'\0');
  // A negative length is the control's error answer for a bad index; the text is then not asked
  // for and the result is empty.
  const LRESULT got = n >= 0 ? SendMessageW(h, textMsg, WPARAM(i), LPARAM(b.data())) : 0;
  b.resize(size_t(got > 0 ? got : 0));
  return CString(b);
}

}  // namespace

void CListBox::GetText(int i, CString &s) const { s = LineText(m_hWnd, LB_GETTEXTLEN, LB_GETTEXT, i); }

void CComboBox::GetLBText(int i, CString &s) const { s = LineText(m_hWnd, CB_GETLBTEXTLEN, CB_GETLBTEXT, i); }

int CListCtrl::InsertColumn(int i, const WCHAR *heading, int fmt, int width) {
  LVCOLUMNW c{};
  // A negative width leaves LVCF_WIDTH out, so the control ignores cx.
  c.mask = LVCF_TEXT | LVCF_FMT | (width >= 0 ? LVCF_WIDTH : 0);
  c.fmt = fmt;
  c.cx = width;
  c.pszText = const_cast<LPWSTR>(heading);
  return int(SendMessage(LVM_INSERTCOLUMNW, WPARAM(i), LPARAM(&c)));
}

int CListCtrl::InsertItem(int i, const WCHAR *text) {
  LVITEMW it{};
  it.mask = LVIF_TEXT;
  it.iItem = i;
  it.pszText = const_cast<LPWSTR>(text);
  return int(SendMessage(LVM_INSERTITEMW, 0, LPARAM(&it)));
}

BOOL CListCtrl::SetItemText(int i, int sub, const WCHAR *text) {
  LVITEMW it{};
  // The item index travels in the message's WPARAM, so iItem stays 0; only the column is read from
  // the structure.
  it.iSubItem = sub;
  it.pszText = const_cast<LPWSTR>(text);
  return BOOL(SendMessage(LVM_SETITEMTEXTW, WPARAM(i), LPARAM(&it)));
}

CString CListCtrl::GetItemText(int i, int sub) const {
  /* The buffer grows while the text fills it. */
  for (int cap = 256;; cap += 256) {
    std::u16string b(size_t(cap), u'\0');
    LVITEMW it{};
    it.iSubItem = sub;
    it.pszText = b.data();
    it.cchTextMax = cap;
    const int n = int(SendMessage(LVM_GETITEMTEXTW, WPARAM(i), LPARAM(&it)));
    // A count of cap - 1 may mean the text was cut, so a larger buffer is tried: 255 characters
    // fill the 256 buffer and are accepted at 512. The loop ends at 65792 at the latest, with
    // whatever fitted.
    if (n < cap - 1 || cap > 65536) return CString(b.data(), n);
  }
}

BOOL CListCtrl::SetItemData(int i, DWORD_PTR data) {
  LVITEMW it{};
  it.mask = LVIF_PARAM;
  it.iItem = i;
  it.lParam = LPARAM(data);
  return BOOL(SendMessage(LVM_SETITEMW, 0, LPARAM(&it)));
}

DWORD_PTR CListCtrl::GetItemData(int i) const {
  LVITEMW it{};
  it.mask = LVIF_PARAM;
  it.iItem = i;
  // 0 is returned both for an item whose data is 0 and for a failed query.
  return SendMessage(LVM_GETITEMW, 0, LPARAM(&it)) ? DWORD_PTR(it.lParam) : 0;
}

BOOL CListCtrl::SetItemState(int i, UINT state, UINT mask) {
  LVITEMW it{};
  it.state = state;
  // Only the bits set in mask change; the item's other state bits keep their values.
  it.stateMask = mask;
  return BOOL(SendMessage(LVM_SETITEMSTATE, WPARAM(i), LPARAM(&it)));
}

/* ---- GDI ---------------------------------------------------------------------------- */

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  const BOOL ok = ::DeleteObject(m_hObject);
  // The handle is cleared even when the deletion fails, so it is not deleted a second time.
  m_hObject = nullptr;
  return ok;
}

BOOL CFont::CreateFontIndirect(const LOGFONTW *lf) {
  // The object held so far is released first, since overwriting its handle would leak it. The
  // other Create and Load methods do the same.
  DeleteObject();
  m_hObject = CreateFontIndirectW(lf);
  return m_hObject != nullptr;
}

BOOL CFont::CreatePointFont(int tenths, const WCHAR *face) {
  LOGFONTW lf{};
  HDC screen = GetDC(nullptr);
  // There are 720 tenths of a point to an inch: 120 tenths at 96 dots per inch give -16. The minus
  // sign asks for the height of the characters, not of the cell.
  lf.lfHeight = -MulDiv(tenths, GetDeviceCaps(screen, LOGPIXELSY), 720);
  ReleaseDC(nullptr, screen);
  lf.lfWeight = FW_NORMAL;
  // Copying stops one short of LF_FACESIZE, so the zeroed structure always leaves a terminator.
  for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirect(&lf);
}

BOOL CBrush::CreateSolidBrush(COLORREF c) {
  DeleteObject();
  m_hObject = ::CreateSolidBrush(c);
  return m_hObject != nullptr;
}

BOOL CPen::CreatePen(int style, int width, COLORREF c) {
  DeleteObject();
  m_hObject = ::CreatePen(style, width, c);
  return m_hObject != nullptr;
}

BOOL CBitmap::LoadBitmap(UINT id) {
  DeleteObject();
  m_hObject = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id));
  return m_hObject != nullptr;
}

CDC *CDC::FromHandle(HDC h) {
  if (!h) return nullptr;
  auto &slot = t_temp.dcs[h];
  if (!slot) slot = std::make_unique<CDC>();
  slot->m_hDC = h;
  return slot.get();
}

namespace {

/* A font object that only names a font: it deletes nothing. */
struct TempFont : CFont {
  // This destructor runs before those of the bases, which then find no handle to delete. The font
  // belongs to whoever created it.
  ~TempFont() override { m_hObject = nullptr; }
};
thread_local std::map<HGDIOBJ, std::unique_ptr<TempFont>> t_fonts;

}  // namespace

CFont *CDC::SelectObject(CFont *f) {
  HGDIOBJ old = ::SelectObject(m_hDC, f ? f->m_hObject : nullptr);
  if (!old) return nullptr;
  // The previous font is returned as an object, so the caller can select it back later. There is
  // one per handle and thread, reused at the next call.
  auto &slot = t_fonts[old];
  if (!slot) slot = std::make_unique<TempFont>();
  slot->m_hObject = old;
  return slot.get();
}

void CDC::FillSolidRect(const RECT *r, COLORREF c) {
  HBRUSH b = ::CreateSolidBrush(c);
  ::FillRect(m_hDC, r, b);
  ::DeleteObject(b);
}

SIZE CDC::GetTextExtent(const CString &s) const {
  SIZE sz{};
  GetTextExtentPoint32W(m_hDC, s, s.GetLength(), &sz);
  return sz;
}

// The window is kept in h_ because EndPaint needs the same one. w must not be null here, while
// CClientDC takes null for the screen.
CPaintDC::CPaintDC(CWnd *w) : h_(w->m_hWnd) { m_hDC = BeginPaint(h_, &m_ps); }
CPaintDC::~CPaintDC() { EndPaint(h_, &m_ps); }
CClientDC::CClientDC(CWnd *w) : h_(w ? w->m_hWnd : nullptr) { m_hDC = GetDC(h_); }
CClientDC::~CClientDC() { ReleaseDC(h_, m_hDC); }
