/*
 * pdev_paper.cpp - the PDEV's two paper records (pdev.h): the logical
 * paper the application draws on and the physical sheet that is fed,
 * resolved from the DEVMODE, the printer's forms and the description's
 * paper nodes (kind 10, sizes and margins in 0.1 mm).
 *
 * Paper nodes are walked 1, 2, 3 ... until the walk ends; every node that
 * is not the answer is freed, the answer is kept in its record and freed
 * with the PDEV.
 */
#include <string.h>

#include "ddd_query.h"
#include "dmalink.h"
#include "effective.h"
#include "item_ids.h"
#include "kernel32.h"
#include "paper_table.h"
#include "pdev.h"

namespace pdrv {

namespace {

constexpr WORD kPaperKind = 10;
constexpr WORD kFirstUserPaper = 262;
constexpr DWORD kDmOrientation = 0x1, kDmPaperSize = 0x2, kDmPaperLength = 0x4, kDmPaperWidth = 0x8,
                kDmFormName = 0x10000;

INT32 Units(INT32 tenths) { return pdev_MicronsToUnits(tenths * 100); }

struct NodeSize {
  SHORT w = 0, h = 0;
};
NodeSize SizeOf(const DddNode *n) {
  NodeSize s;
  ddd_GetPaperMinSize(n, &s.w, &s.h);
  return s;
}
bool IsRange(const DddNode *n) {
  SHORT a, b, c, d;
  return ddd_GetPaperMinSize(n, &a, &b) == 0 && ddd_GetPaperMaxSize(n, &c, &d) == 0 && a != c;
}

/* Walks the paper nodes; `match` decides; the match is returned (owned). */
template <typename F>
DddNode *FindNode(const RenderPdev *p, F match) {
  for (WORD i = 1;; ++i) {
    DddNode *n = nullptr;
    if (ddd_ReadNodeByIndex(1, &p->context->primary, &p->context->chained, kPaperKind, i, &n) != kDddOk || !n)
      return nullptr;
    if (match(n)) return n;
    ddd_FreeNode(&n);
  }
}

DddNode *FindById(const RenderPdev *p, WORD id) {
  return FindNode(p, [id](const DddNode *n) { return n->id == id; });
}
DddNode *FindByName(const RenderPdev *p, const WCHAR *name) {
  return FindNode(p, [name](const DddNode *n) { return n->text && name && lstrcmpW(n->text, name) == 0; });
}
DddNode *FindBySize(const RenderPdev *p, INT32 wUnits, INT32 hUnits) {
  const INT32 w = pdev_UnitsToMicrons(DWORD(wUnits)) / 100, h = pdev_UnitsToMicrons(DWORD(hUnits)) / 100;
  return FindNode(p, [w, h](const DddNode *n) {
    const NodeSize s = SizeOf(n);
    return !ddm_IsCustomPaperId(n->id) && s.w - w <= 10 && w - s.w <= 10 && s.h - h <= 10 && h - s.h <= 10;
  });
}

bool EdgeToEdge(const RenderPdev *p) { return pdev_GetEffectiveInt(p, 383) == 1; }

/* The node's margins applied to a paper of w x h (PaperUnit). */
bool ImageableFromNode(const RenderPdev *p, PdevPaper *r, const DddNode *n, INT32 w, INT32 h) {
  DddLimits m{};
  if (ddd_GetPaperMargins(n, &m) != 0) return false;
  if (EdgeToEdge(p)) m = DddLimits{};
  r->left = Units(m.x1);
  r->top = Units(m.y1);
  r->right = w - Units(m.x2);
  r->bottom = h - Units(m.y2);
  return true;
}

/* The imageable area of a form from the printer's form table. */
bool ImageableFromFormTable(const RenderPdev *p, PdevPaper *r, INT32 w, INT32 h, const WCHAR *name, WORD index) {
  SystemForms forms(p->printer);
  if (!forms.ok()) return false;
  const FORM_INFO_1W *f = nullptr;
  if (index >= 1 && index <= forms.count) f = &forms.list[index - 1];
  for (DWORD i = 0; !f && name && *name && i < forms.count; ++i)
    if (forms.list[i].pName && lstrcmpW(forms.list[i].pName, name) == 0) f = &forms.list[i];
  for (DWORD i = 0; !f && w && h && i < forms.count; ++i)
    if (forms.list[i].Size.cx == w * 100 && forms.list[i].Size.cy == h * 100) f = &forms.list[i];
  if (!f) return false;
  const RECTL &a = f->ImageableArea;
  r->left = pdev_MicronsToUnits(a.left);
  r->right = pdev_MicronsToUnits(a.right);
  r->top = pdev_MicronsToUnits(a.top < a.bottom ? a.top : a.bottom);
  r->bottom = pdev_MicronsToUnits(a.top < a.bottom ? a.bottom : a.top);
  return true;
}

/* Custom sizes: the margins of the first user size, centred when the
 * printable maximum is smaller than the paper. */
bool ImageableCentred(const RenderPdev *p, PdevPaper *r, INT32 w, INT32 h) {
  DddNode *n = FindById(p, kFirstUserPaper);
  if (!n) return false;
  DddLimits m{};
  SHORT pw = 0, ph = 0;
  const bool ok = ddd_GetPaperMargins(n, &m) == 0 && ddd_GetPaperMaxPrintable(n, &pw, &ph) == 0;
  ddd_FreeNode(&n);
  if (!ok) return false;
  if (EdgeToEdge(p)) m = DddLimits{};
  INT32 left = m.x1, right = m.x2, top = m.y1, bottom = m.y2;
  if (pw + left + right < w) left = (w - pw + 1) / 2, right = w - pw - left;
  if (ph + top + bottom < h) top = (h - ph + 1) / 2, bottom = h - ph - top;
  const DWORD step = ddd_GetHeaderValue(&p->context->primary, 10, 2, 2);
  if (step > 1) right += INT32(DWORD(w) % step), bottom += INT32(DWORD(h) % step);
  r->left = Units(left);
  r->top = Units(top);
  r->right = Units(w - right);
  r->bottom = Units(h - bottom);
  return true;
}

bool ImageableForSize(const RenderPdev *p, PdevPaper *r, INT32 w, INT32 h, const WCHAR *name, WORD index) {
  if (p->paperTableFlag && ImageableFromFormTable(p, r, w, h, name, index)) return true;
  return ImageableCentred(p, r, w, h);
}

void SetName(PdevPaper *r, const WCHAR *name) { util_CopyWideTextPadded(r->name, name ? name : u"", 32); }

/* The record's name from the printer's built-in form of its node's id. */
void NameFromForm(const RenderPdev *p, PdevPaper *r) {
  if (!r->node || !fdb_IsBuiltinForm(p->printer, r->node->id)) return;
  if (WCHAR *name = fdb_GetFormName(p->printer, r->node->id)) {
    SetName(r, name);
    GlobalFree(name);
  }
}

void Keep(PdevPaper *r, DddNode *n) {
  pdev_DropPaperNode(r);
  r->node = n;
}

/* The node of a named paper: by its built-in form position, else by name. */
DddNode *NodeOfName(const RenderPdev *p, const WCHAR *name) {
  const WORD builtin = fdb_FindBuiltinForm(p->printer, name);
  DddNode *n = builtin ? FindById(p, builtin) : nullptr;
  return n ? n : FindByName(p, name);
}

/* A fixed node's record: size from the node, form name. */
bool FromFixedNode(const RenderPdev *p, PdevPaper *r, DddNode *n) {
  if (!pdev_PaperFromNode(p, n, r, EdgeToEdge(p))) return false;
  NameFromForm(p, r);
  return true;
}

/* Sizes of a paper given in 0.1 mm. */
void SetSize(PdevPaper *r, INT32 w, INT32 h) {
  r->width = Units(w);
  r->height = Units(h);
}

int ResolveLogical(const RenderPdev *p, PdevPaper *r) {
  const DWORD fields = DWORD(pdev_GetItemInt(p, 6));
  if (fields & kDmFormName) {
    const WCHAR *name = pdev_GetItemText(p, 19);
    FormGeometry g{};
    const int rc = name ? fdb_GetFormSize(p->printer, name, 0, &g) : kFormNoMemory;
    if (rc == kFormOk) {
      SetName(r, name);
      SetSize(r, g.width, g.height);
      DddNode *n = NodeOfName(p, name);
      if (!n || IsRange(n)) {
        if (n) Keep(r, n);
        return ImageableForSize(p, r, g.width, g.height, name, 0);
      }
      Keep(r, n);
      return ImageableFromNode(p, r, n, r->width, r->height);
    }
    if (rc != kFormNone && rc != kFormBeyond) return 0;
  }
  if (fields & (kDmPaperLength | kDmPaperWidth)) {
    const INT32 w = pdev_GetItemInt(p, 10), h = pdev_GetItemInt(p, 9);
    SetSize(r, w, h);
    DddNode *n = FindBySize(p, r->width, r->height);
    if (n && !IsRange(n)) return FromFixedNode(p, r, n) ? 1 : (ddd_FreeNode(&n), 0);
    if (n) Keep(r, n);
    SetName(r, nullptr);
    return ImageableForSize(p, r, w, h, nullptr, 0);
  }
  if (fields & kDmPaperSize) {
    const WORD id = pdev_GetItem(p, 8);
    DddNode *n = FindById(p, id);
    if (n && !IsRange(n)) return FromFixedNode(p, r, n) ? 1 : (ddd_FreeNode(&n), 0);
    if (n) Keep(r, n);
    FormGeometry g{};
    const int rc = fdb_GetFormSize(p->printer, nullptr, id, &g);
    if (rc == kFormOk) {
      SetName(r, nullptr);
      SetSize(r, g.width, g.height);
      return ImageableForSize(p, r, g.width, g.height, nullptr, id);
    }
    if (rc != kFormBeyond && rc != kFormNone && rc != kFormNoMemory) return 0;
  }
  DddNode *n = pdev_FindDefaultPaperNode(p);
  if (!n) return 0;
  PdevPaper fresh{};
  const bool ok = pdev_PaperFromNode(p, n, &fresh, EdgeToEdge(p));
  ddd_FreeNode(&n);
  fresh.node = nullptr;
  pdev_DropPaperNode(r);
  *r = fresh;
  return ok;
}

bool Copy(PdevPaper *to, const PdevPaper &from, DddNode *node) {
  pdev_DropPaperNode(to);
  *to = from;
  to->node = node;
  return true;
}

bool ResolvePhysical(const RenderPdev *p, const PdevPaper &logical, PdevPaper *r) {
  const WORD output = pdev_GetItem(p, 262);
  if (output != 267) {
    if (DddNode *n = FindById(p, output)) {
      FormGeometry g{};
      const bool builtin = fdb_IsBuiltinForm(p->printer, output);
      if (fdb_GetFormSize(p->printer, builtin ? nullptr : n->text, builtin ? output : 0, &g) == kFormOk) {
        SetSize(r, g.width, g.height);
        if (!ImageableFromNode(p, r, n, r->width, r->height)) {
          ddd_FreeNode(&n);
          return false;
        }
        SetName(r, n->text);
        Keep(r, n);
        NameFromForm(p, r);
        return true;
      }
      if (!IsRange(n)) {
        if (FromFixedNode(p, r, n)) return true;
        ddd_FreeNode(&n);
        return false;
      }
      ddd_FreeNode(&n);
    }
  }
  if (DddNode *n = NodeOfName(p, logical.name)) {
    if (ddd_GetPaperFlags(n) != 0xFFFF) {
      if (!IsRange(n) || pdev_PaperRangeFits(n, logical.width, logical.height)) return Copy(r, logical, n);
      ddd_FreeNode(&n);
    } else {
      ddd_FreeNode(&n);
      DddNode *d = pdev_FindDefaultPaperNode(p);
      if (!d) return false;
      const NodeSize s = SizeOf(d);
      if (!(Units(s.w) < logical.width || Units(s.h) < logical.height)) {
        Keep(r, d);
        r->fromDefault = 1;
        return true;
      }
      if (FromFixedNode(p, r, d)) return true;
      ddd_FreeNode(&d);
      return false;
    }
  }
  if (pdev_GetItem(p, 8) == 256 || p->paperTableFlag) {
    if (DddNode *u = FindById(p, kFirstUserPaper)) {
      Copy(r, logical, u);
      r->fromDefault = 0;
      return true;
    }
  }
  DddNode *d = pdev_FindDefaultPaperNode(p);
  if (!d) return false;
  if (!FromFixedNode(p, r, d)) {
    ddd_FreeNode(&d);
    return false;
  }
  r->fromDefault = 1;
  return true;
}

}  // namespace

BOOL pdev_PaperRangeFits(const DddNode *node, INT32 w, INT32 h) {
  SHORT a, b, c, d;
  if (ddd_GetPaperMinSize(node, &a, &b) != 0 || ddd_GetPaperMaxSize(node, &c, &d) != 0) return FALSE;
  return w >= Units(a) && w <= Units(c) && h >= Units(b) && h <= Units(d);
}

BOOL pdev_PaperFromNode(const RenderPdev *pdev, DddNode *node, PdevPaper *record, BOOL edge) {
  if (!node || !record) return FALSE;
  const NodeSize s = SizeOf(node);
  PdevPaper r{};
  SetName(&r, node->text);
  SetSize(&r, s.w, s.h);
  DddLimits m{};
  if (ddd_GetPaperMargins(node, &m) != 0) return FALSE;
  if (edge) m = DddLimits{};
  r.left = Units(m.x1);
  r.top = Units(m.y1);
  r.right = r.width - Units(m.x2);
  r.bottom = r.height - Units(m.y2);
  (void)pdev;
  pdev_DropPaperNode(record);
  *record = r;
  record->node = node;
  return TRUE;
}

DddNode *pdev_FindDefaultPaperNode(const RenderPdev *pdev) {
  DWORD value = 0;
  WORD type = 0;
  int error = 0;
  if (!pdev->context || !dctx_GetItemDefault(pdev->context, 8, &value, &type, &error)) return nullptr;
  return FindById(pdev, WORD(value));
}

void pdev_DropPaperNode(PdevPaper *record) {
  if (record && record->node) ddd_FreeNode(&record->node);
  if (record) record->node = nullptr;
}

BOOL pdev_ResolvePapers(RenderPdev *pdev) {
  if (!ResolveLogical(pdev, &pdev->logicalPaper)) return FALSE;
  if (!ResolvePhysical(pdev, pdev->logicalPaper, &pdev->physicalPaper)) return FALSE;
  if ((DWORD(pdev_GetItemInt(pdev, 6)) & kDmOrientation) && pdev_GetItem(pdev, 7) == 2) {
    PdevPaper &r = pdev->logicalPaper;
    const INT32 L = r.left, T = r.top, R = r.right, B = r.bottom, PW = r.width, PH = r.height;
    r.left = T, r.top = PW - R, r.right = B, r.bottom = PW - L;
    r.width = PH, r.height = PW, r.rotated = 1;
  }
  return TRUE;
}

INT32 pdev_GetEffectiveInt(const RenderPdev *pdev, WORD ddmid) {
  if (!pdev) return -1;
  return INT32(ddm_GetEffectiveInt(reinterpret_cast<const DEVMODEW *>(&pdev->settings), pdev->printerData, ddmid, 0));
}

}  // namespace pdrv
