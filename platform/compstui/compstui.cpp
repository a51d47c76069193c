/*
 * compstui.cpp - the common property sheet host (compstui.h): groups of
 * pages made by callers' functions, run as one comctl32 property sheet.
 */
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compstui.h"
#include "windows.h"

namespace {

/* A group: one caller's function and the pages it added (a child group
 * added with CPSFUNC_ADD_PFNPROPSHEETUIW is one of its items). */
struct Group {
  PFNPROPSHEETUI fn = nullptr;
  PROPSHEETUI_INFO info{};
  Group *parent = nullptr;
  /* The items in order: a page (page set) or a child group. */
  struct Item {
    HPROPSHEETPAGE page = nullptr;
    std::unique_ptr<Group> group;
  };
  std::vector<Item> items;
  bool hasResult = false;   /* a page gave CPSFUNC_SET_RESULT           */
  LRESULT result = 0;       /* its value                                 */
  HPROPSHEETPAGE start = nullptr; /* CPSFUNC_SET_HSTARTPAGE               */
};

LONG_PTR CALLBACK ComPropSheet(HANDLE h, UINT fn, LPARAM l1, LPARAM l2);

LONG Call(Group &g, WORD reason, LPARAM lp) {
  g.info.Reason = reason;
  return g.fn(&g.info, lp);
}

void Pages(const Group &g, std::vector<HPROPSHEETPAGE> *out) {
  for (const auto &it : g.items) {
    if (it.page) out->push_back(it.page);
    if (it.group) Pages(*it.group, out);
  }
}

/* Runs the INIT of a new group; false when it refused. */
bool Init(Group &g, PFNPROPSHEETUI fn, LPARAM lp, bool unicode) {
  g.fn = fn;
  g.info.cbSize = sizeof(PROPSHEETUI_INFO);
  g.info.Version = PROPSHEETUI_INFO_VERSION;
  g.info.Flags = unicode ? PSUIINFO_UNICODE : 0;
  g.info.hComPropSheet = &g;
  g.info.pfnComPropSheet = ComPropSheet;
  g.info.lParamInit = lp;
  return Call(g, PROPSHEETUI_REASON_INIT, lp) > 0;
}

/* SET_RESULT then DESTROY to a group and its children (children first). */
void Finish(Group &g, LRESULT outcome) {
  for (auto &it : g.items) {
    if (it.group) Finish(*it.group, outcome);
  }
  SETRESULT_INFO sr{};
  sr.cbSize = sizeof sr;
  sr.hSetResult = &g;
  sr.Result = g.hasResult ? g.result : outcome;
  Call(g, PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&sr));
  Call(g, PROPSHEETUI_REASON_DESTROY, outcome == CPSUI_OK ? TRUE : FALSE);
}

/* The group that owns a page handle, among g and its children. */
Group *Owner(Group &g, HANDLE h) {
  if (h == &g) return &g;
  for (auto &it : g.items) {
    if (it.page && HANDLE(it.page) == h) return &g;
    if (it.group) {
      if (Group *o = Owner(*it.group, h)) return o;
    }
  }
  return nullptr;
}

Group *Root(Group *g) {
  while (g && g->parent) g = g->parent;
  return g;
}

LONG_PTR CALLBACK ComPropSheet(HANDLE h, UINT fn, LPARAM l1, LPARAM l2) {
  auto *g = static_cast<Group *>(h);
  if (!g) return 0;
  switch (fn) {
    case CPSFUNC_ADD_HPROPSHEETPAGE: {
      auto p = reinterpret_cast<HPROPSHEETPAGE>(l1);
      if (!p) return 0;
      g->items.push_back(Group::Item{p, nullptr});
      return reinterpret_cast<LONG_PTR>(p);
    }
    case CPSFUNC_ADD_PROPSHEETPAGEW: {
      HPROPSHEETPAGE p = CreatePropertySheetPageW(reinterpret_cast<LPCPROPSHEETPAGEW>(l1));
      if (!p) return 0;
      g->items.push_back(Group::Item{p, nullptr});
      return reinterpret_cast<LONG_PTR>(p);
    }
    case CPSFUNC_ADD_PFNPROPSHEETUIW:
    case CPSFUNC_ADD_PFNPROPSHEETUIA: {
      auto child = std::make_unique<Group>();
      child->parent = g;
      Group *c = child.get();
      if (!l1 || !Init(*c, reinterpret_cast<PFNPROPSHEETUI>(l1), l2, fn == CPSFUNC_ADD_PFNPROPSHEETUIW)) {
        if (l1) Call(*c, PROPSHEETUI_REASON_DESTROY, FALSE);
        std::vector<HPROPSHEETPAGE> made;
        Pages(*c, &made);
        for (HPROPSHEETPAGE p : made) DestroyPropertySheetPage(p);
        return 0;
      }
      g->items.push_back(Group::Item{nullptr, std::move(child)});
      return reinterpret_cast<LONG_PTR>(c);
    }
    case CPSFUNC_GET_PAGECOUNT: {
      std::vector<HPROPSHEETPAGE> all;
      Pages(*g, &all);
      return LONG_PTR(all.size());
    }
    case CPSFUNC_SET_HSTARTPAGE:
      Root(g)->start = reinterpret_cast<HPROPSHEETPAGE>(l1);
      return 1;
    case CPSFUNC_SET_RESULT: {
      /* The result reaches the group that owns the page (or the group). */
      Group *o = Owner(*Root(g), reinterpret_cast<HANDLE>(l1));
      if (!o) o = g;
      o->hasResult = true;
      o->result = l2;
      return 1;
    }
    case CPSFUNC_IGNORE_CPSUI_PSN_APPLY:
      return 1;
  }
  return 0;
}

LONG Run(HWND owner, PFNPROPSHEETUI fn, LPARAM lp, LPDWORD pResult, bool unicode) {
  if (!fn) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERR_CPSUI_INVALID_PDATA;
  }
  Group root;
  auto cleanup = [&](LONG r) {
    std::vector<HPROPSHEETPAGE> made;
    Pages(root, &made);
    for (HPROPSHEETPAGE p : made) DestroyPropertySheetPage(p);
    if (pResult) *pResult = DWORD(root.info.Result);
    return r;
  };
  if (!Init(root, fn, lp, unicode)) {
    /* A failed INIT shows nothing. */
    Call(root, PROPSHEETUI_REASON_DESTROY, FALSE);
    return cleanup(ERR_CPSUI_GETLASTERROR);
  }
  PROPSHEETUI_INFO_HEADER hdr{};
  hdr.cbSize = sizeof hdr;
  hdr.hWndParent = owner;
  if (Call(root, PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&hdr)) <= 0) {
    Call(root, PROPSHEETUI_REASON_DESTROY, FALSE);
    return cleanup(ERR_CPSUI_GETLASTERROR);
  }
  std::vector<HPROPSHEETPAGE> pages;
  Pages(root, &pages);
  if (pages.empty()) {
    Call(root, PROPSHEETUI_REASON_DESTROY, FALSE);
    return cleanup(ERR_CPSUI_NO_PROPSHEETPAGE);
  }
  /* The sheet takes the handles over (it destroys them). */
  std::vector<HPROPSHEETPAGE> handed = pages;
  PROPSHEETHEADERW psh{};
  psh.dwSize = sizeof psh;
  psh.dwFlags = ((hdr.Flags & PSUIHDRF_NOAPPLYNOW) ? PSH_NOAPPLYNOW : 0) |
                ((hdr.Flags & PSUIHDRF_PROPTITLE) ? PSH_PROPTITLE : 0);
  if (hdr.Flags & PSUIHDRF_USEHICON) {
    psh.dwFlags |= PSH_USEHICON;
    psh.hIcon = hdr.hIcon;
  } else if (hdr.IconID) {
    psh.dwFlags |= PSH_USEICONID;
    psh.pszIcon = MAKEINTRESOURCEW(hdr.IconID);
  }
  psh.hwndParent = hdr.hWndParent && IsWindow(hdr.hWndParent) ? hdr.hWndParent : nullptr;
  psh.hInstance = hdr.hInst;
  psh.pszCaption = hdr.pTitle ? hdr.pTitle : u"";
  psh.nPages = UINT(handed.size());
  psh.phpage = handed.data();
  if (root.start) {
    auto at = std::find(handed.begin(), handed.end(), root.start);
    if (at != handed.end()) psh.nStartPage = UINT(at - handed.begin());
  }
  const INT_PTR r = PropertySheetW(&psh);
  /* The sheet destroyed the handles: forget them. */
  std::function<void(Group &)> forget = [&](Group &g) {
    for (auto &it : g.items) {
      it.page = nullptr;
      if (it.group) forget(*it.group);
    }
  };
  forget(root);
  if (r < 0) {
    Call(root, PROPSHEETUI_REASON_DESTROY, FALSE);
    return cleanup(ERR_CPSUI_CREATEPROPPAGE_FAILED);
  }
  const LONG outcome = r == 0 ? CPSUI_CANCEL
                      : (r & ID_PSREBOOTSYSTEM) == ID_PSREBOOTSYSTEM ? CPSUI_REBOOTSYSTEM
                      : (r & ID_PSRESTARTWINDOWS) ? CPSUI_RESTARTWINDOWS
                                                  : CPSUI_OK;
  Finish(root, outcome);
  return cleanup(outcome);
}

}  // namespace

PLAPI LONG WINAPI CommonPropertySheetUIW(HWND owner, PFNPROPSHEETUI fn, LPARAM lp, LPDWORD pResult) {
  return Run(owner, fn, lp, pResult, true);
}

PLAPI LONG WINAPI CommonPropertySheetUIA(HWND owner, PFNPROPSHEETUI fn, LPARAM lp, LPDWORD pResult) {
  return Run(owner, fn, lp, pResult, false);
}
