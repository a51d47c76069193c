/*
 * treeview.cpp - the tree view ("SysTreeView32"): items under parents,
 * shown while every ancestor is expanded, one row each, indented by
 * level; the selection and expansion by click and key with their
 * refusable notifications (comctl/treeview.h has the orders).
 *
 * An item's handle is a number of this control that is never reused, so
 * a stale handle is refused rather than reaching another item.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "comctl_internal.h"

namespace pl::comctl {
namespace {

using Id = uintptr_t;
constexpr Id kRoot = Id(-0x10000);

struct Node {
  Id parent = kRoot;
  std::vector<Id> kids;  /* in order                                  */
  std::u16string text;
  UINT state = 0;        /* TVIS_*                                    */
  LPARAM data = 0;
  int image = 0, selImage = 0;
  int children = 0;      /* TVIF_CHILDREN: 1 shows a button without kids */
};

struct Tree {
  std::map<Id, Node> nodes; /* every item, and kRoot (never shown)     */
  Id next = 1;              /* the next handle                         */
  Id caret = 0;             /* the selected item                       */
  Id top = 0;               /* the first row shown                     */
  HFONT font = nullptr;
  int indent = 19;
  Tree() { nodes[kRoot]; }
};

HTREEITEM H(Id id) { return reinterpret_cast<HTREEITEM>(id); }
Id IdOf(HTREEITEM h) { return reinterpret_cast<Id>(h); }

Node *Get(Tree &t, Id id) {
  auto it = t.nodes.find(id);
  return it == t.nodes.end() || id == kRoot ? nullptr : &it->second;
}

/* The rows shown, in order, with their levels. */
std::vector<std::pair<Id, int>> Shown(Tree &t) {
  std::vector<std::pair<Id, int>> out;
  std::vector<std::pair<Id, int>> stack;
  const auto &root = t.nodes[kRoot].kids;
  for (auto it = root.rbegin(); it != root.rend(); ++it) stack.emplace_back(*it, 0);
  while (!stack.empty()) {
    auto [id, level] = stack.back();
    stack.pop_back();
    out.emplace_back(id, level);
    const Node &n = t.nodes[id];
    if (n.state & TVIS_EXPANDED) {
      for (auto it = n.kids.rbegin(); it != n.kids.rend(); ++it) stack.emplace_back(*it, level + 1);
    }
  }
  return out;
}

int RowHeight(const Tree &t) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, FontOf(t.font));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return std::max<int>(16, tm.tmHeight + 2);
}

int IndexOf(const std::vector<std::pair<Id, int>> &rows, Id id) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].first == id) return int(i);
  }
  return -1;
}

/* The row's first pixel column: the level's indent, and one more for the
 * buttons at the root. */
int LeftOf(HWND h, const Tree &t, int level) {
  const DWORD style = DWORD(GetWindowLongW(h, GWL_STYLE));
  return (level + ((style & TVS_LINESATROOT) ? 1 : 0)) * t.indent + 2;
}

void FillItem(const Node &n, Id id, TVITEMW *it) {
  it->hItem = H(id);
  it->state = n.state;
  it->lParam = n.data;
}

LRESULT Tell(HWND h, UINT code, UINT action, Tree &t, Id oldId, Id newId) {
  NMTREEVIEWW nm{};
  nm.action = action;
  if (Node *o = Get(t, oldId)) FillItem(*o, oldId, &nm.itemOld);
  if (Node *n = Get(t, newId)) FillItem(*n, newId, &nm.itemNew);
  return Notify(h, code, &nm.hdr);
}

bool Select(HWND h, Tree &t, Id id, UINT action) {
  if (id == t.caret) return true;
  if (id && !Get(t, id)) return false;
  const Id old = t.caret;
  if (Tell(h, TVN_SELCHANGINGW, action, t, old, id)) return false;
  if (!IsWindow(h)) return false;
  if (Node *o = Get(t, old)) o->state &= ~TVIS_SELECTED;
  t.caret = id;
  if (Node *n = Get(t, id)) {
    n->state |= TVIS_SELECTED;
    /* Its parents open so that it shows. */
    for (Id p = n->parent; Node *pn = Get(t, p); p = pn->parent) pn->state |= TVIS_EXPANDED;
  }
  InvalidateRect(h, nullptr, TRUE);
  Tell(h, TVN_SELCHANGEDW, action, t, old, id);
  return true;
}

bool Expand(HWND h, Tree &t, Id id, UINT how, bool user) {
  Node *n = Get(t, id);
  if (!n) return false;
  const bool open = n->state & TVIS_EXPANDED;
  const bool want = (how & 3) == TVE_TOGGLE ? !open : (how & 3) == TVE_EXPAND;
  if (want == open || (n->kids.empty() && n->children != 1)) return want == open;
  if (user && Tell(h, TVN_ITEMEXPANDINGW, want ? TVE_EXPAND : TVE_COLLAPSE, t, 0, id)) return false;
  if (!(n = Get(t, id))) return false;
  n->state = want ? (n->state | TVIS_EXPANDED) : (n->state & ~TVIS_EXPANDED);
  /* A collapsed parent takes the selection of a hidden child. */
  if (!want) {
    for (Id p = t.caret ? t.nodes[t.caret].parent : kRoot; p != kRoot; p = t.nodes[p].parent) {
      if (p == id) {
        Select(h, t, id, TVC_UNKNOWN);
        break;
      }
    }
  }
  InvalidateRect(h, nullptr, TRUE);
  if (user) Tell(h, TVN_ITEMEXPANDEDW, want ? TVE_EXPAND : TVE_COLLAPSE, t, 0, id);
  return true;
}

void Delete(HWND h, Tree &t, Id id) {
  Node *n = id == kRoot ? &t.nodes[kRoot] : Get(t, id);
  if (!n) return;
  const std::vector<Id> kids = n->kids;
  for (Id k : kids) Delete(h, t, k);
  if (id == kRoot) return;
  Tell(h, TVN_DELETEITEMW, 0, t, id, 0);
  if (!(n = Get(t, id))) return;
  auto &siblings = t.nodes[n->parent].kids;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
  if (t.caret == id) t.caret = 0;
  if (t.top == id) t.top = 0;
  t.nodes.erase(id);
  InvalidateRect(h, nullptr, TRUE);
}

Id Insert(HWND h, Tree &t, const TVINSERTSTRUCTW &in) {
  const Id parent = in.hParent && in.hParent != TVI_ROOT ? IdOf(in.hParent) : kRoot;
  if (parent != kRoot && !Get(t, parent)) return 0;
  Node n;
  n.parent = parent;
  const TVITEMW &it = in.item;
  if ((it.mask & TVIF_TEXT) && it.pszText && it.pszText != LPSTR_TEXTCALLBACKW) n.text = it.pszText;
  if (it.mask & TVIF_PARAM) n.data = it.lParam;
  if (it.mask & TVIF_STATE) n.state = it.state & it.stateMask & ~TVIS_SELECTED;
  if (it.mask & TVIF_IMAGE) n.image = it.iImage;
  if (it.mask & TVIF_SELECTEDIMAGE) n.selImage = it.iSelectedImage;
  if (it.mask & TVIF_CHILDREN) n.children = it.cChildren;
  auto &kids = t.nodes[parent].kids;
  size_t at = kids.size();
  if (in.hInsertAfter == TVI_FIRST) {
    at = 0;
  } else if (in.hInsertAfter == TVI_SORT) {
    at = 0;
    while (at < kids.size() && t.nodes[kids[at]].text <= n.text) ++at;
  } else if (in.hInsertAfter != TVI_LAST && in.hInsertAfter) {
    auto pos = std::find(kids.begin(), kids.end(), IdOf(in.hInsertAfter));
    if (pos != kids.end()) at = size_t(pos - kids.begin()) + 1;
  }
  const Id id = t.next++;
  t.nodes[id] = std::move(n);
  t.nodes[parent].kids.insert(t.nodes[parent].kids.begin() + long(at), id);
  InvalidateRect(h, nullptr, TRUE);
  return id;
}

Id Next(Tree &t, Id from, UINT code) {
  if (code == TVGN_ROOT) return t.nodes[kRoot].kids.empty() ? 0 : t.nodes[kRoot].kids.front();
  if (code == TVGN_CARET) return t.caret;
  const auto rows = Shown(t);
  if (code == TVGN_FIRSTVISIBLE) {
    if (t.top && IndexOf(rows, t.top) >= 0) return t.top;
    return rows.empty() ? 0 : rows.front().first;
  }
  if (code == TVGN_LASTVISIBLE) return rows.empty() ? 0 : rows.back().first;
  Node *n = Get(t, from);
  if (!n) return 0;
  const auto &sib = t.nodes[n->parent].kids;
  const auto pos = std::find(sib.begin(), sib.end(), from);
  switch (code) {
    case TVGN_NEXT: return pos + 1 < sib.end() ? *(pos + 1) : 0;
    case TVGN_PREVIOUS: return pos > sib.begin() ? *(pos - 1) : 0;
    case TVGN_PARENT: return n->parent == kRoot ? 0 : n->parent;
    case TVGN_CHILD: return n->kids.empty() ? 0 : n->kids.front();
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
      const int i = IndexOf(rows, from);
      if (i < 0) return 0;
      const int j = code == TVGN_NEXTVISIBLE ? i + 1 : i - 1;
      return j >= 0 && j < int(rows.size()) ? rows[size_t(j)].first : 0;
    }
  }
  return 0;
}

void Paint(HWND h, Tree &t) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT c;
  GetClientRect(h, &c);
  FillRect(dc, &ps.rcPaint, GetSysColorBrush(COLOR_WINDOW));
  HGDIOBJ oldFont = SelectObject(dc, FontOf(t.font));
  SetBkMode(dc, TRANSPARENT);
  const DWORD style = DWORD(GetWindowLongW(h, GWL_STYLE));
  const bool showSel = GetFocus() == h || (style & TVS_SHOWSELALWAYS);
  const auto rows = Shown(t);
  const int rh = RowHeight(t);
  const int first = std::max(0, IndexOf(rows, Next(t, 0, TVGN_FIRSTVISIBLE)));
  for (int i = first, y = 0; i < int(rows.size()) && y < c.bottom; ++i, y += rh) {
    const auto [id, level] = rows[size_t(i)];
    const Node &n = t.nodes[id];
    const int x = LeftOf(h, t, level);
    if ((style & TVS_HASBUTTONS) && (!n.kids.empty() || n.children == 1) &&
        (level > 0 || (style & TVS_LINESATROOT))) {
      RECT b{x - t.indent + 5, y + rh / 2 - 4, x - t.indent + 14, y + rh / 2 + 5};
      FrameRect(dc, &b, GetSysColorBrush(COLOR_GRAYTEXT));
      RECT dash{b.left + 2, y + rh / 2, b.right - 2, y + rh / 2 + 1};
      FillRect(dc, &dash, GetSysColorBrush(COLOR_WINDOWTEXT));
      if (!(n.state & TVIS_EXPANDED)) {
        RECT bar{b.left + 4, b.top + 2, b.left + 5, b.bottom - 2};
        FillRect(dc, &bar, GetSysColorBrush(COLOR_WINDOWTEXT));
      }
    }
    SIZE sz{};
    GetTextExtentPoint32W(dc, n.text.c_str(), int(n.text.size()), &sz);
    RECT label{x, y, x + sz.cx + 4, y + rh};
    const bool sel = (n.state & TVIS_SELECTED) && showSel;
    if (sel) FillRect(dc, &label, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT tr{x + 2, y, label.right, y + rh};
    DrawTextW(dc, n.text.c_str(), int(n.text.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (sel && GetFocus() == h) DrawFocusRect(dc, &label);
  }
  SelectObject(dc, oldFont);
  EndPaint(h, &ps);
}

/* The row under a client point, and whether the point is on its button. */
Id RowAt(HWND h, Tree &t, POINT p, bool *onButton) {
  const auto rows = Shown(t);
  const int first = std::max(0, IndexOf(rows, Next(t, 0, TVGN_FIRSTVISIBLE)));
  const int i = first + p.y / RowHeight(t);
  if (p.y < 0 || i >= int(rows.size())) return 0;
  const int x = LeftOf(h, t, rows[size_t(i)].second);
  *onButton = p.x >= x - t.indent && p.x < x;
  return rows[size_t(i)].first;
}

LRESULT Proc(HWND h, Tree &t, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_PAINT:
      Paint(h, t);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETFONT:
      t.font = reinterpret_cast<HFONT>(w);
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(t.font);
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_NCDESTROY:
      Delete(h, t, kRoot);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(h);
      bool button = false;
      const Id id = RowAt(h, t, POINT{short(LOWORD(l)), short(HIWORD(l))}, &button);
      if (!id) return 0;
      if (button || m == WM_LBUTTONDBLCLK) {
        Expand(h, t, id, TVE_TOGGLE, true);
      } else {
        Select(h, t, id, TVC_BYMOUSE);
      }
      NMHDR nm{};
      Notify(h, m == WM_LBUTTONDOWN ? NM_CLICK : NM_DBLCLK, &nm);
      return 0;
    }
    case WM_KEYDOWN: {
      const Id cur = t.caret;
      Id to = 0;
      switch (w) {
        case VK_UP: to = cur ? Next(t, cur, TVGN_PREVIOUSVISIBLE) : 0; break;
        case VK_DOWN: to = cur ? Next(t, cur, TVGN_NEXTVISIBLE) : Next(t, 0, TVGN_ROOT); break;
        case VK_HOME: to = Next(t, 0, TVGN_ROOT); break;
        case VK_END: to = Next(t, 0, TVGN_LASTVISIBLE); break;
        case VK_RIGHT:
          if (cur) Expand(h, t, cur, TVE_EXPAND, true);
          return 0;
        case VK_LEFT:
          if (cur && (t.nodes[cur].state & TVIS_EXPANDED)) {
            Expand(h, t, cur, TVE_COLLAPSE, true);
            return 0;
          }
          to = cur ? Next(t, cur, TVGN_PARENT) : 0;
          break;
        default:
          return 0;
      }
      if (to) Select(h, t, to, TVC_BYKEYBOARD);
      return 0;
    }

    case TVM_INSERTITEMW:
      return l ? LRESULT(Insert(h, t, *reinterpret_cast<const TVINSERTSTRUCTW *>(l))) : 0;
    case TVM_DELETEITEM: {
      const Id id = l && reinterpret_cast<HTREEITEM>(l) != TVI_ROOT ? Id(l) : kRoot;
      if (id != kRoot && !Get(t, id)) return FALSE;
      Delete(h, t, id);
      return TRUE;
    }
    case TVM_EXPAND:
      return Expand(h, t, Id(l), UINT(w), false);
    case TVM_GETCOUNT:
      return LRESULT(t.nodes.size() - 1);
    case TVM_GETNEXTITEM:
      return LRESULT(Next(t, Id(l), UINT(w)));
    case TVM_SELECTITEM:
      if (w == TVGN_FIRSTVISIBLE) {
        if (!Get(t, Id(l))) return FALSE;
        t.top = Id(l);
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
      }
      if (w != TVGN_CARET) return FALSE;
      return Select(h, t, Id(l), TVC_UNKNOWN);
    case TVM_ENSUREVISIBLE: {
      Node *n = Get(t, Id(l));
      if (!n) return FALSE;
      for (Id p = n->parent; Node *pn = Get(t, p); p = pn->parent) pn->state |= TVIS_EXPANDED;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TVM_GETVISIBLECOUNT: {
      RECT c;
      GetClientRect(h, &c);
      return c.bottom / RowHeight(t);
    }
    case TVM_GETITEMRECT: {
      auto *r = reinterpret_cast<RECT *>(l);
      if (!r) return FALSE;
      Id id;
      std::memcpy(&id, r, sizeof id);
      const auto rows = Shown(t);
      const int i = IndexOf(rows, id), first = std::max(0, IndexOf(rows, Next(t, 0, TVGN_FIRSTVISIBLE)));
      if (i < 0) return FALSE;
      RECT c;
      GetClientRect(h, &c);
      const int rh = RowHeight(t), y = (i - first) * rh;
      *r = RECT{w ? LeftOf(h, t, rows[size_t(i)].second) : 0, y, c.right, y + rh};
      return TRUE;
    }
    case TVM_GETITEMW:
    case TVM_SETITEMW: {
      auto *it = reinterpret_cast<TVITEMW *>(l);
      Node *n = it ? Get(t, IdOf(it->hItem)) : nullptr;
      if (!n) return FALSE;
      if (m == TVM_GETITEMW) {
        if ((it->mask & TVIF_TEXT) && it->pszText && it->cchTextMax > 0) {
          const int k = std::min<int>(int(n->text.size()), it->cchTextMax - 1);
          std::copy_n(n->text.data(), size_t(k), it->pszText);
          it->pszText[k] = 0;
        }
        if (it->mask & TVIF_STATE) it->state = n->state & (it->stateMask ? it->stateMask : ~0u);
        if (it->mask & TVIF_PARAM) it->lParam = n->data;
        if (it->mask & TVIF_IMAGE) it->iImage = n->image;
        if (it->mask & TVIF_SELECTEDIMAGE) it->iSelectedImage = n->selImage;
        if (it->mask & TVIF_CHILDREN) it->cChildren = n->kids.empty() ? n->children : 1;
        return TRUE;
      }
      if ((it->mask & TVIF_TEXT) && it->pszText && it->pszText != LPSTR_TEXTCALLBACKW) n->text = it->pszText;
      if (it->mask & TVIF_PARAM) n->data = it->lParam;
      if (it->mask & TVIF_IMAGE) n->image = it->iImage;
      if (it->mask & TVIF_SELECTEDIMAGE) n->selImage = it->iSelectedImage;
      if (it->mask & TVIF_CHILDREN) n->children = it->cChildren;
      if (it->mask & TVIF_STATE) {
        const UINT mask = it->stateMask & ~UINT(TVIS_SELECTED);
        n->state = (n->state & ~mask) | (it->state & mask);
      }
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
  }
  return DefWindowProcW(h, m, w, l);
}

}  // namespace

WNDPROC TreeViewProc() { return StateProc<Tree, Proc>; }

}  // namespace pl::comctl
