/*
 * dialog.cpp - the framework's dialogs: CDialog modal and modeless over
 * the dialog manager (bound to its object from WM_INITDIALOG on, its
 * procedure then AfxWndProc with the dialog manager's as the default),
 * CDialogTemplate's copy of a template with another font, and CFrameWnd.
 */
#include <cstring>

#include "afxwin.h"

/* ---- CDialog ---------------------------------------------------------------------- */

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

INT_PTR CALLBACK CDialog::DlgProc(HWND h, UINT m, WPARAM, LPARAM l) {
  if (m != WM_INITDIALOG) return FALSE;
  auto *d = reinterpret_cast<CDialog *>(l);
  if (!d->SubclassWindow(h)) return FALSE;
  return d->OnInitDialog();
}

namespace {

const DLGTEMPLATE *TemplateOf(const WCHAR *name) {
  HINSTANCE inst = AfxGetResourceHandle();
  HRSRC r = FindResourceW(inst, name, RT_DIALOG);
  return r ? static_cast<const DLGTEMPLATE *>(LockResource(LoadResource(inst, r))) : nullptr;
}

}  // namespace

BOOL CDialog::InitModalIndirect(const DLGTEMPLATE *t, CWnd *parent) {
  m_lpDialogTemplate = t;
  m_pParentWnd = parent;
  return t != nullptr;
}

INT_PTR CDialog::DoModal() {
  InitCommonControls(); /* the templates' common controls */
  const DLGTEMPLATE *t = m_lpDialogTemplate ? m_lpDialogTemplate : TemplateOf(m_lpszTemplateName);
  if (!t) return -1;
  HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : (AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr);
  const INT_PTR r = DialogBoxIndirectParamW(AfxGetResourceHandle(), t, parent, DlgProc, reinterpret_cast<LPARAM>(this));
  if (m_hWnd) Detach();
  m_pfnSuper = nullptr;
  return r;
}

BOOL CDialog::CreateIndirect(const DLGTEMPLATE *t, CWnd *parent) {
  if (!t) return FALSE;
  InitCommonControls();
  m_pParentWnd = parent;
  HWND h = CreateDialogIndirectParamW(AfxGetResourceHandle(), t, parent ? parent->m_hWnd : nullptr, DlgProc,
                                      reinterpret_cast<LPARAM>(this));
  return h != nullptr;
}

BOOL CDialog::Create(UINT id, CWnd *parent) { return CreateIndirect(TemplateOf(MAKEINTRESOURCEW(id)), parent); }

BOOL CDialog::PreTranslateMessage(MSG *msg) {
  return m_hWnd && (msg->hwnd == m_hWnd || IsChild(m_hWnd, msg->hwnd)) && IsDialogMessageW(m_hWnd, msg);
}

/* ---- CDialogTemplate --------------------------------------------------------------- */

namespace {

/* Where a template's parts lie, all within its size. */
struct Layout {
  bool ex = false;        /* DLGTEMPLATEEX                         */
  size_t style = 0;       /* offset of the style                   */
  size_t fontAt = 0;      /* offset of the font's size (0: none)   */
  size_t fontEnd = 0;     /* end of the font's face                */
  size_t headerEnd = 0;   /* end of the header (before the font)   */
  size_t itemsAt = 0;     /* the first control (DWORD aligned)     */
  DWORD styleValue = 0;
};

bool Word(const std::vector<BYTE> &b, size_t at, WORD *v) {
  if (at + 2 > b.size()) return false;
  std::memcpy(v, &b[at], 2);
  return true;
}

/* Skips a text or ordinal field; false past the end. */
bool SkipSzOrd(const std::vector<BYTE> &b, size_t *at) {
  WORD w;
  if (!Word(b, *at, &w)) return false;
  if (w == 0xFFFF) {
    *at += 4;
    return *at <= b.size();
  }
  while (true) {
    if (!Word(b, *at, &w)) return false;
    *at += 2;
    if (!w) return true;
  }
}

bool Walk(const std::vector<BYTE> &b, Layout *l) {
  WORD ver, sig;
  if (!Word(b, 0, &ver) || !Word(b, 2, &sig)) return false;
  l->ex = ver == 1 && sig == 0xFFFF;
  l->style = l->ex ? 12 : 0;
  if (l->style + 4 > b.size()) return false;
  std::memcpy(&l->styleValue, &b[l->style], 4);
  size_t at = l->ex ? 26 : 18; /* past the counts and the rectangle */
  if (at > b.size()) return false;
  if (!SkipSzOrd(b, &at) || !SkipSzOrd(b, &at) || !SkipSzOrd(b, &at)) return false; /* menu, class, title */
  l->headerEnd = at;
  l->fontAt = 0;
  if (l->styleValue & (DS_SETFONT | DS_SHELLFONT)) {
    l->fontAt = at;
    at += l->ex ? 6 : 2; /* size, and for EX the weight, italic and charset */
    if (at > b.size() || !SkipSzOrd(b, &at)) return false;
  }
  l->fontEnd = at;
  l->itemsAt = (at + 3) & ~size_t(3);
  return l->itemsAt <= b.size() || l->itemsAt == ((b.size() + 3) & ~size_t(3));
}

}  // namespace

BOOL CDialogTemplate::SetTemplate(const void *t, size_t size) {
  if (!t || size < 18 || size > (1u << 20)) return FALSE;
  std::vector<BYTE> b(static_cast<const BYTE *>(t), static_cast<const BYTE *>(t) + size);
  Layout l;
  if (!Walk(b, &l)) return FALSE;
  bytes_ = std::move(b);
  return TRUE;
}

BOOL CDialogTemplate::Load(const WCHAR *name) {
  HINSTANCE inst = AfxGetResourceHandle();
  HRSRC r = FindResourceW(inst, name, RT_DIALOG);
  if (!r) return FALSE;
  return SetTemplate(LockResource(LoadResource(inst, r)), SizeofResource(inst, r));
}

BOOL CDialogTemplate::GetFont(CString &face, WORD &points) const {
  Layout l;
  if (bytes_.empty() || !Walk(bytes_, &l) || !l.fontAt) return FALSE;
  Word(bytes_, l.fontAt, &points);
  const size_t faceAt = l.fontAt + (l.ex ? 6 : 2);
  std::u16string f;
  for (size_t at = faceAt; at + 2 <= l.fontEnd; at += 2) {
    WORD c = 0;
    Word(bytes_, at, &c);
    if (!c) break;
    f += char16_t(c);
  }
  face = CString(f);
  return TRUE;
}

BOOL CDialogTemplate::SetFont(const WCHAR *face, WORD points) {
  Layout l;
  if (bytes_.empty() || !face || !Walk(bytes_, &l)) return FALSE;
  std::vector<BYTE> out(bytes_.begin(), bytes_.begin() + long(l.headerEnd));
  const DWORD style = l.styleValue | DS_SETFONT;
  std::memcpy(&out[l.style], &style, 4);
  auto put = [&](WORD w) {
    out.push_back(BYTE(w));
    out.push_back(BYTE(w >> 8));
  };
  put(points);
  if (l.ex) {
    /* The old weight, italic and charset stay; none before: normal. */
    if (l.fontAt) {
      out.insert(out.end(), bytes_.begin() + long(l.fontAt + 2), bytes_.begin() + long(l.fontAt + 6));
    } else {
      put(FW_NORMAL);
      out.push_back(0);
      out.push_back(DEFAULT_CHARSET);
    }
  }
  for (const WCHAR *c = face; *c; ++c) put(*c);
  put(0);
  while (out.size() % 4) out.push_back(0);
  if (l.itemsAt < bytes_.size()) out.insert(out.end(), bytes_.begin() + long(l.itemsAt), bytes_.end());
  bytes_ = std::move(out);
  return TRUE;
}

/* ---- CFrameWnd -------------------------------------------------------------------- */

BOOL CFrameWnd::Create(const WCHAR *cls, const WCHAR *title, DWORD style, const RECT &r, CWnd *parent) {
  const bool empty = r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
  return CreateEx(0, cls, title, style, empty ? CW_USEDEFAULT : r.left, empty ? CW_USEDEFAULT : r.top,
                  empty ? CW_USEDEFAULT : r.right - r.left, empty ? CW_USEDEFAULT : r.bottom - r.top,
                  parent ? parent->m_hWnd : nullptr, nullptr);
}
