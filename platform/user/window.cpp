/*
 * window.cpp - window classes and the windows of this process: creation
 * and destruction in Windows' order, the window tree, values and extra
 * bytes, properties, texts, state (visibility, enabling, rectangles,
 * focus, painting), lookups by class and title, and DefWindowProc.
 *
 * Windows of other processes are known only through the machine's window
 * table (wintable.cpp): their class, title, owner, parent and visibility.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "kernel32.h"
#include "pl/ansi.h"
#include "pl/codepage.h"
#include "pl/inidoc.h"
#include "pl/utf.h"
#include "queue_internal.h"
#include "user_internal.h"

namespace {

using pl::user::HwndOf;
using pl::user::HwndValue;

/* Most extra bytes a class or window may ask for. */
constexpr int kMaxExtra = 40;
/* The desktop window and the parent of message-only windows (low word 0:
 * no table slot has it). */
constexpr uint32_t kDesktopValue = 0x00010000u;
constexpr uint32_t kMessageParentValue = 0x00020000u;

struct Class {
  std::u16string name;    /* as registered                               */
  std::string nameA;      /* ANSI form (GetClassInfoA)                   */
  ATOM atom = 0;          /* user atom of the name                       */
  UINT style = 0;         /* CS_*                                        */
  WNDPROC proc = nullptr; /* procedure of new windows                    */
  bool unicode = true;    /* registered by a W function                  */
  int wndExtra = 0;       /* extra bytes of each window                  */
  HINSTANCE inst = nullptr;
  HICON icon = nullptr, iconSm = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH brush = nullptr;
  LONG_PTR menuName = 0;  /* kept as given (GCLP_MENUNAME)               */
  std::vector<BYTE> extra; /* class extra bytes                          */
  int windows = 0;        /* live windows of the class                   */
};

enum class WndState { Live, Destroying, Gone };

struct Wnd {
  HWND hwnd = nullptr;
  DWORD tid = 0;                 /* creating thread                       */
  std::shared_ptr<Class> cls;
  WNDPROC proc = nullptr;        /* current procedure (subclassing)       */
  bool unicode = true;           /* proc takes UTF-16                     */
  HWND parent = nullptr;         /* parent of a child window              */
  HWND owner = nullptr;          /* owner of a top-level window           */
  bool messageOnly = false;
  std::vector<HWND> children;    /* z-order, top first                    */
  DWORD style = 0, exStyle = 0;
  HINSTANCE inst = nullptr;
  LONG_PTR id = 0;               /* GWLP_ID (menu of a top-level window)  */
  LONG_PTR userData = 0;         /* GWLP_USERDATA                         */
  std::vector<BYTE> extra;       /* window extra bytes                    */
  std::u16string text;
  std::vector<std::pair<std::u16string, HANDLE>> props;
  RECT rect{};                   /* in parent client (or screen) coordinates */
  RECT client{};                 /* the client area, window coordinates   */
  bool invalid = false;          /* needs WM_PAINT                        */
  RECT invalidRect{};
  bool erase = false;
  WndState state = WndState::Live;
};

struct State {
  std::mutex mu;                                  /* guards all below      */
  std::vector<std::shared_ptr<Class>> classes;
  std::unordered_map<uint32_t, std::shared_ptr<Wnd>> wnds;
  std::map<DWORD, HWND> focus;                    /* per thread            */
  std::map<DWORD, HWND> active;                   /* per thread            */
  HWND foreground = nullptr;
};

State &S() {
  static auto *s = new State;
  return *s;
}

/* Lock held: the live window h of this process, or nullptr. */
Wnd *Find(HWND h) {
  auto it = S().wnds.find(HwndValue(h));
  if (it == S().wnds.end() || it->second->state == WndState::Gone) {
    return nullptr;
  }
  return it->second.get();
}

/* Lock held: the window or nullptr with ERROR_INVALID_WINDOW_HANDLE. */
Wnd *FindOrFail(HWND h) {
  Wnd *w = Find(h);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  }
  return w;
}

/* The class name an argument names (an atom resolves through the user
 * atom table). */
std::u16string ClassName(const std::u16string &arg) {
  if (arg.size() > 1 && arg[0] == u'#') {
    unsigned v = 0;
    for (size_t i = 1; i < arg.size() && arg[i] >= u'0' && arg[i] <= u'9'; ++i) {
      v = v * 10 + (arg[i] - u'0');
    }
    std::u16string n;
    if (v >= 0xC000 && v <= 0xFFFF && pl::user::AtomName(pl::user::AtomTable::User, static_cast<ATOM>(v), &n)) {
      return n;
    }
  }
  return arg;
}

/* Lock held: the class of that name for a module: the module's own, a
 * global class (CS_GLOBALCLASS), then any of the name. */
std::shared_ptr<Class> FindClass(const std::u16string &name, HINSTANCE inst, bool exact) {
  std::shared_ptr<Class> global, any;
  for (auto &c : S().classes) {
    if (!pl::IniDoc::NameEquals(c->name, name)) {
      continue;
    }
    if (c->inst == inst) {
      return c;
    }
    if (c->style & CS_GLOBALCLASS) {
      global = c;
    }
    any = c;
  }
  if (exact) {
    return nullptr;
  }
  return global ? global : any;
}

ATOM RegisterCore(const WNDCLASSEXW &wc, const std::u16string &name, bool unicode) {
  if (!wc.lpfnWndProc || wc.cbClsExtra < 0 || wc.cbWndExtra < 0 || wc.cbClsExtra > kMaxExtra ||
      wc.cbWndExtra > kMaxExtra || name.empty() || name.size() > pl::user::kTableNameMax) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> lk(S().mu);
  if (FindClass(name, wc.hInstance, true)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  ATOM atom = pl::user::AtomAdd(pl::user::AtomTable::User, name, true);
  if (!atom) {
    return 0;
  }
  auto c = std::make_shared<Class>();
  c->name = name;
  c->nameA = pl::WideToAnsi(name);
  c->atom = atom;
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  c->unicode = unicode;
  c->wndExtra = wc.cbWndExtra;
  c->inst = wc.hInstance;
  c->icon = wc.hIcon;
  c->iconSm = wc.hIconSm;
  c->cursor = wc.hCursor;
  c->brush = wc.hbrBackground;
  c->menuName = reinterpret_cast<LONG_PTR>(wc.lpszMenuName);
  c->extra.assign(static_cast<size_t>(wc.cbClsExtra), 0);
  S().classes.push_back(c);
  return atom;
}

WNDCLASSEXW ExFromPlain(const WNDCLASSW &w) {
  WNDCLASSEXW x{};
  x.cbSize = sizeof x;
  x.style = w.style;
  x.lpfnWndProc = w.lpfnWndProc;
  x.cbClsExtra = w.cbClsExtra;
  x.cbWndExtra = w.cbWndExtra;
  x.hInstance = w.hInstance;
  x.hIcon = w.hIcon;
  x.hCursor = w.hCursor;
  x.hbrBackground = w.hbrBackground;
  x.lpszMenuName = w.lpszMenuName;
  x.lpszClassName = w.lpszClassName;
  return x;
}

/* Fills a WNDCLASSEX from a class (names point into the class). */
void FillInfo(const Class &c, WNDCLASSEXW *out, bool ansi) {
  out->style = c.style;
  out->lpfnWndProc = c.proc;
  out->cbClsExtra = static_cast<int>(c.extra.size());
  out->cbWndExtra = c.wndExtra;
  out->hInstance = c.inst;
  out->hIcon = c.icon;
  out->hCursor = c.cursor;
  out->hbrBackground = c.brush;
  out->lpszMenuName = reinterpret_cast<LPCWSTR>(c.menuName);
  out->lpszClassName = ansi ? reinterpret_cast<LPCWSTR>(c.nameA.c_str()) : reinterpret_cast<LPCWSTR>(c.name.c_str());
  out->hIconSm = c.iconSm;
}

bool InfoCore(HINSTANCE inst, const std::u16string &arg, WNDCLASSEXW *out, bool ansi) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  pl::user::EnsureSystemClasses();
  std::lock_guard<std::mutex> lk(S().mu);
  auto c = FindClass(ClassName(arg), inst, false);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return false;
  }
  FillInfo(*c, out, ansi);
  return true;
}

bool UnregisterCore(const std::u16string &arg, HINSTANCE inst) {
  std::lock_guard<std::mutex> lk(S().mu);
  auto c = FindClass(ClassName(arg), inst, true);
  if (!c) {
    c = FindClass(ClassName(arg), inst, false);
    if (!c || c->inst != nullptr) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return false;
    }
  }
  if (c->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return false;
  }
  auto &v = S().classes;
  v.erase(std::remove(v.begin(), v.end(), c), v.end());
  return true;
}

/* ---- creation and destruction ------------------------------------------ */

struct CreateArgs {
  DWORD exStyle;
  std::u16string cls;   /* class argument (name or "#atom")          */
  std::u16string title; /* the title as UTF-16                       */
  const void *rawTitle; /* the caller's title pointer (A or W)       */
  const void *rawClass; /* the caller's class pointer                */
  DWORD style;
  int x, y, w, h;
  HWND parent;
  HMENU menu;
  HINSTANCE inst;
  LPVOID param;
  bool unicode;         /* CreateWindowExW                           */
};

/* Asks the window for its client area (WM_NCCALCSIZE with its rectangle
 * in parent coordinates) and keeps it in window coordinates. */
void CalcClient(HWND h) {
  RECT r;
  {
    std::lock_guard<std::mutex> lk(S().mu);
    Wnd *w = Find(h);
    if (!w) {
      return;
    }
    r = w->rect;
  }
  RECT rc = r;
  SendMessageW(h, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&rc));
  std::lock_guard<std::mutex> lk(S().mu);
  if (Wnd *w = Find(h)) {
    const LONG cw = std::max<LONG>(0, rc.right - rc.left), ch = std::max<LONG>(0, rc.bottom - rc.top);
    w->client = RECT{rc.left - r.left, rc.top - r.top, rc.left - r.left + cw, rc.top - r.top + ch};
  }
}

HWND CreateCore(const CreateArgs &a) {
  pl::user::EnsureSystemClasses();
  DWORD tid = GetCurrentThreadId();
  /* A thread that owns a window has a queue. */
  pl::user::CurrentQueue();
  pl::user::SharedWnd proto{};
  auto w = std::make_shared<Wnd>();
  {
    std::lock_guard<std::mutex> lk(S().mu);
    auto c = FindClass(ClassName(a.cls), a.inst, false);
    if (!c) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    HWND parent = nullptr, owner = nullptr;
    bool messageOnly = false;
    if (a.parent == HWND_MESSAGE) {
      messageOnly = true;
    } else if (a.parent) {
      Wnd *p = Find(a.parent);
      if (!p) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      if (a.style & WS_CHILD) {
        parent = a.parent;
      } else {
        /* The owner of a top-level window is always top-level. */
        while (p->parent) {
          p = Find(p->parent);
        }
        owner = p->hwnd;
      }
    } else if (a.style & WS_CHILD) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    w->tid = tid;
    w->cls = c;
    w->proc = c->proc;
    w->unicode = c->unicode;
    w->parent = parent;
    w->owner = owner;
    w->messageOnly = messageOnly;
    w->style = a.style & ~WS_VISIBLE;
    w->exStyle = a.exStyle;
    w->inst = a.inst;
    w->id = reinterpret_cast<LONG_PTR>(a.menu);
    w->extra.assign(static_cast<size_t>(c->wndExtra), 0);
    int x = a.x == CW_USEDEFAULT ? 0 : a.x, y = a.y == CW_USEDEFAULT ? 0 : a.y;
    int cx = a.w == CW_USEDEFAULT ? 0 : a.w, cy = a.h == CW_USEDEFAULT ? 0 : a.h;
    w->rect = RECT{x, y, x + cx, y + cy};
    w->client = RECT{0, 0, cx, cy};
    proto.pid = GetCurrentProcessId();
    proto.tid = tid;
    proto.flags = (parent ? 0 : pl::user::kWndTopLevel) | (messageOnly ? pl::user::kWndMessageOnly : 0);
    proto.parent = HwndValue(parent);
    pl::user::SetRecordText(proto.cls, &proto.clsLen, pl::user::kTableNameMax, c->name);
  }
  if (!pl::user::EnsureListener()) {
    return nullptr;
  }
  HWND h = pl::user::TableAdd(proto);
  if (!h) {
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lk(S().mu);
    w->hwnd = h;
    ++w->cls->windows;
    S().wnds[HwndValue(h)] = w;
    if (w->parent) {
      Find(w->parent)->children.push_back(h);
    }
  }
  /* WM_NCCREATE and WM_CREATE get the creation arguments in the character
   * set of the window's procedure. */
  std::string titleA = pl::WideToAnsi(a.title), clsA = pl::WideToAnsi(a.cls);
  CREATESTRUCTW cs{};
  cs.lpCreateParams = a.param;
  cs.hInstance = a.inst;
  cs.hMenu = a.menu;
  cs.hwndParent = a.parent;
  cs.x = a.x;
  cs.y = a.y;
  cs.cx = a.w;
  cs.cy = a.h;
  cs.style = static_cast<LONG>(a.style);
  cs.dwExStyle = a.exStyle;
  if (w->unicode) {
    cs.lpszName = a.unicode ? static_cast<LPCWSTR>(a.rawTitle) : (a.rawTitle ? a.title.c_str() : nullptr);
    cs.lpszClass = a.unicode ? static_cast<LPCWSTR>(a.rawClass)
                             : (IS_INTRESOURCE(a.rawClass) ? static_cast<LPCWSTR>(a.rawClass) : a.cls.c_str());
  } else {
    cs.lpszName = reinterpret_cast<LPCWSTR>(!a.unicode ? a.rawTitle : (a.rawTitle ? titleA.c_str() : nullptr));
    cs.lpszClass = reinterpret_cast<LPCWSTR>(
        !a.unicode ? a.rawClass : (IS_INTRESOURCE(a.rawClass) ? a.rawClass : clsA.c_str()));
  }
  LPARAM lp = reinterpret_cast<LPARAM>(&cs);
  WNDPROC proc = w->proc;
  if (!CallWindowProcW(proc, h, WM_NCCREATE, 0, lp)) {
    DestroyWindow(h);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lk(S().mu);
    if (!Find(h)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
  }
  CalcClient(h);
  {
    std::lock_guard<std::mutex> lk(S().mu);
    if (!Find(h)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    proc = Find(h)->proc;
  }
  if (CallWindowProcW(proc, h, WM_CREATE, 0, lp) == -1) {
    DestroyWindow(h);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (a.style & WS_VISIBLE) {
    ShowWindow(h, SW_SHOW);
  }
  return h;
}

/* WM_DESTROY to the window, then to its children, parents first. */
void SendDestroy(HWND h) {
  std::vector<HWND> kids;
  {
    std::lock_guard<std::mutex> lk(S().mu);
    Wnd *w = Find(h);
    if (!w) {
      return;
    }
    w->state = WndState::Destroying;
    kids = w->children;
  }
  SendMessageW(h, WM_DESTROY, 0, 0);
  for (HWND k : kids) {
    SendDestroy(k);
  }
}

/* WM_NCDESTROY to the children, then to the window; then it is gone. */
void SendNcDestroy(HWND h) {
  std::vector<HWND> kids;
  {
    std::lock_guard<std::mutex> lk(S().mu);
    Wnd *w = Find(h);
    if (!w) {
      return;
    }
    kids = w->children;
  }
  for (HWND k : kids) {
    SendNcDestroy(k);
  }
  SendMessageW(h, WM_NCDESTROY, 0, 0);
  DWORD tid = 0;
  bool wasInvalid = false;
  {
    std::lock_guard<std::mutex> lk(S().mu);
    Wnd *w = Find(h);
    if (!w) {
      return;
    }
    w->state = WndState::Gone;
    tid = w->tid;
    wasInvalid = w->invalid;
    --w->cls->windows;
    if (w->parent) {
      if (Wnd *p = Find(w->parent)) {
        auto &c = p->children;
        c.erase(std::remove(c.begin(), c.end(), h), c.end());
      }
    }
    for (auto *m : {&S().focus, &S().active}) {
      for (auto &e : *m) {
        if (e.second == h) {
          e.second = nullptr;
        }
      }
    }
    if (S().foreground == h) {
      S().foreground = nullptr;
    }
    S().wnds.erase(HwndValue(h));
  }
  if (wasInvalid) {
    pl::user::PaintCountChanged(tid, -1);
  }
  pl::user::WindowGone(tid, h);
  pl::user::WindowStateGone(h);
  pl::user::TableRemove(h);
  pl::user::SurfaceGone(h);
}

/* ---- values -------------------------------------------------------------- */

/* Lock held: reads or writes extra bytes (size 4 or pointer size). */
bool ExtraAccess(std::vector<BYTE> &bytes, int index, size_t size, LONG_PTR *value, bool set) {
  if (index < 0 || static_cast<size_t>(index) + size > bytes.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return false;
  }
  LONG_PTR old = 0;
  if (size == sizeof(LONG)) {
    LONG v;
    std::memcpy(&v, &bytes[index], sizeof v);
    old = v;
    if (set) {
      v = static_cast<LONG>(*value);
      std::memcpy(&bytes[index], &v, sizeof v);
    }
  } else {
    std::memcpy(&old, &bytes[index], sizeof old);
    if (set) {
      std::memcpy(&bytes[index], value, sizeof old);
    }
  }
  *value = old;
  return true;
}

LONG_PTR WindowLong(HWND h, int index, size_t size, bool set, LONG_PTR value, bool unicode) {
  std::unique_lock<std::mutex> lk(S().mu);
  Wnd *w = Find(h);
  if (!w) {
    lk.unlock();
    pl::user::SharedWnd rec;
    SetLastError(pl::user::TableGet(h, &rec) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (index >= 0) {
    return ExtraAccess(w->extra, index, size, &value, set) ? value : 0;
  }
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      if (set) {
        if (!value) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return 0;
        }
        w->proc = reinterpret_cast<WNDPROC>(value);
        w->unicode = unicode;
      }
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->inst);
      if (set) {
        w->inst = reinterpret_cast<HINSTANCE>(value);
      }
      return old;
    case GWLP_HWNDPARENT:
      old = reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
      if (set && !w->parent) {
        w->owner = reinterpret_cast<HWND>(value);
      }
      return old;
    case GWLP_ID:
      old = w->id;
      if (set) {
        w->id = value;
      }
      return old;
    case GWL_STYLE: {
      old = static_cast<LONG>(w->style);
      if (set) {
        w->style = static_cast<DWORD>(value);
        bool vis = (w->style & WS_VISIBLE) != 0;
        lk.unlock();
        pl::user::TableUpdate(h, [vis](pl::user::SharedWnd &r) {
          r.flags = vis ? (r.flags | pl::user::kWndVisible) : (r.flags & ~pl::user::kWndVisible);
        });
      }
      return old;
    }
    case GWL_EXSTYLE:
      old = static_cast<LONG>(w->exStyle);
      if (set) {
        w->exStyle = static_cast<DWORD>(value);
      }
      return old;
    case GWLP_USERDATA:
      old = w->userData;
      if (set) {
        w->userData = value;
      }
      return size == sizeof(LONG) ? static_cast<LONG>(old) : old;
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

ULONG_PTR ClassLong(HWND h, int index, bool set, LONG_PTR value, bool ansi) {
  std::lock_guard<std::mutex> lk(S().mu);
  Wnd *w = FindOrFail(h);
  if (!w) {
    return 0;
  }
  Class &c = *w->cls;
  if (index >= 0) {
    return ExtraAccess(c.extra, index, sizeof(LONG_PTR), &value, set) ? static_cast<ULONG_PTR>(value) : 0;
  }
  auto swap = [&](auto &field) {
    using T = std::remove_reference_t<decltype(field)>;
    ULONG_PTR old;
    if constexpr (std::is_pointer_v<T>) {
      old = reinterpret_cast<ULONG_PTR>(field);
      if (set) field = reinterpret_cast<T>(value);
    } else {
      old = static_cast<ULONG_PTR>(field);
      if (set) field = static_cast<T>(value);
    }
    return old;
  };
  switch (index) {
    case GCLP_MENUNAME: return swap(c.menuName);
    case GCLP_HBRBACKGROUND: return swap(c.brush);
    case GCLP_HCURSOR: return swap(c.cursor);
    case GCLP_HICON: return swap(c.icon);
    case GCLP_HICONSM: return swap(c.iconSm);
    case GCLP_HMODULE: return swap(c.inst);
    case GCLP_WNDPROC: return swap(c.proc);
    case GCL_STYLE: return swap(c.style);
    case GCL_CBWNDEXTRA: return swap(c.wndExtra);
    case GCL_CBCLSEXTRA: return c.extra.size();
    case GCW_ATOM: return c.atom;
    default:
      (void)ansi;
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

/* ---- properties ---------------------------------------------------------- */

HANDLE PropCore(HWND h, const std::u16string &key, int op, HANDLE data) {
  std::lock_guard<std::mutex> lk(S().mu);
  Wnd *w = FindOrFail(h);
  if (!w) {
    return nullptr;
  }
  auto it = std::find_if(w->props.begin(), w->props.end(),
                         [&](const auto &p) { return pl::IniDoc::NameEquals(p.first, key); });
  switch (op) {
    case 0: /* get */
      return it == w->props.end() ? nullptr : it->second;
    case 1: /* set */
      if (it == w->props.end()) {
        w->props.emplace_back(key, data);
      } else {
        it->second = data;
      }
      return reinterpret_cast<HANDLE>(1);
    default: { /* remove */
      if (it == w->props.end()) {
        return nullptr;
      }
      HANDLE d = it->second;
      w->props.erase(it);
      return d;
    }
  }
}

/* ---- texts --------------------------------------------------------------- */

/* The title of a window of any process; false if h names none. */
bool TitleOf(HWND h, std::u16string *out, bool *local) {
  {
    std::lock_guard<std::mutex> lk(S().mu);
    if (Wnd *w = Find(h)) {
      *out = w->text;
      *local = true;
      return true;
    }
  }
  *local = false;
  pl::user::SharedWnd rec;
  if (!pl::user::TableGet(h, &rec)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  *out = std::u16string(rec.title, rec.titleLen);
  return true;
}

void StoreText(HWND h, std::u16string_view t) {
  {
    std::lock_guard<std::mutex> lk(S().mu);
    Wnd *w = Find(h);
    if (!w) {
      return;
    }
    w->text = std::u16string(t);
  }
  pl::user::TableUpdate(h, [t](pl::user::SharedWnd &r) {
    pl::user::SetRecordText(r.title, &r.titleLen, pl::user::kTableTitleMax, t);
  });
}

/* Copies text into a caller buffer of n units (n > 0), NUL-terminated;
 * answers the units copied. */
template <class C>
int CopyOut(const std::basic_string<C> &s, C *buf, int n) {
  if (!buf || n <= 0) {
    return 0;
  }
  size_t c = std::min(s.size(), static_cast<size_t>(n - 1));
  std::memcpy(buf, s.data(), c * sizeof(C));
  buf[c] = 0;
  return static_cast<int>(c);
}

bool SetTextCore(HWND h, LPARAM text, bool unicode) {
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return (unicode ? SendMessageW : SendMessageA)(h, WM_SETTEXT, 0, text) != 0;
}

/* GetWindowText (n > 0) and GetWindowTextLength (n < 0) in the character
 * set of C: a window of this process is asked, another process's window
 * answers the title it published. */
template <class C>
int GetTextCore(HWND h, C *buf, int n) {
  constexpr bool unicode = sizeof(C) == 2;
  if (n >= 0 && (!buf || n == 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (buf) {
    buf[0] = 0;
  }
  std::u16string t;
  bool local;
  if (!TitleOf(h, &t, &local)) {
    return 0;
  }
  auto send = unicode ? SendMessageW : SendMessageA;
  if (n < 0) {
    return local ? static_cast<int>(send(h, WM_GETTEXTLENGTH, 0, 0))
                 : static_cast<int>(unicode ? t.size() : pl::WideToAnsi(t).size());
  }
  if (local) {
    return static_cast<int>(send(h, WM_GETTEXT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(buf)));
  }
  if constexpr (unicode) {
    return CopyOut(t, buf, n);
  } else {
    return CopyOut(pl::WideToAnsi(t), buf, n);
  }
}

/* ---- lookups ------------------------------------------------------------- */

bool Matches(const pl::user::SharedWnd &r, const std::u16string *cls, const std::u16string *title) {
  if (cls && !pl::IniDoc::NameEquals(std::u16string_view(r.cls, r.clsLen), *cls)) {
    return false;
  }
  if (title && !pl::IniDoc::NameEquals(std::u16string_view(r.title, r.titleLen), *title)) {
    return false;
  }
  return true;
}

HWND FindCore(HWND parent, HWND after, const std::u16string *cls, const std::u16string *title) {
  std::u16string clsName;
  if (cls) {
    clsName = ClassName(*cls);
    cls = &clsName;
  }
  uint32_t pv = HwndValue(parent);
  bool messageOnly = parent == HWND_MESSAGE;
  bool top = !parent || messageOnly || pv == kDesktopValue;
  auto list = pl::user::TableList([&](const pl::user::SharedWnd &r) {
    if (top) {
      return (r.flags & pl::user::kWndTopLevel) && ((r.flags & pl::user::kWndMessageOnly) != 0) == messageOnly;
    }
    return r.parent == pv;
  });
  if (!top) {
    /* Children in their z-order (creation order). */
    std::reverse(list.begin(), list.end());
  }
  bool passed = after == nullptr;
  for (const auto &r : list) {
    if (!passed) {
      passed = r.hwnd == HwndValue(after);
      continue;
    }
    if (Matches(r, cls, title)) {
      return HwndOf(r.hwnd);
    }
  }
  return nullptr;
}

bool EnumTop(WNDENUMPROC fn, LPARAM lp, DWORD tid) {
  if (!fn) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto list = pl::user::TableList([tid](const pl::user::SharedWnd &r) {
    return (r.flags & pl::user::kWndTopLevel) && !(r.flags & pl::user::kWndMessageOnly) &&
           (tid == 0 || r.tid == tid);
  });
  for (const auto &r : list) {
    if (!fn(HwndOf(r.hwnd), lp)) {
      return false;
    }
  }
  return true;
}

/* Descendants of parent, each before its own children. */
void Descendants(HWND parent, std::vector<HWND> *out) {
  std::vector<HWND> kids;
  {
    std::lock_guard<std::mutex> lk(S().mu);
    if (Wnd *w = Find(parent)) {
      kids = w->children;
    }
  }
  if (kids.empty()) {
    auto list = pl::user::TableList([pv = HwndValue(parent)](const pl::user::SharedWnd &r) { return r.parent == pv; });
    std::reverse(list.begin(), list.end());
    for (auto &r : list) {
      if (!Find(HwndOf(r.hwnd))) {
        kids.push_back(HwndOf(r.hwnd));
      }
    }
  }
  for (HWND k : kids) {
    out->push_back(k);
    Descendants(k, out);
  }
}

/* ---- default handling ---------------------------------------------------- */

LRESULT DefCore(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool unicode) {
  switch (msg) {
    case WM_NCCREATE: {
      auto *cs = reinterpret_cast<const CREATESTRUCTW *>(lp);
      if (cs && cs->lpszName) {
        StoreText(h, unicode ? std::u16string(pl::U16View(cs->lpszName))
                             : pl::AnsiToWide(reinterpret_cast<const char *>(cs->lpszName)));
      }
      return TRUE;
    }
    case WM_SETTEXT:
      StoreText(h, !lp ? std::u16string()
                       : unicode ? std::u16string(pl::U16View(reinterpret_cast<LPCWSTR>(lp)))
                                 : pl::AnsiToWide(reinterpret_cast<const char *>(lp)));
      return TRUE;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      std::u16string t;
      bool local;
      if (!TitleOf(h, &t, &local)) {
        return 0;
      }
      if (unicode) {
        return msg == WM_GETTEXTLENGTH ? static_cast<LRESULT>(t.size())
                                       : CopyOut(t, reinterpret_cast<WCHAR *>(lp), static_cast<int>(wp));
      }
      std::string a = pl::WideToAnsi(t);
      return msg == WM_GETTEXTLENGTH ? static_cast<LRESULT>(a.size())
                                     : CopyOut(a, reinterpret_cast<char *>(lp), static_cast<int>(wp));
    }
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) == SC_CLOSE) {
        SendMessageW(h, WM_CLOSE, 0, 0);
        return 0;
      }
      return pl::user::DefWindowExtra(h, msg, wp, lp, unicode);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(h, &ps);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return pl::user::EraseBackground(h, reinterpret_cast<HDC>(wp));
    case WM_NCPAINT:
      pl::user::PaintFrame(h);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_NOTIFYFORMAT:
      return IsWindowUnicode(h) ? NFR_UNICODE : NFR_ANSI;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_WINDOWPOSCHANGED: {
      /* WM_MOVE tells where the client area now starts, WM_SIZE its size. */
      auto *pos = reinterpret_cast<const WINDOWPOS *>(lp);
      RECT c{};
      {
        std::lock_guard<std::mutex> lk(S().mu);
        if (Wnd *w = Find(h)) {
          c = RECT{w->rect.left + w->client.left, w->rect.top + w->client.top, w->client.right - w->client.left,
                   w->client.bottom - w->client.top};
        }
      }
      if (pos && !(pos->flags & SWP_NOMOVE)) {
        SendMessageW(h, WM_MOVE, 0, MAKELONG(c.left, c.top));
      }
      if (pos && !(pos->flags & SWP_NOSIZE)) {
        SendMessageW(h, WM_SIZE, (h && IsIconic(h)) ? 1 /* SIZE_MINIMIZED */ : 0, MAKELONG(c.right, c.bottom));
      }
      return 0;
    }
    default:
      return pl::user::DefWindowExtra(h, msg, wp, lp, unicode);
  }
}

HWND FocusSwap(std::map<DWORD, HWND> &m, HWND h) {
  std::lock_guard<std::mutex> lk(S().mu);
  HWND &slot = m[GetCurrentThreadId()];
  HWND old = slot;
  slot = h;
  return old;
}

}  // namespace

/* ---- layer-internal ------------------------------------------------------ */

namespace pl::user {

bool FindLocalWindow(HWND h, LocalWnd *out) {
  std::lock_guard<std::mutex> lk(S().mu);
  Wnd *w = Find(h);
  if (!w) {
    return false;
  }
  out->proc = w->proc;
  out->unicode = w->unicode;
  out->tid = w->tid;
  return true;
}

LRESULT CallWindow(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool callerUnicode) {
  LocalWnd lw;
  if (!FindLocalWindow(h, &lw)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (lw.unicode == callerUnicode || !lp) {
    return lw.proc(h, msg, wp, lp);
  }
  /* The few text messages cross character sets. */
  if (msg == WM_SETTEXT) {
    if (callerUnicode) {
      std::string a = pl::WideToAnsi(pl::U16View(reinterpret_cast<LPCWSTR>(lp)));
      return lw.proc(h, msg, wp, reinterpret_cast<LPARAM>(a.c_str()));
    }
    std::u16string w = pl::AnsiToWide(reinterpret_cast<const char *>(lp));
    return lw.proc(h, msg, wp, reinterpret_cast<LPARAM>(w.c_str()));
  }
  if (msg == WM_GETTEXT && wp > 0) {
    if (callerUnicode) {
      std::string a(wp * 2 + 1, '\0');
      lw.proc(h, msg, a.size(), reinterpret_cast<LPARAM>(a.data()));
      a.resize(strlen(a.c_str()));
      return CopyOut(pl::AnsiToWide(a), reinterpret_cast<WCHAR *>(lp), static_cast<int>(wp));
    }
    std::u16string w(wp + 1, u'\0');
    lw.proc(h, msg, w.size(), reinterpret_cast<LPARAM>(w.data()));
    w.resize(pl::U16Len(w.c_str()));
    return CopyOut(pl::WideToAnsi(w), reinterpret_cast<char *>(lp), static_cast<int>(wp));
  }
  return lw.proc(h, msg, wp, lp);
}

bool ClientArea(HWND h, RECT *inWindow) {
  std::lock_guard<std::mutex> lk(S().mu);
  Wnd *w = Find(h);
  if (!w) {
    return false;
  }
  *inWindow = w->client;
  return true;
}

HWND FocusOfThread(DWORD tid) {
  std::lock_guard<std::mutex> lk(S().mu);
  auto it = S().focus.find(tid);
  return it == S().focus.end() ? nullptr : it->second;
}

HWND ActiveOfThread(DWORD tid) {
  std::lock_guard<std::mutex> lk(S().mu);
  auto it = S().active.find(tid);
  return it == S().active.end() ? nullptr : it->second;
}

bool IsLocalWindowOfThread(HWND h) {
  std::lock_guard<std::mutex> lk(S().mu);
  Wnd *w = Find(h);
  return w && w->tid == GetCurrentThreadId();
}

bool WindowMatches(HWND filter, HWND h) {
  std::lock_guard<std::mutex> lk(S().mu);
  for (Wnd *w = Find(h); w; w = w->parent ? Find(w->parent) : nullptr) {
    if (w->hwnd == filter) {
      return true;
    }
  }
  return false;
}

HWND PaintWindow(DWORD tid, HWND filter) {
  std::lock_guard<std::mutex> lk(S().mu);
  for (auto &e : S().wnds) {
    Wnd &w = *e.second;
    if (w.tid != tid || !w.invalid || w.state == WndState::Gone) {
      continue;
    }
    if (filter) {
      bool in = false;
      for (Wnd *p = &w; p; p = p->parent ? Find(p->parent) : nullptr) {
        in = in || p->hwnd == filter;
      }
      if (!in) {
        continue;
      }
    }
    return w.hwnd;
  }
  return nullptr;
}

void DropThreadWindows(DWORD tid) {
  std::vector<HWND> gone;
  {
    std::lock_guard<std::mutex> lk(S().mu);
    for (auto it = S().wnds.begin(); it != S().wnds.end();) {
      if (it->second->tid == tid) {
        it->second->state = WndState::Gone;
        --it->second->cls->windows;
        gone.push_back(it->second->hwnd);
        it = S().wnds.erase(it);
      } else {
        ++it;
      }
    }
    for (auto &e : S().wnds) {
      auto &c = e.second->children;
      c.erase(std::remove_if(c.begin(), c.end(), [&](HWND x) { return std::find(gone.begin(), gone.end(), x) != gone.end(); }),
              c.end());
    }
    S().focus.erase(tid);
    S().active.erase(tid);
  }
  for (HWND h : gone) {
    TableRemove(h);
    SurfaceGone(h);
  }
}

}  // namespace pl::user

/* ---- classes ------------------------------------------------------------- */

PLAPI ATOM WINAPI RegisterClassExW(const WNDCLASSEXW *wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return RegisterCore(*wc, pl::user::NameArg(wc->lpszClassName), true);
}

PLAPI ATOM WINAPI RegisterClassExA(const WNDCLASSEXA *wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  /* The class's procedure is an ANSI one (Windows' A form: its windows
   * get the text messages in ANSI). */
  WNDCLASSEXW x;
  std::memcpy(&x, wc, sizeof x);
  return RegisterCore(x, pl::user::NameArg(pl::AnsiNameArg(wc->lpszClassName).c_str()), false);
}

PLAPI ATOM WINAPI RegisterClassW(const WNDCLASSW *wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return RegisterCore(ExFromPlain(*wc), pl::user::NameArg(wc->lpszClassName), true);
}

PLAPI ATOM WINAPI RegisterClassA(const WNDCLASSA *wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  /* An ANSI procedure, as RegisterClassExA. */
  WNDCLASSW w;
  std::memcpy(&w, wc, sizeof w);
  return RegisterCore(ExFromPlain(w), pl::user::NameArg(pl::AnsiNameArg(wc->lpszClassName).c_str()), false);
}

PLAPI BOOL WINAPI UnregisterClassW(LPCWSTR n, HINSTANCE i) { return UnregisterCore(pl::user::NameArg(n), i); }
PLAPI BOOL WINAPI UnregisterClassA(LPCSTR n, HINSTANCE i) { return UnregisterClassW(pl::AnsiNameArg(n).c_str(), i); }

PLAPI BOOL WINAPI GetClassInfoExW(HINSTANCE i, LPCWSTR n, LPWNDCLASSEXW out) {
  return InfoCore(i, pl::user::NameArg(n), out, false);
}

/* The names handed back are the class's own, as registered (Windows' A
 * form answers a class of the W form with the ANSI copies it keeps). */
PLAPI BOOL WINAPI GetClassInfoExA(HINSTANCE i, LPCSTR n, LPWNDCLASSEXA out) {
  return InfoCore(i, pl::user::NameArg(pl::AnsiNameArg(n).c_str()), reinterpret_cast<WNDCLASSEXW *>(out), true);
}

PLAPI BOOL WINAPI GetClassInfoW(HINSTANCE i, LPCWSTR n, LPWNDCLASSW out) {
  WNDCLASSEXW x;
  if (!out || !InfoCore(i, pl::user::NameArg(n), &x, false)) {
    return FALSE;
  }
  std::memcpy(out, &x.style, sizeof *out);
  return TRUE;
}

PLAPI BOOL WINAPI GetClassInfoA(HINSTANCE i, LPCSTR n, LPWNDCLASSA out) {
  WNDCLASSEXW x;
  if (!out || !InfoCore(i, pl::user::NameArg(pl::AnsiNameArg(n).c_str()), &x, true)) {
    return FALSE;
  }
  std::memcpy(out, &x.style, sizeof *out);
  return TRUE;
}

PLAPI int WINAPI GetClassNameW(HWND h, LPWSTR buf, int n) {
  /* The process's own window: its class, without the shared table. */
  std::u16string own;
  {
    std::lock_guard<std::mutex> lk(S().mu);
    if (Wnd *w = Find(h)) {
      own = w->cls->name.substr(0, pl::user::kTableNameMax);
    }
  }
  if (!own.empty()) {
    return CopyOut(own, buf, n);
  }
  pl::user::SharedWnd rec;
  if (!pl::user::TableGet(h, &rec)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return CopyOut(std::u16string(rec.cls, rec.clsLen), buf, n);
}

PLAPI int WINAPI GetClassNameA(HWND h, LPSTR buf, int n) {
  WCHAR w[pl::user::kTableNameMax + 1];
  const int got = GetClassNameW(h, w, pl::user::kTableNameMax + 1);
  return got ? CopyOut(pl::WideToAnsi(std::u16string_view(w, static_cast<size_t>(got))), buf, n) : 0;
}

PLAPI ULONG_PTR WINAPI GetClassLongPtrW(HWND h, int i) { return ClassLong(h, i, false, 0, false); }
PLAPI ULONG_PTR WINAPI GetClassLongPtrA(HWND h, int i) { return ClassLong(h, i, false, 0, true); }
PLAPI ULONG_PTR WINAPI SetClassLongPtrW(HWND h, int i, LONG_PTR v) { return ClassLong(h, i, true, v, false); }
PLAPI ULONG_PTR WINAPI SetClassLongPtrA(HWND h, int i, LONG_PTR v) { return ClassLong(h, i, true, v, true); }
PLAPI WORD WINAPI GetClassWord(HWND h, int i) { return static_cast<WORD>(ClassLong(h, i, false, 0, false)); }

/* ---- windows ------------------------------------------------------------- */

PLAPI HWND WINAPI CreateWindowExW(DWORD ex, LPCWSTR cls, LPCWSTR name, DWORD style, int x, int y, int w, int h,
                                  HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
  if (!cls) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  CreateArgs a{ex, pl::user::NameArg(cls), std::u16string(pl::U16View(name)), name, cls, style, x, y, w, h,
               parent, menu, inst, param, true};
  return CreateCore(a);
}

PLAPI HWND WINAPI CreateWindowExA(DWORD ex, LPCSTR cls, LPCSTR name, DWORD style, int x, int y, int w, int h,
                                  HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
  if (!cls) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  /* The caller's own strings go to WM_CREATE (an ANSI window procedure
   * reads them as they are, as on Windows). */
  CreateArgs a{ex, pl::user::NameArg(pl::AnsiNameArg(cls).c_str()), pl::AnsiToWide(name), name, cls, style, x, y, w, h,
               parent, menu, inst, param, false};
  return CreateCore(a);
}

PLAPI BOOL WINAPI DestroyWindow(HWND h) {
  std::vector<HWND> owned;
  {
    std::lock_guard<std::mutex> lk(S().mu);
    Wnd *w = Find(h);
    if (!w) {
      pl::user::SharedWnd rec;
      SetLastError(pl::user::TableGet(h, &rec) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->tid != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (w->state != WndState::Live) {
      return TRUE; /* already on its way */
    }
    for (auto &e : S().wnds) {
      if (e.second->owner == h && e.second->state == WndState::Live) {
        owned.push_back(e.second->hwnd);
      }
    }
  }
  for (HWND o : owned) {
    DestroyWindow(o);
  }
  SendDestroy(h);
  SendNcDestroy(h);
  return TRUE;
}

PLAPI BOOL WINAPI IsWindow(HWND h) {
  if (HwndValue(h) == kDesktopValue) {
    return TRUE;
  }
  {
    std::lock_guard<std::mutex> lk(S().mu);
    if (Find(h)) {
      return TRUE;
    }
  }
  pl::user::SharedWnd rec;
  return pl::user::TableGet(h, &rec) && rec.pid != GetCurrentProcessId();
}

PLAPI HWND WINAPI GetDesktopWindow(void) { return HwndOf(kDesktopValue); }

PLAPI HWND WINAPI GetParent(HWND h) {
  std::lock_guard<std::mutex> lk(S().mu);
  if (Wnd *w = Find(h)) {
    if (w->parent) {
      return w->parent;
    }
    return (w->style & WS_POPUP) ? w->owner : nullptr;
  }
  pl::user::SharedWnd rec;
  if (pl::user::TableGet(h, &rec, false)) {
    return HwndOf(rec.parent);
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return nullptr;
}

PLAPI BOOL WINAPI IsChild(HWND parent, HWND h) {
  return h != parent && parent && pl::user::WindowMatches(parent, h);
}

PLAPI HWND WINAPI SetParent(HWND child, HWND parent) {
  std::lock_guard<std::mutex> lk(S().mu);
  Wnd *w = FindOrFail(child);
  if (!w) {
    return nullptr;
  }
  Wnd *p = nullptr;
  if (parent && parent != HWND_MESSAGE && HwndValue(parent) != kDesktopValue) {
    p = FindOrFail(parent);
    if (!p) {
      return nullptr;
    }
    for (Wnd *a = p; a; a = a->parent ? Find(a->parent) : nullptr) {
      if (a == w) {
        SetLastError(ERROR_INVALID_PARAMETER); /* would be its own ancestor */
        return nullptr;
      }
    }
  }
  HWND old = w->parent ? w->parent : HwndOf(w->messageOnly ? kMessageParentValue : kDesktopValue);
  if (w->parent) {
    if (Wnd *op = Find(w->parent)) {
      auto &c = op->children;
      c.erase(std::remove(c.begin(), c.end(), child), c.end());
    }
  }
  w->parent = p ? parent : nullptr;
  w->messageOnly = parent == HWND_MESSAGE;
  if (p) {
    p->children.push_back(child);
  }
  uint32_t pv = HwndValue(w->parent);
  uint32_t flags = (p ? 0 : pl::user::kWndTopLevel) | (w->messageOnly ? pl::user::kWndMessageOnly : 0);
  pl::user::TableUpdate(child, [pv, flags](pl::user::SharedWnd &r) {
    r.parent = pv;
    r.flags = (r.flags & pl::user::kWndVisible) | flags;
  });
  return old;
}

PLAPI HWND WINAPI GetAncestor(HWND h, UINT flags) {
  std::lock_guard<std::mutex> lk(S().mu);
  Wnd *w = FindOrFail(h);
  if (!w) {
    return nullptr;
  }
  switch (flags) {
    case GA_PARENT:
      return w->parent ? w->parent : HwndOf(w->messageOnly ? kMessageParentValue : kDesktopValue);
    case GA_ROOT:
    case GA_ROOTOWNER: {
      while (w->parent) {
        w = Find(w->parent);
      }
      if (flags == GA_ROOTOWNER) {
        while (w->owner && Find(w->owner)) {
          w = Find(w->owner);
        }
      }
      return w->hwnd;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

PLAPI HWND WINAPI GetWindow(HWND h, UINT cmd) {
  std::vector<HWND> siblings;
  {
    std::lock_guard<std::mutex> lk(S().mu);
    Wnd *w = Find(h);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    switch (cmd) {
      case GW_OWNER:
        return w->owner;
      case GW_CHILD:
        return w->children.empty() ? nullptr : w->children.front();
      case GW_ENABLEDPOPUP:
        return nullptr;
      case GW_HWNDFIRST:
      case GW_HWNDLAST:
      case GW_HWNDNEXT:
      case GW_HWNDPREV:
        break;
      default:
        SetLastError(ERROR_INVALID_GW_COMMAND);
        return nullptr;
    }
    if (w->parent) {
      siblings = Find(w->parent)->children;
    }
  }
  if (siblings.empty()) {
    bool mo;
    {
      std::lock_guard<std::mutex> lk(S().mu);
      mo = Find(h)->messageOnly;
    }
    for (auto &r : pl::user::TableList([mo](const pl::user::SharedWnd &r) {
           return (r.flags & pl::user::kWndTopLevel) && ((r.flags & pl::user::kWndMessageOnly) != 0) == mo;
         })) {
      siblings.push_back(HwndOf(r.hwnd));
    }
  }
  auto it = std::find(siblings.begin(), siblings.end(), h);
  switch (cmd) {
    case GW_HWNDFIRST:
      return siblings.front();
    case GW_HWNDLAST:
      return siblings.back();
    case GW_HWNDNEXT:
      return it == siblings.end() || it + 1 == siblings.end() ? nullptr : *(it + 1);
    default:
      return it == siblings.begin() || it == siblings.end() ? nullptr : *(it - 1);
  }
}

PLAPI HWND WINAPI GetTopWindow(HWND h) {
  if (!h || HwndValue(h) == kDesktopValue) {
    auto list = pl::user::TableList([](const pl::user::SharedWnd &r) {
      return (r.flags & pl::user::kWndTopLevel) && !(r.flags & pl::user::kWndMessageOnly);
    });
    return list.empty() ? nullptr : HwndOf(list.front().hwnd);
  }
  return GetWindow(h, GW_CHILD);
}

PLAPI BOOL WINAPI EnumWindows(WNDENUMPROC fn, LPARAM lp) { return EnumTop(fn, lp, 0); }

PLAPI BOOL WINAPI EnumThreadWindows(DWORD tid, WNDENUMPROC fn, LPARAM lp) { return EnumTop(fn, lp, tid); }

PLAPI BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC fn, LPARAM lp) {
  if (!parent) {
    return EnumWindows(fn, lp);
  }
  if (!fn) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<HWND> all;
  Descendants(parent, &all);
  for (HWND h : all) {
    if (IsWindow(h) && !fn(h, lp)) {
      return FALSE;
    }
  }
  return TRUE;
}

PLAPI HWND WINAPI FindWindowExW(HWND parent, HWND after, LPCWSTR cls, LPCWSTR title) {
  std::u16string c = cls ? pl::user::NameArg(cls) : std::u16string(), t(pl::U16View(title));
  HWND h = FindCore(parent, after, cls ? &c : nullptr, title ? &t : nullptr);
  if (!h) {
    SetLastError(ERROR_FILE_NOT_FOUND);
  }
  return h;
}

PLAPI HWND WINAPI FindWindowExA(HWND parent, HWND after, LPCSTR cls, LPCSTR title) {
  return FindWindowExW(parent, after, pl::AnsiNameArg(cls).c_str(), pl::AnsiArg(title).c_str());
}

PLAPI HWND WINAPI FindWindowW(LPCWSTR cls, LPCWSTR title) { return FindWindowExW(nullptr, nullptr, cls, title); }
PLAPI HWND WINAPI FindWindowA(LPCSTR cls, LPCSTR title) { return FindWindowExA(nullptr, nullptr, cls, title); }

/* ---- texts --------------------------------------------------------------- */

PLAPI BOOL WINAPI SetWindowTextW(HWND h, LPCWSTR s) { return SetTextCore(h, reinterpret_cast<LPARAM>(s), true); }
/* The text messages travel in the caller's width (the window procedure
 * gets them converted only when it is of the other), as on Windows. */
PLAPI BOOL WINAPI SetWindowTextA(HWND h, LPCSTR s) { return SetTextCore(h, reinterpret_cast<LPARAM>(s), false); }
PLAPI int WINAPI GetWindowTextW(HWND h, LPWSTR buf, int n) { return GetTextCore(h, buf, n); }
PLAPI int WINAPI GetWindowTextA(HWND h, LPSTR buf, int n) { return GetTextCore(h, buf, n); }
PLAPI int WINAPI GetWindowTextLengthW(HWND h) { return GetTextCore<WCHAR>(h, nullptr, -1); }
PLAPI int WINAPI GetWindowTextLengthA(HWND h) { return GetTextCore<char>(h, nullptr, -1); }

/* ---- values -------------------------------------------------------------- */

PLAPI LONG_PTR WINAPI GetWindowLongPtrW(HWND h, int i) { return WindowLong(h, i, sizeof(LONG_PTR), false, 0, true); }
/* GWLP_WNDPROC answers, and takes, the procedure as the A form sees it
 * (Windows' A and W forms differ there); every other index alike. */
PLAPI LONG_PTR WINAPI GetWindowLongPtrA(HWND h, int i) { return WindowLong(h, i, sizeof(LONG_PTR), false, 0, false); }
PLAPI LONG_PTR WINAPI SetWindowLongPtrW(HWND h, int i, LONG_PTR v) { return WindowLong(h, i, sizeof(LONG_PTR), true, v, true); }
PLAPI LONG_PTR WINAPI SetWindowLongPtrA(HWND h, int i, LONG_PTR v) { return WindowLong(h, i, sizeof(LONG_PTR), true, v, false); }
PLAPI LONG WINAPI GetWindowLongW(HWND h, int i) { return static_cast<LONG>(WindowLong(h, i, sizeof(LONG), false, 0, true)); }
PLAPI LONG WINAPI GetWindowLongA(HWND h, int i) { return static_cast<LONG>(WindowLong(h, i, sizeof(LONG), false, 0, false)); }
PLAPI LONG WINAPI SetWindowLongW(HWND h, int i, LONG v) { return static_cast<LONG>(WindowLong(h, i, sizeof(LONG), true, v, true)); }
PLAPI LONG WINAPI SetWindowLongA(HWND h, int i, LONG v) { return static_cast<LONG>(WindowLong(h, i, sizeof(LONG), true, v, false)); }

PLAPI BOOL WINAPI IsWindowUnicode(HWND h) {
  pl::user::LocalWnd lw;
  return pl::user::FindLocalWindow(h, &lw) ? lw.unicode : FALSE;
}

/* ---- properties ---------------------------------------------------------- */

PLAPI BOOL WINAPI SetPropW(HWND h, LPCWSTR s, HANDLE d) {
  if (!s) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return PropCore(h, pl::user::NameArg(s), 1, d) != nullptr;
}

PLAPI BOOL WINAPI SetPropA(HWND h, LPCSTR s, HANDLE d) { return SetPropW(h, pl::AnsiNameArg(s).c_str(), d); }

PLAPI HANDLE WINAPI GetPropW(HWND h, LPCWSTR s) { return s ? PropCore(h, pl::user::NameArg(s), 0, nullptr) : nullptr; }
PLAPI HANDLE WINAPI GetPropA(HWND h, LPCSTR s) { return GetPropW(h, pl::AnsiNameArg(s).c_str()); }
PLAPI HANDLE WINAPI RemovePropW(HWND h, LPCWSTR s) { return s ? PropCore(h, pl::user::NameArg(s), 2, nullptr) : nullptr; }
PLAPI HANDLE WINAPI RemovePropA(HWND h, LPCSTR s) { return RemovePropW(h, pl::AnsiNameArg(s).c_str()); }

PLAPI DWORD WINAPI GetWindowThreadProcessId(HWND h, LPDWORD pid) {
  pl::user::SharedWnd rec;
  if (!pl::user::TableGet(h, &rec)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (pid) {
    *pid = rec.pid;
  }
  return rec.tid;
}

/* ---- state --------------------------------------------------------------- */

PLAPI BOOL WINAPI ShowWindow(HWND h, int cmd) {
  bool was, now = cmd != SW_HIDE;
  {
    std::lock_guard<std::mutex> lk(S().mu);
    Wnd *w = FindOrFail(h);
    if (!w) {
      return FALSE;
    }
    was = (w->style & WS_VISIBLE) != 0;
    if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE) {
      w->style |= WS_MINIMIZE;
    } else if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL || cmd == SW_SHOWMAXIMIZED) {
      w->style &= ~WS_MINIMIZE;
    }
  }
  if (was != now) {
    SendMessageW(h, WM_SHOWWINDOW, now, 0);
    {
      std::lock_guard<std::mutex> lk(S().mu);
      if (Wnd *w = Find(h)) {
        w->style = now ? (w->style | WS_VISIBLE) : (w->style & ~WS_VISIBLE);
      }
    }
    pl::user::TableUpdate(h, [now](pl::user::SharedWnd &r) {
      r.flags = now ? (r.flags | pl::user::kWndVisible) : (r.flags & ~pl::user::kWndVisible);
    });
    if (now) {
      InvalidateRect(h, nullptr, TRUE);
    }
  }
  return was;
}

PLAPI BOOL WINAPI IsWindowVisible(HWND h) {
  std::lock_guard<std::mutex> lk(S().mu);
  for (Wnd *w = Find(h); w; w = w->parent ? Find(w->parent) : nullptr) {
    if (!(w->style & WS_VISIBLE)) {
      return FALSE;
    }
    if (!w->parent) {
      return TRUE;
    }
  }
  pl::user::SharedWnd rec;
  return !Find(h) && pl::user::TableGet(h, &rec, false) && (rec.flags & pl::user::kWndVisible);
}

PLAPI BOOL WINAPI IsIconic(HWND h) {
  std::lock_guard<std::mutex> lk(S().mu);
  Wnd *w = Find(h);
  return w && (w->style & WS_MINIMIZE);
}

PLAPI BOOL WINAPI EnableWindow(HWND h, BOOL enable) {
  bool wasDisabled;
  {
    std::lock_guard<std::mutex> lk(S().mu);
    Wnd *w = FindOrFail(h);
    if (!w) {
      return FALSE;
    }
    wasDisabled = (w->style & WS_DISABLED) != 0;
    w->style = enable ? (w->style & ~WS_DISABLED) : (w->style | WS_DISABLED);
  }
  if (wasDisabled == !!enable) {
    SendMessageW(h, WM_ENABLE, enable ? TRUE : FALSE, 0);
  }
  return wasDisabled;
}

PLAPI BOOL WINAPI IsWindowEnabled(HWND h) {
  std::lock_guard<std::mutex> lk(S().mu);
  Wnd *w = Find(h);
  return w && !(w->style & WS_DISABLED);
}

PLAPI BOOL WINAPI SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
  WINDOWPOS pos{h, after, x, y, cx, cy, flags};
  {
    std::lock_guard<std::mutex> lk(S().mu);
    Wnd *w = FindOrFail(h);
    if (!w) {
      return FALSE;
    }
    RECT &r = w->rect;
    if (flags & SWP_NOMOVE) {
      pos.x = r.left;
      pos.y = r.top;
    }
    if (flags & SWP_NOSIZE) {
      pos.cx = r.right - r.left;
      pos.cy = r.bottom - r.top;
    }
    if (!(flags & SWP_NOMOVE) && pos.x == r.left && pos.y == r.top) {
      pos.flags |= SWP_NOMOVE;
    }
    if (!(flags & SWP_NOSIZE) && pos.cx == r.right - r.left && pos.cy == r.bottom - r.top) {
      pos.flags |= SWP_NOSIZE;
    }
    r = RECT{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
    if (!(flags & SWP_NOZORDER) && w->parent && (after == HWND_TOP || after == HWND_BOTTOM)) {
      auto &c = Find(w->parent)->children;
      c.erase(std::remove(c.begin(), c.end(), h), c.end());
      c.insert(after == HWND_TOP ? c.begin() : c.end(), h);
    }
  }
  if (!(pos.flags & SWP_NOSIZE) || (flags & SWP_FRAMECHANGED)) {
    CalcClient(h);
  }
  if (flags & SWP_SHOWWINDOW) {
    ShowWindow(h, SW_SHOWNA);
  } else if (flags & SWP_HIDEWINDOW) {
    ShowWindow(h, SW_HIDE);
  }
  if ((pos.flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
    SendMessageW(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  }
  return TRUE;
}

PLAPI BOOL WINAPI MoveWindow(HWND h, int x, int y, int w, int hh, BOOL repaint) {
  if (!SetWindowPos(h, nullptr, x, y, w, hh, SWP_NOZORDER | SWP_NOACTIVATE)) {
    return FALSE;
  }
  if (repaint) {
    InvalidateRect(h, nullptr, TRUE);
  }
  return TRUE;
}

PLAPI BOOL WINAPI GetWindowRect(HWND h, LPRECT r) {
  std::lock_guard<std::mutex> lk(S().mu);
  Wnd *w = FindOrFail(h);
  if (!w || !r) {
    if (w) {
      SetLastError(ERROR_INVALID_PARAMETER);
    }
    return FALSE;
  }
  *r = w->rect;
  /* Screen coordinates: add the parents' client origins. */
  for (Wnd *p = w->parent ? Find(w->parent) : nullptr; p; p = p->parent ? Find(p->parent) : nullptr) {
    const LONG dx = p->rect.left + p->client.left, dy = p->rect.top + p->client.top;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
  }
  return TRUE;
}

PLAPI BOOL WINAPI GetClientRect(HWND h, LPRECT r) {
  std::lock_guard<std::mutex> lk(S().mu);
  Wnd *w = FindOrFail(h);
  if (!w || !r) {
    if (w) {
      SetLastError(ERROR_INVALID_PARAMETER);
    }
    return FALSE;
  }
  *r = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  return TRUE;
}

PLAPI HWND WINAPI SetFocus(HWND h) {
  if (h && !IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND before = GetFocus();
  /* A window of an inactive top-level window activates it first (whose
   * WM_ACTIVATE may move the focus itself). */
  if (h) {
    HWND root = GetAncestor(h, GA_ROOT);
    if (root && root != GetActiveWindow() && pl::user::IsLocalWindowOfThread(root)) {
      SetActiveWindow(root);
    }
  }
  HWND old = FocusSwap(S().focus, h);
  if (old == h) {
    return before;
  }
  if (old && IsWindow(old)) {
    SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
  }
  if (h) {
    SendMessageW(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  }
  return before;
}

PLAPI HWND WINAPI GetFocus(void) {
  std::lock_guard<std::mutex> lk(S().mu);
  auto it = S().focus.find(GetCurrentThreadId());
  return it == S().focus.end() ? nullptr : it->second;
}

PLAPI HWND WINAPI SetActiveWindow(HWND h) {
  if (h && !IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (h) {
    h = GetAncestor(h, GA_ROOT);
  }
  HWND old = FocusSwap(S().active, h);
  if (old != h) {
    /* The window losing activation hears first, then the one gaining it
     * (whose DefWindowProc gives itself the focus). */
    if (old && IsWindow(old) && pl::user::IsLocalWindowOfThread(old)) {
      SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
      SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(h));
    }
    if (h && pl::user::IsLocalWindowOfThread(h)) {
      SendMessageW(h, WM_NCACTIVATE, TRUE, 0);
      SendMessageW(h, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    }
  }
  return old;
}

PLAPI HWND WINAPI GetActiveWindow(void) {
  std::lock_guard<std::mutex> lk(S().mu);
  auto it = S().active.find(GetCurrentThreadId());
  return it == S().active.end() ? nullptr : it->second;
}

PLAPI BOOL WINAPI SetForegroundWindow(HWND h) {
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lk(S().mu);
  S().foreground = h;
  return TRUE;
}

PLAPI HWND WINAPI GetForegroundWindow(void) {
  std::lock_guard<std::mutex> lk(S().mu);
  return S().foreground;
}

/* ---- painting ------------------------------------------------------------ */

PLAPI BOOL WINAPI InvalidateRect(HWND h, const RECT *rc, BOOL erase) {
  DWORD tid;
  bool newly;
  {
    std::lock_guard<std::mutex> lk(S().mu);
    Wnd *w = FindOrFail(h);
    if (!w) {
      return FALSE;
    }
    RECT all{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    RECT r = rc ? *rc : all;
    newly = !w->invalid;
    if (newly) {
      w->invalidRect = r;
    } else {
      w->invalidRect.left = std::min(w->invalidRect.left, r.left);
      w->invalidRect.top = std::min(w->invalidRect.top, r.top);
      w->invalidRect.right = std::max(w->invalidRect.right, r.right);
      w->invalidRect.bottom = std::max(w->invalidRect.bottom, r.bottom);
    }
    w->invalid = true;
    w->erase = w->erase || erase;
    tid = w->tid;
  }
  if (newly) {
    pl::user::PaintCountChanged(tid, 1);
  }
  return TRUE;
}

PLAPI BOOL WINAPI ValidateRect(HWND h, const RECT *rc) {
  (void)rc; /* any validation validates the whole window: no regions here */
  DWORD tid;
  bool was;
  {
    std::lock_guard<std::mutex> lk(S().mu);
    Wnd *w = FindOrFail(h);
    if (!w) {
      return FALSE;
    }
    was = w->invalid;
    w->invalid = false;
    w->erase = false;
    tid = w->tid;
  }
  if (was) {
    pl::user::PaintCountChanged(tid, -1);
  }
  return TRUE;
}

PLAPI BOOL WINAPI GetUpdateRect(HWND h, LPRECT r, BOOL erase) {
  (void)erase;
  std::lock_guard<std::mutex> lk(S().mu);
  Wnd *w = FindOrFail(h);
  if (!w) {
    return FALSE;
  }
  if (r) {
    *r = w->invalid ? w->invalidRect : RECT{0, 0, 0, 0};
  }
  return w->invalid;
}

PLAPI BOOL WINAPI UpdateWindow(HWND h) {
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (GetUpdateRect(h, nullptr, FALSE)) {
    SendMessageW(h, WM_PAINT, 0, 0);
  }
  return TRUE;
}

PLAPI HDC WINAPI BeginPaint(HWND h, LPPAINTSTRUCT ps) {
  if (!ps) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::memset(ps, 0, sizeof *ps);
  {
    std::lock_guard<std::mutex> lk(S().mu);
    Wnd *w = FindOrFail(h);
    if (!w) {
      return nullptr;
    }
    ps->rcPaint = w->invalid ? w->invalidRect : RECT{0, 0, 0, 0};
    ps->fErase = w->erase;
  }
  ValidateRect(h, nullptr);
  return pl::user::PaintDc(h, ps);
}

PLAPI BOOL WINAPI EndPaint(HWND h, const PAINTSTRUCT *ps) { return pl::user::EndPaintDc(h, ps); }

/* ---- default procedure --------------------------------------------------- */

PLAPI LRESULT WINAPI DefWindowProcW(HWND h, UINT m, WPARAM w, LPARAM l) { return DefCore(h, m, w, l, true); }
PLAPI LRESULT WINAPI DefWindowProcA(HWND h, UINT m, WPARAM w, LPARAM l) { return DefCore(h, m, w, l, false); }

PLAPI LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND h, UINT m, WPARAM w, LPARAM l) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return proc(h, m, w, l);
}

PLAPI LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND h, UINT m, WPARAM w, LPARAM l) {
  return CallWindowProcW(proc, h, m, w, l);
}
