/*
 * ddd_file.cpp - the DDD reader: pairs, the file image, strings and nodes.
 *
 * A file is copied whole into an owned image at open; every later read is
 * a bounds-checked copy from that image through the cursor primitives
 * below (ddd_Seek, ddd_ReadBytes and the Get* helpers), so a damaged or
 * hostile file can make a read fail with 1 but never read outside the
 * image.  Node readers follow the node table of ddd_file.h field by field.
 */
#include "ddd_file.h"

#include <atomic>
#include <mutex>

#include "kernel32.h"
#include "pl/le.h"

namespace pdrv {

namespace {

/* Blocks held by the reader (ddd_LiveBlocks). */
std::atomic<long> gLiveBlocks{0};

/* Stands for lock slot 0: guards the process-wide format version. */
std::mutex gSlot0;
/* Format version of the last primary opened (0: none yet). */
DWORD gProcessFormat = 0;

/* Smallest buffer of a string-cache slot. */
constexpr WORD kCacheMinimum = 1024;
/* Characters of the buffer a resource string is loaded into. */
constexpr int kResourceChars = 512;
/* Header entry naming the resource modules. */
constexpr WORD kModuleEntry = 35;

/* Section directory order of the node kinds. */
constexpr WORD kSectionKinds[kDddDirectoryEntries] = {3,  4,  5,  6,  17, 7,  8,  9,  10, 11, 12,
                                                      13, 14, 15, 16, 18, 19, 20, 21, 22, 23};

/* Layout of header entries 0-41: count (0 = stored uint16) and element
 * size (0 = each element a DDD string with its own uint16 length). */
struct HeaderLayout {
  WORD entry; /* entry number; 42 ends the table */
  WORD count; /* elements; 0: stored             */
  WORD size;  /* bytes of one element; 0: string */
};
constexpr HeaderLayout kHeaderLayout[] = {
    {0, 1, 4},  {1, 1, 2},  {2, 1, 4},  {3, 0, 2},  {4, 1, 2},  {5, 1, 1},  {6, 1, 4},  {7, 1, 1},
    {8, 1, 4},  {9, 1, 4},  {10, 1, 2}, {11, 1, 4}, {12, 1, 4}, {13, 1, 0}, {14, 0, 1}, {15, 1, 4},
    {16, 1, 2}, {17, 1, 0}, {18, 1, 0}, {19, 1, 0}, {20, 1, 0}, {21, 1, 0}, {22, 1, 0}, {23, 1, 1},
    {24, 1, 2}, {25, 1, 2}, {26, 1, 4}, {27, 0, 2}, {28, 0, 0}, {29, 1, 0}, {30, 1, 0}, {31, 1, 0},
    {32, 1, 0}, {33, 1, 0}, {34, 0, 2}, {35, 0, 0}, {36, 0, 0}, {37, 1, 0}, {38, 1, 0}, {39, 0, 4},
    {40, 1, 2}, {41, 1, 2}, {kDddHeaderEntryEnd, 0, 0}};

/* ---- Modules of resource references ---- */

/* Modules of references are read as data: no code of theirs runs. */
HMODULE DefaultModuleLoad(const WCHAR *path) {
  return LoadLibraryExW(path, nullptr, DONT_RESOLVE_DLL_REFERENCES | LOAD_WITH_ALTERED_SEARCH_PATH);
}
int DefaultModuleString(HMODULE module, UINT id, WCHAR *buffer, int cap) {
  return LoadStringW(module, id, buffer, cap);
}
void DefaultModuleRelease(HMODULE module) { FreeLibrary(module); }
constexpr DddModuleOps kDefaultModuleOps = {DefaultModuleLoad, DefaultModuleString, DefaultModuleRelease};
std::atomic<const DddModuleOps *> gModuleOps{&kDefaultModuleOps};

bool Loaded(const DddFile *f) { return f && f->isLoaded && f->loaded && f->image; }

/* True when n bytes are left at the read position. */
bool Avail(const DddFile *f, DWORD n) { return (unsigned long long)f->pos + n <= f->size; }

WORD Get8(DddFile *f, BYTE *v) { return ddd_ReadBytes(f, v, 1); }
WORD Get16(DddFile *f, WORD *v) {
  BYTE b[2];
  WORD rc = ddd_ReadBytes(f, b, 2);
  if (rc == kDddOk) *v = pl_get16(b);
  return rc;
}
WORD Get32(DddFile *f, DWORD *v) {
  BYTE b[4];
  WORD rc = ddd_ReadBytes(f, b, 4);
  if (rc == kDddOk) *v = pl_get32(b);
  return rc;
}
WORD Skip(DddFile *f, DWORD n) {
  if (!Avail(f, n)) return kDddBad;
  f->pos += n;
  return kDddOk;
}
/* Skips an element array by its uint32 byte length and its count. */
WORD SkipArray(DddFile *f) {
  DWORD len;
  WORD rc = Get32(f, &len);
  if (rc == kDddOk) rc = Skip(f, len);
  return rc;
}

#define TRY(expr)                   \
  do {                              \
    WORD rc_ = (expr);              \
    if (rc_ != kDddOk) return rc_;  \
  } while (0)

bool PlainFileName(const WCHAR *name) { return ddd_IsPlainFileName(name) != FALSE; }

size_t TextLength(const WCHAR *t) {
  size_t n = 0;
  while (t[n]) ++n;
  return n;
}

/* ANSI bytes of a fixed field (ending at the first NUL or the field's end)
 * into a new UTF-16 string; null on failure. */
WCHAR *AnsiFieldToWide(const BYTE *field, DWORD width) {
  DWORD len = 0;
  while (len < width && field[len]) ++len;
  int chars = len ? MultiByteToWideChar(CP_ACP, 0, (const char *)field, (int)len, nullptr, 0) : 0;
  if (len && chars <= 0) return nullptr;
  WCHAR *out = (WCHAR *)ddd_MemAlloc(((size_t)chars + 1) * sizeof(WCHAR));
  if (!out) return nullptr;
  if (chars && MultiByteToWideChar(CP_ACP, 0, (const char *)field, (int)len, out, chars) != chars) {
    ddd_MemFree(out);
    return nullptr;
  }
  return out;
}

/* ---- String cache ---- */

WORD CacheTake(DddStringCache *cache, WORD n, DddStringSlot **slot) {
  WORD need = n < kCacheMinimum ? kCacheMinimum : n;
  for (DddStringSlot &s : cache->slots) {
    if (s.inUse) continue;
    if (!s.buffer || s.capacity < need) {
      BYTE *b = (BYTE *)ddd_MemAlloc(need);
      if (!b) return kDddNoMemory;
      ddd_MemFree(s.buffer);
      s.buffer = b;
      s.capacity = need;
    }
    s.inUse = 1;
    *slot = &s;
    return kDddOk;
  }
  return kDddNoMemory;
}

WORD ReadStringEx(DddFile *file, WCHAR **out, WORD length, bool references);

/* Element `index` of string entry 35 of `file` (read position kept),
 * decoded without resource references. */
WCHAR *ModuleName(DddFile *file, WORD index);

/* Walks the header layout of `file` to the start of `entry`.  Answers the
 * element count and size (0 = strings) of the entry. */
WORD SeekHeaderEntry(DddFile *f, WORD entry, WORD *count, WORD *size) {
  if (!Loaded(f)) return kDddBad;
  TRY(ddd_Seek(f, 0, (INT32)kDddHeaderSize));
  for (const HeaderLayout *row = kHeaderLayout;; ++row) {
    if (row->entry == kDddHeaderEntryEnd) return kDddBad;
    WORD n = row->count;
    if (n == 0) TRY(Get16(f, &n));
    if (row->entry == entry) {
      *count = n;
      *size = row->size;
      return kDddOk;
    }
    for (WORD i = 0; i < n; ++i) {
      WORD sz = row->size;
      if (sz == 0) TRY(Get16(f, &sz));
      TRY(Skip(f, sz));
    }
  }
}

WCHAR *ModuleName(DddFile *file, WORD index) {
  DWORD saved = file->pos;
  WCHAR *name = nullptr;
  WORD count, size;
  if (SeekHeaderEntry(file, kModuleEntry, &count, &size) == kDddOk && size == 0 && index < count) {
    WORD len = 0;
    bool ok = true;
    for (WORD i = 0; ok && i < index; ++i) ok = Get16(file, &len) == kDddOk && Skip(file, len) == kDddOk;
    if (ok && Get16(file, &len) == kDddOk) ReadStringEx(file, &name, len, false);
  }
  file->pos = saved;
  return name;
}

/* Loads the module `name` of the driver folder; null when not loadable. */
HMODULE LoadNamedModule(const DddStringCache *cache, const WCHAR *name) {
  if (!PlainFileName(name)) return nullptr;
  size_t dl = TextLength(cache->directory), nl = TextLength(name);
  if (dl + nl >= MAX_PATH) return nullptr;
  WCHAR path[MAX_PATH];
  for (size_t i = 0; i < dl; ++i) path[i] = cache->directory[i];
  for (size_t i = 0; i <= nl; ++i) path[dl + i] = name[i];
  return gModuleOps.load()->load(path);
}

/* The text of string resource `id` of `module` as a new string. */
WORD ModuleString(HMODULE module, WORD id, WCHAR **out) {
  WCHAR buf[kResourceChars] = {};
  int n = gModuleOps.load()->loadString(module, id, buf, kResourceChars);
  if (n < 0) n = 0;
  if (n >= kResourceChars) n = kResourceChars - 1;
  WCHAR *s = (WCHAR *)ddd_MemAlloc(((size_t)n + 1) * sizeof(WCHAR));
  if (!s) return kDddNoMemory;
  for (int i = 0; i < n; ++i) s[i] = buf[i];
  *out = s;
  return kDddOk;
}

/* Tries the stored bytes as a resource reference.  True when *out was
 * made from a module; false to fall back to inverted decoding. */
bool TryReference(DddFile *file, const BYTE *b, WORD n, WCHAR **out) {
  DddStringCache *cache = file->cache;
  if (!cache || cache->resourceStrings != 1 || n <= 5 || b[n - 1] != 0) return false;
  WORD m = pl_get16(b + n - 5), s = pl_get16(b + n - 3);
  if (m == 0 || s == 0) return false;
  const DddModuleOps *ops = gModuleOps.load();
  if (m == 1) {
    if (!cache->mainModule) {
      DddFile *primary = file->primary ? file->primary : file;
      WCHAR *name = ModuleName(primary, 0);
      cache->mainModule = name ? LoadNamedModule(cache, name) : nullptr;
      ddd_MemFree(name);
      if (!cache->mainModule) {
        cache->resourceStrings = 0;
        return false;
      }
    }
    return ModuleString(cache->mainModule, s, out) == kDddOk;
  }
  WCHAR *name = ModuleName(file, (WORD)(m - 1));
  HMODULE mod = name ? LoadNamedModule(cache, name) : nullptr;
  ddd_MemFree(name);
  if (!mod) return false;
  bool ok = ModuleString(mod, s, out) == kDddOk;
  ops->release(mod);
  return ok;
}

WORD ReadStringEx(DddFile *file, WCHAR **out, WORD length, bool references) {
  if (!Loaded(file) || !out || !file->cache) return kDddBad;
  *out = nullptr;
  if (length == 0) return kDddOk;
  if (!Avail(file, length)) return kDddBad;
  DddStringSlot *slot = nullptr;
  TRY(CacheTake(file->cache, length, &slot));
  ddd_ReadBytes(file, slot->buffer, length);
  WORD rc = kDddOk;
  if (!(references && TryReference(file, slot->buffer, length, out))) rc = ddd_DecodeString(slot->buffer, length, out);
  slot->inUse = 0;
  return rc;
}

/* ---- Values and elements ---- */

/* Width a number type needs (0: no fixed width). */
DWORD TypeWidth(WORD type) {
  switch (type) {
    case 1:
    case 8:
      return 1;
    case 2:
    case 3:
      return 2;
    case 4:
    case 5:
    case 7:
    case 10:
      return 4;
    case kDddValueArrayRef:
      return 2;
    default:
      return 0;
  }
}

/* Reads a typed value; inlineRaw copies raw numbers into the record (at
 * most 8 bytes) instead of pointing into the image. */
WORD ReadValue(DddFile *f, DddValue *v, bool inlineRaw) {
  *v = DddValue{};
  BYTE type;
  WORD stored;
  TRY(Get8(f, &type));
  TRY(Get16(f, &stored));
  v->type = type;
  if (stored == 0) return kDddOk;
  if (stored < TypeWidth(type)) return kDddBad;
  v->count = 1;
  if (type == 1) {
    BYTE b;
    TRY(Get8(f, &b));
    pl_put32(v->inl, b ? 1 : 0);
    v->length = v->elemSize = 4;
    v->isInline = TRUE;
  } else if (type == 10) {
    TRY(ddd_ReadBytes(f, v->inl, 4));
    v->length = v->elemSize = 4;
    v->isInline = TRUE;
  } else if (type == kDddValueArrayRef) {
    TRY(ddd_ReadBytes(f, v->inl, 2));
    v->length = v->elemSize = 2;
    v->isInline = TRUE;
  } else if (type == 6) {
    WCHAR *s = nullptr;
    TRY(ReadStringEx(f, &s, stored, true));
    v->data = (const BYTE *)s;
    v->owned = s != nullptr;
    v->length = v->elemSize = s ? (DWORD)((TextLength(s) + 1) * sizeof(WCHAR)) : 0;
    if (!s) v->count = 0;
  } else if (inlineRaw) {
    if (stored > sizeof v->inl) return kDddBad;
    TRY(ddd_ReadBytes(f, v->inl, stored));
    v->length = v->elemSize = stored;
    v->isInline = TRUE;
  } else {
    if (!Avail(f, stored)) return kDddBad;
    v->data = f->image + f->pos;
    f->pos += stored;
    v->length = v->elemSize = stored;
  }
  return kDddOk;
}

/* Least bytes an element of a kind takes on disk (0: unknown kind). */
DWORD ElementMinimum(WORD kind) {
  switch (kind) {
    case kElemId:
      return 2;
    case kElemCondition:
      return kDddConditionHead + kDddTypedValueHead;
    case kElemJoined:
      return kDddConditionHead + kDddTypedValueHead + 1;
    case kElemTriple:
    case kElemTriple2:
      return 6;
    case kElemPair:
      return 4;
    case kElemString:
      return 2;
    case kElemValue:
      return kDddTypedValueHead;
    default:
      return 0;
  }
}

void FreeElement(DddElement *e) {
  ddd_MemFree(e->text);
  e->text = nullptr;
  ddd_FreeValue(&e->value);
}

WORD ReadElement(DddFile *f, WORD kind, DddElement *e) {
  *e = DddElement{};
  e->kind = kind;
  e->file = f;
  switch (kind) {
    case kElemId:
      return Get16(f, &e->a);
    case kElemTriple:
    case kElemTriple2:
      TRY(Get16(f, &e->a));
      TRY(Get16(f, &e->b));
      return Get16(f, &e->c);
    case kElemPair: {
      WORD x, y;
      TRY(Get16(f, &x));
      TRY(Get16(f, &y));
      e->x = (SHORT)x;
      e->y = (SHORT)y;
      return kDddOk;
    }
    case kElemString: {
      WORD len;
      TRY(Get16(f, &len));
      return ReadStringEx(f, &e->text, len, true);
    }
    case kElemCondition:
    case kElemJoined:
      TRY(Get16(f, &e->a));
      TRY(Get8(f, &e->op));
      TRY(Get16(f, &e->b));
      TRY(ReadValue(f, &e->value, false));
      if (kind == kElemJoined) return Get8(f, &e->connector);
      return kDddOk;
    case kElemValue:
      return ReadValue(f, &e->value, true);
    default:
      return kDddBad;
  }
}

/* ---- Nodes ---- */

/* Index entry of (kind, id) or of a 1-based position in `f`'s section. */
struct IndexHit {
  BYTE fileByte; /* 2 primary, else chained */
  WORD id;       /* node id                  */
  DWORD offset;  /* node offset in its file  */
};

WORD SectionOf(DddFile *f, WORD kind, DWORD *first, WORD *count) {
  if (!Loaded(f)) return kDddBad;
  int i = 0;
  while (i < (int)kDddDirectoryEntries && kSectionKinds[i] != kind) ++i;
  if (i == (int)kDddDirectoryEntries) return kDddNotFound;
  if (f->size < kDddHeaderSize + 4) return kDddBad;
  unsigned long long dir = 228ull + pl_get32(f->image + kDddHeaderSize) + 6;
  unsigned long long at = dir + (unsigned long long)kDddDirectoryEntrySize * i + 3;
  if (at + 4 > f->size) return kDddBad;
  DWORD sec = pl_get32(f->image + at);
  if ((unsigned long long)sec + 6 > f->size) return kDddBad;
  WORD n = pl_get16(f->image + sec + 4);
  if ((unsigned long long)sec + 6 + (unsigned long long)n * kDddIndexEntrySize > f->size) return kDddBad;
  *first = sec + 6;
  *count = n;
  return kDddOk;
}

IndexHit EntryAt(const DddFile *f, DWORD at) {
  return IndexHit{f->image[at], pl_get16(f->image + at + 1), pl_get32(f->image + at + 3)};
}

WORD FindById(DddFile *f, WORD kind, WORD id, IndexHit *hit) {
  DWORD first;
  WORD n;
  TRY(SectionOf(f, kind, &first, &n));
  for (WORD i = 0; i < n; ++i) {
    IndexHit h = EntryAt(f, first + (DWORD)i * kDddIndexEntrySize);
    if (h.id == id) {
      *hit = h;
      return kDddOk;
    }
  }
  return kDddNotFound;
}

WORD FindByPosition(DddFile *f, WORD kind, WORD position, IndexHit *hit) {
  DWORD first;
  WORD n;
  TRY(SectionOf(f, kind, &first, &n));
  if (position == 0) return kDddBad;
  if (position > n) return kDddNotFound;
  *hit = EntryAt(f, first + (DWORD)(position - 1) * kDddIndexEntrySize);
  return kDddOk;
}

DddFile *Holder(const IndexHit &h, DddFile *primary, DddFile *chained) {
  return h.fileByte == kDddInPrimary ? primary : chained;
}

/* Reads the node an index entry names; records the entry's file byte. */
WORD ReadAt(int full, const IndexHit &h, DddFile *primary, DddFile *chained, WORD kind, DddNode **node) {
  DddFile *holder = Holder(h, primary, chained);
  if (!Loaded(holder)) return kDddBad;
  if (h.offset > holder->size) return kDddBad;
  TRY(ddd_Seek(holder, 0, (INT32)h.offset));
  TRY(ddd_ReadNode(full, holder, primary, chained, kind, node));
  (*node)->fileMarker = h.fileByte;
  return kDddOk;
}

/* Copies both pairs of the kind-17 node `id` into *lim. */
WORD CopyLimits(DddFile *primary, DddFile *chained, WORD id, DddLimits *lim) {
  DddNode *l = nullptr;
  TRY(ddd_FindNode(1, primary, chained, 17, id, 0, &l));
  *lim = DddLimits{l->e[0].x, l->e[0].y, l->e[1].x, l->e[1].y};
  ddd_FreeNode(&l);
  return kDddOk;
}

/* Reads a text field: uint16 length, then the stored bytes. */
WORD ReadText(DddFile *f, WCHAR **out) {
  WORD len;
  TRY(Get16(f, &len));
  return ReadStringEx(f, out, len, true);
}

/* Reads a string list: uint16 count, count lengths, then the strings. */
WORD ReadStringList(DddFile *f, WCHAR ***list, WORD *count) {
  WORD n;
  TRY(Get16(f, &n));
  if (n == 0) return kDddOk;
  if (!Avail(f, (DWORD)n * 2)) return kDddBad;
  WCHAR **l = (WCHAR **)ddd_MemAlloc(sizeof(WCHAR *) * n);
  if (!l) return kDddNoMemory;
  *list = l;
  *count = n;
  DWORD lengths = f->pos;
  f->pos += (DWORD)n * 2;
  for (WORD i = 0; i < n; ++i) TRY(ReadStringEx(f, &l[i], pl_get16(f->image + lengths + 2u * i), true));
  return kDddOk;
}

/* Reads `n` elements of `kind` as a single field. */
WORD ReadElem(DddFile *f, WORD kind, DddElement *e) { return ReadElement(f, kind, e); }

WORD Array(DddFile *f, WORD kind, DddArray *a) {
  WORD count = 0;
  return ddd_ReadElementArray(kind, f, &count, a);
}

/* The fields of one node kind, in file order. */
WORD ReadFields(int full, DddFile *f, DddFile *primary, DddFile *chained, DddNode *n) {
  const DWORD fmt = f->formatVersion;
  switch (n->kind) {
    case 3:
    case 4:
      TRY(ReadText(f, &n->text));
      TRY(Get8(f, &n->b[0]));
      TRY(Get16(f, &n->w[0]));
      TRY(ReadElem(f, kElemId, &n->e[0]));
      TRY(Array(f, kElemId, &n->arr[0]));
      TRY(Array(f, kElemId, &n->arr[1]));
      TRY(Array(f, kElemId, &n->arr[2]));
      TRY(ReadElem(f, kElemId, &n->e[1]));
      if (fmt >= kDddFormat400) TRY(ReadText(f, &n->text2));
      return kDddOk;
    case 5:
    case 6:
      TRY(ReadText(f, &n->text));
      TRY(Get16(f, &n->w[0]));
      TRY(Get16(f, &n->w[1]));
      TRY(Array(f, kElemId, &n->arr[0]));
      TRY(Array(f, kElemId, &n->arr[1]));
      if (fmt >= kDddFormat200) TRY(Get8(f, &n->b[0]));
      if (fmt >= kDddFormat400) TRY(ReadText(f, &n->text2));
      return CopyLimits(primary, chained, n->w[0], &n->lim[0]);
    case 7:
    case 8:
      TRY(ReadElem(f, kElemCondition, &n->e[0]));
      TRY(Get16(f, &n->w[0]));
      TRY(ReadText(f, &n->text));
      TRY(Array(f, kElemJoined, &n->arr[0]));
      return Array(f, kElemCondition, &n->arr[1]);
    case 9:
      TRY(Array(f, kElemJoined, &n->arr[0]));
      return ReadElem(f, kElemTriple, &n->e[0]);
    case 10:
      TRY(ReadText(f, &n->text));
      TRY(Get8(f, &n->b[0]));
      for (int i = 0; i < 5; ++i) TRY(Get16(f, &n->w[i]));
      if (fmt >= kDddFormat200) {
        TRY(Get8(f, &n->b[1]));
        TRY(Get16(f, &n->w[5]));
      }
      if (fmt >= kDddFormat500) TRY(Get16(f, &n->w[6]));
      TRY(CopyLimits(primary, chained, n->w[0], &n->lim[0]));
      TRY(CopyLimits(primary, chained, n->w[2], &n->lim[1]));
      TRY(CopyLimits(primary, chained, n->w[1], &n->lim[2]));
      if (n->w[5] != 0) TRY(CopyLimits(primary, chained, n->w[5], &n->lim[3]));
      return kDddOk;
    case 11: {
      TRY(ReadText(f, &n->text));
      TRY(ReadText(f, &n->text2));
      TRY(ReadStringList(f, &n->strA, &n->strACount));
      TRY(ReadStringList(f, &n->strB, &n->strBCount));
      WORD k;
      TRY(Get16(f, &k));
      TRY(Skip(f, k));
      DWORD size;
      TRY(Get32(f, &size));
      if (!Avail(f, size)) return kDddBad;
      if (full && size) {
        BYTE *d = (BYTE *)ddd_MemAlloc(size);
        if (!d) return kDddNoMemory;
        ddd_ReadBytes(f, d, size);
        n->data = d;
        n->dataSize = size;
        n->dataOwned = TRUE;
      } else {
        f->pos += size;
      }
      TRY(Get16(f, &n->w[0]));
      if (fmt >= kDddFormat400) {
        WORD c;
        TRY(Get16(f, &c));
        if (c == 0) return kDddOk;
        if (!Avail(f, (DWORD)c * kDddTypedValueHead)) return kDddBad;
        n->values = (DddValue *)ddd_MemAlloc(sizeof(DddValue) * c);
        if (!n->values) return kDddNoMemory;
        n->valueCount = c;
        for (WORD i = 0; i < c; ++i) TRY(ReadValue(f, &n->values[i], false));
      }
      return kDddOk;
    }
    case 12: {
      TRY(Get8(f, &n->b[0]));
      TRY(Get16(f, &n->w[0]));
      TRY(Get16(f, &n->w[1]));
      WORD k;
      TRY(Get16(f, &k));
      TRY(Skip(f, k));
      if (!full) return kDddOk;
      if (n->b[0] != 1 && n->b[0] != 2) return kDddBad;
      DWORD total;
      TRY(Get32(f, &total));
      if (total < 14 || !Avail(f, total)) return kDddBad;
      n->data = f->image + f->pos + 14;
      n->dataSize = total - 14;
      f->pos += total;
      return kDddOk;
    }
    case 13:
    case 14:
      TRY(ReadText(f, &n->text));
      TRY(Get16(f, &n->w[0]));
      TRY(ReadElem(f, kElemId, &n->e[0]));
      if (full) {
        TRY(ReadElem(f, kElemId, &n->e[1]));
        TRY(Array(f, kElemId, &n->arr[0]));
        TRY(Array(f, kElemId, &n->arr[1]));
      } else {
        TRY(Skip(f, 2));
        TRY(SkipArray(f));
        TRY(SkipArray(f));
      }
      TRY(ReadValue(f, &n->value, false));
      return ReadElem(f, kElemId, &n->e[2]);
    case 15:
      TRY(Get16(f, &n->w[0]));
      TRY(Array(f, kElemJoined, &n->arr[0]));
      TRY(ReadText(f, &n->text));
      TRY(ReadText(f, &n->text2));
      if (fmt >= kDddFormat500) TRY(Get16(f, &n->w[1]));
      return kDddOk;
    case 16: {
      TRY(Array(f, kElemJoined, &n->arr[0]));
      TRY(Get8(f, &n->b[0]));
      TRY(Get8(f, &n->b[1]));
      WORD k;
      TRY(Get16(f, &k));
      if (!Avail(f, k)) return kDddBad;
      n->data = f->image + f->pos;
      n->dataSize = k;
      f->pos += k;
      return kDddOk;
    }
    case 17:
      TRY(ReadElem(f, kElemPair, &n->e[0]));
      return ReadElem(f, kElemPair, &n->e[1]);
    case 18: {
      WORD k;
      TRY(Get16(f, &k));
      if (!Avail(f, k)) return kDddBad;
      n->data = f->image + f->pos;
      n->dataSize = k;
      f->pos += k;
      return kDddOk;
    }
    case 19:
      if (fmt < kDddFormat200) return kDddBad;
      TRY(ReadText(f, &n->text));
      TRY(Get8(f, &n->b[0]));
      if (fmt >= kDddFormat400) TRY(ReadText(f, &n->text2));
      return kDddOk;
    case 20: {
      TRY(Get16(f, &n->w[0]));
      TRY(Get8(f, &n->b[0]));
      TRY(Get16(f, &n->w[1]));
      TRY(Skip(f, 4));
      TRY(Get16(f, &n->w[2]));
      DWORD bytes = (DWORD)n->w[1] * n->w[2];
      if (!Avail(f, bytes)) return kDddBad;
      n->data = f->image + f->pos;
      n->dataSize = bytes;
      f->pos += bytes;
      return kDddOk;
    }
    case 21: {
      TRY(ReadText(f, &n->text));
      TRY(Skip(f, 4));
      WORD c;
      TRY(Get16(f, &c));
      if (c == 0) return kDddOk;
      if (!Avail(f, (DWORD)c * (2 + kDddTypedValueHead))) return kDddBad;
      n->values = (DddValue *)ddd_MemAlloc(sizeof(DddValue) * c);
      n->valueIds = (WORD *)ddd_MemAlloc(sizeof(WORD) * c);
      if (!n->values || !n->valueIds) return kDddNoMemory;
      n->valueCount = c;
      for (WORD i = 0; i < c; ++i) {
        TRY(Get16(f, &n->valueIds[i]));
        TRY(ReadValue(f, &n->values[i], false));
      }
      return kDddOk;
    }
    case 22:
      TRY(Get16(f, &n->w[0]));
      TRY(Get16(f, &n->w[1]));
      TRY(Get8(f, &n->b[0]));
      TRY(Get16(f, &n->w[2]));
      TRY(Get8(f, &n->b[1]));
      TRY(Get16(f, &n->w[3]));
      TRY(Get16(f, &n->w[4]));
      TRY(Array(f, kElemString, &n->arr[0]));
      return Array(f, kElemValue, &n->arr[1]);
    case 23:
      TRY(Array(f, kElemJoined, &n->arr[0]));
      return Array(f, kElemTriple2, &n->arr[1]);
    default:
      return kDddBad;
  }
}

void FreeTextList(WCHAR **list, WORD n) {
  if (!list) return;
  for (WORD i = 0; i < n; ++i) ddd_MemFree(list[i]);
  ddd_MemFree(list);
}

/* Releases everything a node owns (not the node). */
void ReleaseNodeParts(DddNode *n) {
  ddd_MemFree(n->text);
  ddd_MemFree(n->text2);
  ddd_MemFree(n->text3);
  for (DddElement &e : n->e) FreeElement(&e);
  for (DddArray &a : n->arr) ddd_FreeArray(&a);
  ddd_FreeValue(&n->value);
  FreeTextList(n->strA, n->strACount);
  FreeTextList(n->strB, n->strBCount);
  if (n->values) {
    for (WORD i = 0; i < n->valueCount; ++i) ddd_FreeValue(&n->values[i]);
    ddd_MemFree(n->values);
  }
  ddd_MemFree(n->valueIds);
  if (n->dataOwned) ddd_MemFree(const_cast<BYTE *>(n->data));
}

/* Header check of a freshly loaded file: content and format versions. */
WORD CheckHeader(DddFile *f) {
  DddNode *h = nullptr;
  TRY(ddd_ReadFileHeader(f, &h));
  ddd_FreeNode(&h);
  return kDddOk;
}

}  // namespace

/* ---- Memory ---- */

void *ddd_MemAlloc(size_t n) {
  void *p = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, n ? n : 1);
  if (p) ++gLiveBlocks;
  return p;
}

void ddd_MemFree(void *p) {
  if (!p) return;
  HeapFree(GetProcessHeap(), 0, p);
  --gLiveBlocks;
}

WCHAR *ddd_CopyText(const WCHAR *text) {
  if (!text) return nullptr;
  size_t n = TextLength(text);
  WCHAR *c = (WCHAR *)ddd_MemAlloc((n + 1) * sizeof(WCHAR));
  if (c)
    for (size_t i = 0; i <= n; ++i) c[i] = text[i];
  return c;
}

long ddd_LiveBlocks(void) { return gLiveBlocks.load(); }

const DddModuleOps *ddd_SetModuleOps(const DddModuleOps *ops) {
  return gModuleOps.exchange(ops ? ops : &kDefaultModuleOps);
}

const BYTE *ddd_ValueBytes(const DddValue *v) {
  if (!v || v->count == 0 || v->length == 0) return nullptr;
  return v->isInline ? v->inl : v->data;
}

/* ---- Primitives ---- */

WORD ddd_Seek(DddFile *file, int relative, INT32 n) {
  if (!Loaded(file)) return kDddBad;
  long long to = relative == 1 ? (long long)file->pos + n : (long long)n;
  if (to < 0 || to > (long long)file->size) return kDddBad;
  file->pos = (DWORD)to;
  return kDddOk;
}

WORD ddd_ReadBytes(DddFile *file, void *destination, DWORD n) {
  if (!Loaded(file) || (!destination && n)) return kDddBad;
  if (!Avail(file, n)) return kDddBad;
  if (n) memcpy(destination, file->image + file->pos, n);
  file->pos += n;
  return kDddOk;
}

WORD ddd_ReadBigEndian32(const BYTE *bytes, DWORD *out) {
  if (!bytes || !out) return kDddBad;
  *out = ((DWORD)bytes[0] << 24) | ((DWORD)bytes[1] << 16) | ((DWORD)bytes[2] << 8) | bytes[3];
  return kDddOk;
}

WORD ddd_ParseVersionText(const char *text, WORD *major, WORD *minor, WORD *build) {
  if (!text || !major || !minor || !build) return kDddBad;
  const char *p = text;
  while (*p && *p != ':') ++p;
  if (!*p) return kDddBad;
  ++p;
  unsigned long v[3] = {0, 0, 0};
  for (int part = 0; part < 3; ++part) {
    if (part == 2 && !*p) return kDddBad;
    while (*p >= '0' && *p <= '9') {
      v[part] = v[part] * 10 + (unsigned long)(*p - '0');
      if (v[part] > 65535) return kDddBad;
      ++p;
    }
    if (part < 2) {
      if (!*p) return kDddBad;
      ++p;
    }
  }
  if (v[0] > 255 || v[1] > 255) return kDddBad;
  *major = (WORD)v[0];
  *minor = (WORD)v[1];
  *build = (WORD)v[2];
  return kDddOk;
}

DWORD ddd_MakeVersion(WORD major, WORD minor, WORD build) {
  return ((DWORD)major << 24) + ((DWORD)minor << 16) + build;
}

WORD ddd_DecodeString(const BYTE *stored, WORD length, WCHAR **out) {
  if (!stored || !out) return kDddBad;
  *out = nullptr;
  /* The plain bytes: on the stack for the usual short text (a buffer of
   * the largest length would cost its pages on every call). */
  char small[256];
  char *buf = length <= sizeof small ? small : (char *)ddd_MemAlloc(length);
  if (!buf) return kDddNoMemory;
  WORD len = 0;
  while (len < length) {
    char c = (char)~stored[len];
    if (c == 0) break;
    buf[len++] = c;
  }
  /* No code page makes more UTF-16 units than bytes: one conversion
   * into a buffer of len + 1 units. */
  WCHAR *s = (WCHAR *)ddd_MemAlloc(((size_t)len + 1) * sizeof(WCHAR));
  int chars = s && len ? MultiByteToWideChar(CP_ACP, 0, buf, len, s, len) : 0;
  if (buf != small) ddd_MemFree(buf);
  if (!s || (len && chars <= 0)) {
    ddd_MemFree(s);
    return kDddNoMemory;
  }
  s[chars] = 0;
  *out = s;
  return kDddOk;
}

WORD ddd_ReadString(DddFile *file, WCHAR **out, WORD length) { return ReadStringEx(file, out, length, true); }

WORD ddd_ReadTypedValue(DddFile *file, DddValue *record) {
  if (!Loaded(file) || !record) return kDddBad;
  WORD rc = ReadValue(file, record, false);
  if (rc != kDddOk) ddd_FreeValue(record);
  return rc;
}

void ddd_FreeValue(DddValue *value) {
  if (!value) return;
  if (value->owned) ddd_MemFree(const_cast<BYTE *>(value->data));
  *value = DddValue{};
}

void ddd_FreeArray(DddArray *array) {
  if (!array) return;
  for (WORD i = 0; i < array->count; ++i) FreeElement(&array->items[i]);
  ddd_MemFree(array->items);
  *array = DddArray{};
}

WORD ddd_ReadElementArray(WORD elementKind, DddFile *file, WORD *count, DddArray *array) {
  if (!Loaded(file) || !count || !array) return kDddBad;
  *array = DddArray{};
  *count = 0;
  array->kind = elementKind;
  DWORD minimum = ElementMinimum(elementKind);
  if (minimum == 0) return kDddBad;
  TRY(Skip(file, 4));
  WORD n;
  TRY(Get16(file, &n));
  if (n == 0) return kDddOk;
  if (!Avail(file, minimum * n)) return kDddBad;
  DddElement *items = (DddElement *)ddd_MemAlloc(sizeof(DddElement) * n);
  if (!items) return kDddNoMemory;
  for (WORD i = 0; i < n; ++i) {
    WORD rc = ReadElement(file, elementKind, &items[i]);
    if (rc != kDddOk) {
      for (WORD j = 0; j <= i; ++j) FreeElement(&items[j]);
      ddd_MemFree(items);
      return rc;
    }
  }
  array->count = n;
  array->items = items;
  *count = n;
  return kDddOk;
}

/* ---- Files ---- */

BOOL ddd_MapFile(const WCHAR *path, const void **view, const void **view2, DWORD *size) {
  if (!path || !view || !view2) return FALSE;
  *view = *view2 = nullptr;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  DWORD high = 0, low = GetFileSize(file, &high);
  if ((low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0) {
    CloseHandle(file);
    return FALSE;
  }
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  CloseHandle(file);
  if (!mapping) return FALSE;
  void *v = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  CloseHandle(mapping);
  if (!v) return FALSE;
  *view = *view2 = v;
  if (size) *size = low;
  return TRUE;
}

namespace {

/* The whole file at `path` as an owned image (ddd_MemAlloc): opened for
 * reading with read sharing, its size taken, read in one piece.  kDddBad
 * when it cannot be opened or read, is empty (an empty file has no view
 * to map) or is 2 GiB or more (read positions are signed 32-bit),
 * kDddNoMemory when the image cannot be allocated.
 * This is the copy a read-only view would give, without the view: on
 * this platform mapping and unmapping a small file costs more than the
 * read itself. */
WORD ReadImage(const WCHAR *path, BYTE **image, DWORD *size) {
  *image = nullptr;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kDddBad;
  DWORD high = 0, low = GetFileSize(file, &high);
  if ((low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0 || low == 0 || low > 0x7FFFFFFFu) {
    CloseHandle(file);
    return kDddBad;
  }
  BYTE *bytes = (BYTE *)ddd_MemAlloc(low);
  if (!bytes) {
    CloseHandle(file);
    return kDddNoMemory;
  }
  DWORD got = 0;
  const BOOL read = ReadFile(file, bytes, low, &got, nullptr);
  CloseHandle(file);
  if (!read || got != low) {
    ddd_MemFree(bytes);
    return kDddBad;
  }
  *image = bytes;
  *size = low;
  return kDddOk;
}

}  // namespace

WORD ddd_LoadFile(const WCHAR *path, DddFile *file, DddFile *primary) {
  if (!path || !file || (primary && !Loaded(primary))) return kDddBad;
  *file = DddFile{};
  if (primary) {
    file->cache = primary->cache;
    file->primary = primary;
  } else {
    file->cache = (DddStringCache *)ddd_MemAlloc(sizeof(DddStringCache));
    if (!file->cache) return kDddNoMemory;
    file->cache->resourceStrings = 1;
    file->ownsCache = TRUE;
    size_t n = TextLength(path), cut = 0;
    for (size_t i = 0; i < n; ++i)
      if (path[i] == u'\\') cut = i + 1;
    if (cut < MAX_PATH)
      for (size_t i = 0; i < cut; ++i) file->cache->directory[i] = path[i];
  }
  file->loaded = file;
  file->isLoaded = TRUE;  // so that ddd_Close releases the cache on failure
  DWORD size = 0;
  const WORD rc = ReadImage(path, &file->image, &size);
  if (rc != kDddOk) {
    ddd_Close(file);
    return rc;
  }
  file->size = size;
  file->pos = 0;
  return kDddOk;
}

WORD ddd_Close(DddFile *file) {
  if (!file || !file->isLoaded) return kDddBad;
  ddd_MemFree(file->image);
  if (file->ownsCache && file->cache) {
    for (DddStringSlot &s : file->cache->slots) ddd_MemFree(s.buffer);
    if (file->cache->mainModule) gModuleOps.load()->release(file->cache->mainModule);
    ddd_MemFree(file->cache);
  }
  *file = DddFile{};
  return kDddOk;
}

WORD ddd_ClosePair(DddFile *primary, DddFile *chained) {
  WORD a = chained ? ddd_Close(chained) : kDddBad;
  WORD b = primary ? ddd_Close(primary) : kDddBad;
  return (WORD)(a | b);
}

WORD ddd_GetChainedName(DddFile *primary, WCHAR **name) {
  if (!name) return kDddBad;
  *name = nullptr;
  if (!primary || !Loaded(primary) || primary->size < kDddChainedNameOffset + 64) return kDddBad;
  WCHAR *n = AnsiFieldToWide(primary->image + kDddChainedNameOffset, 64);
  if (!n) return kDddNoMemory;
  if (!n[0]) {
    ddd_MemFree(n);
    return kDddNotFound;
  }
  *name = n;
  return kDddOk;
}

BOOL ddd_IsPlainFileName(const WCHAR *name) {
  if (!name || !name[0]) return FALSE;
  bool dotsOnly = true;
  for (const WCHAR *p = name; *p; ++p) {
    if (*p == u'\\' || *p == u'/' || *p == u':') return FALSE;
    if (*p != u'.') dotsOnly = false;
  }
  return !dotsOnly;
}

WORD ddd_Open(const WCHAR *path, DddFile *primary, DddFile *chained) {
  if (!path || !primary || !chained) return kDddBad;
  size_t n = TextLength(path), dot = n;
  for (size_t i = 0; i < n; ++i)
    if (path[i] == u'.') dot = i;
  if (dot == n || n - dot != 4) return kDddBad;
  for (int i = 0; i < 3; ++i) {
    WCHAR c = path[dot + 1 + i];
    if (c >= u'a' && c <= u'z') c = (WCHAR)(c - 32);
    if (c != u"DDD"[i]) return kDddBad;
  }
  *primary = DddFile{};
  *chained = DddFile{};
  TRY(ddd_LoadFile(path, primary, nullptr));
  primary->role = kDddInPrimary;
  WORD rc = CheckHeader(primary);
  if (rc != kDddOk) {
    ddd_Close(primary);
    return rc;
  }
  WCHAR *name = AnsiFieldToWide(primary->image + kDddChainedNameOffset, 64);
  if (!name) rc = kDddNoMemory;
  chained->role = kDddInChained;
  if (rc == kDddOk && name[0]) {
    size_t dl = TextLength(primary->cache->directory), nl = TextLength(name);
    if (!PlainFileName(name) || dl + nl >= MAX_PATH) {
      rc = kDddBad;
    } else {
      WCHAR chainedPath[MAX_PATH];
      for (size_t i = 0; i < dl; ++i) chainedPath[i] = primary->cache->directory[i];
      for (size_t i = 0; i <= nl; ++i) chainedPath[dl + i] = name[i];
      rc = ddd_LoadFile(chainedPath, chained, primary);
      if (rc == kDddOk) {
        chained->role = kDddInChained;
        rc = CheckHeader(chained);
      }
    }
  }
  ddd_MemFree(name);
  if (rc != kDddOk) {
    if (chained->isLoaded) ddd_Close(chained);
    *chained = DddFile{};
    ddd_Close(primary);
    return rc;
  }
  std::lock_guard<std::mutex> lock(gSlot0);
  gProcessFormat = primary->formatVersion;
  return kDddOk;
}

DWORD ddd_GetProcessFormatVersion(void) {
  std::lock_guard<std::mutex> lock(gSlot0);
  return gProcessFormat;
}

DWORD ddd_PairFormatVersion(const DddFile *file) {
  if (!file) return 0;
  return file->primary ? file->primary->formatVersion : file->formatVersion;
}

/* ---- Nodes ---- */

void *ddd_AllocNode(DddFile *file, WORD kind) {
  if (kind == kDddBlobRecord) {
    DddBlob *b = (DddBlob *)ddd_MemAlloc(sizeof(DddBlob));
    if (b) b->kind = kind;
    return b;
  }
  if (kind == kDddOptionRecord) {
    DddOptionInfo *o = (DddOptionInfo *)ddd_MemAlloc(sizeof(DddOptionInfo));
    if (o) o->kind = kind;
    return o;
  }
  if (kind < 1 || kind > 23) return nullptr;
  DddNode *n = (DddNode *)ddd_MemAlloc(sizeof(DddNode));
  if (n) {
    n->kind = kind;
    n->file = file;
  }
  return n;
}

WORD ddd_FreeNode(void **node, int kind) {
  if (!node || !*node) return kDddBad;
  bool isNodeKind = (kind >= 1 && kind <= 23) || kind == kDddOptionRecord;
  if (kind != -1 && kind != kDddBlobRecord && !isNodeKind) {
    ddd_MemFree(*node);  // a plain buffer
    *node = nullptr;
    return kDddOk;
  }
  /* Nodes and records keep their kind in their second word. */
  WORD stored = ((const WORD *)*node)[1];
  if (kind != -1 && stored != kind) return kDddBad;
  if (stored == kDddBlobRecord) {
    DddBlob *b = (DddBlob *)*node;
    ddd_MemFree(b->data);
  } else if (stored == kDddOptionRecord) {
    DddOptionInfo *o = (DddOptionInfo *)*node;
    ddd_MemFree(o->text);
    ddd_MemFree(o->value);
    ddd_FreeNode((void **)&o->picture, kDddBlobRecord);
  } else {
    ReleaseNodeParts((DddNode *)*node);
  }
  ddd_MemFree(*node);
  *node = nullptr;
  return kDddOk;
}

WORD ddd_FreeNode(DddNode **node, int kind) { return ddd_FreeNode((void **)node, kind); }

WORD ddd_FreeSimpleNode(void **node) {
  if (!node || !*node) return kDddBad;
  ddd_MemFree(*node);
  *node = nullptr;
  return kDddOk;
}

WORD ddd_ReadFileHeader(DddFile *file, DddNode **node) {
  if (!Loaded(file) || !node) return kDddBad;
  *node = nullptr;
  if (file->size < kDddHeaderSize) return kDddBad;
  const BYTE *h = file->image;
  char version[25] = {};
  memcpy(version, h + 64, 24);
  WORD major, minor, build;
  TRY(ddd_ParseVersionText(version, &major, &minor, &build));
  DddNode *n = (DddNode *)ddd_AllocNode(file, 1);
  if (!n) return kDddNoMemory;
  n->text = AnsiFieldToWide(h, 64);
  n->text2 = AnsiFieldToWide(h + 64, 24);
  n->text3 = AnsiFieldToWide(h + kDddModelNameOffset, 64);
  if (!n->text || !n->text2 || !n->text3) {
    ddd_FreeNode(&n);
    return kDddNoMemory;
  }
  n->w[0] = major;
  n->w[1] = minor;
  n->w[2] = build;
  file->contentVersion = ddd_MakeVersion(major, minor, build);
  ddd_ReadBigEndian32(h + kDddFormatOffset, &file->formatVersion);
  *node = n;
  return kDddOk;
}

WORD ddd_ReadNode(int full, DddFile *holder, DddFile *primary, DddFile *chained, WORD kind, DddNode **node) {
  if (!node) return kDddBad;
  *node = nullptr;
  if (!Loaded(holder)) return kDddBad;
  if (kind < 3 || kind > 23) return kDddBad;
  DddNode *n = (DddNode *)ddd_AllocNode(holder, kind);
  if (!n) return kDddNoMemory;
  WORD rc = Skip(holder, 4);
  if (rc == kDddOk) rc = Get16(holder, &n->id);
  if (rc == kDddOk) rc = ReadFields(full, holder, primary, chained, n);
  if (rc != kDddOk) {
    ddd_FreeNode(&n);
    return rc;
  }
  *node = n;
  return kDddOk;
}

WORD ddd_LocateNode(DddFile *primary, DddFile *chained, WORD kind, WORD id, WORD n, DddFile **holder,
                    WORD *nodeKind, WORD *fileByte) {
  if (!holder || !nodeKind || !fileByte || !Loaded(primary)) return kDddBad;
  if (n > 0 && kind != 3 && kind != 4) return kDddBad;
  IndexHit hit;
  TRY(FindById(primary, kind, id, &hit));
  DddFile *h = Holder(hit, primary, chained);
  if (!Loaded(h) || hit.offset > h->size) return kDddBad;
  TRY(ddd_Seek(h, 0, (INT32)hit.offset));
  if (n > 0) {
    WORD t, count, optionId;
    TRY(Skip(h, 6));
    TRY(Get16(h, &t));
    TRY(Skip(h, (DWORD)t + 9));
    TRY(Get16(h, &count));
    if (count < n) return kDddNotFound;
    TRY(Skip(h, 2u * (n - 1)));
    TRY(Get16(h, &optionId));
    /* The options of an item lie in the index of the file that holds it. */
    kind = kind == 3 ? 13 : 14;
    TRY(FindById(h, kind, optionId, &hit));
    h = Holder(hit, primary, chained);
    if (!Loaded(h) || hit.offset > h->size) return kDddBad;
    TRY(ddd_Seek(h, 0, (INT32)hit.offset));
  }
  *holder = h;
  *nodeKind = kind;
  *fileByte = hit.fileByte;
  return kDddOk;
}

WORD ddd_FindNode(int full, DddFile *primary, DddFile *chained, WORD kind, WORD id, WORD n, DddNode **node) {
  if (!node) return kDddBad;
  *node = nullptr;
  DddFile *holder;
  WORD nodeKind, fileByte;
  TRY(ddd_LocateNode(primary, chained, kind, id, n, &holder, &nodeKind, &fileByte));
  TRY(ddd_ReadNode(full, holder, primary, chained, nodeKind, node));
  (*node)->fileMarker = fileByte;
  return kDddOk;
}

WORD ddd_ReadNodeById(int full, DddFile *primary, DddFile *chained, WORD kind, WORD id, WORD n, DddNode **node) {
  return ddd_FindNode(full, primary, chained, kind, id, n, node);
}

WORD ddd_ReadNodeByIndexIn(int full, DddFile *indexFile, DddFile *primary, DddFile *chained, WORD kind,
                           WORD position, DddNode **node) {
  if (!node) return kDddBad;
  *node = nullptr;
  if (!Loaded(indexFile)) return kDddBad;
  IndexHit hit;
  TRY(FindByPosition(indexFile, kind, position, &hit));
  return ReadAt(full, hit, primary, chained, kind, node);
}

WORD ddd_ReadNodeByIndex(int full, DddFile *primary, DddFile *chained, WORD kind, WORD position, DddNode **node) {
  return ddd_ReadNodeByIndexIn(full, primary, primary, chained, kind, position, node);
}

WORD ddd_GetSectionCount(DddFile *file, WORD kind) {
  DWORD first;
  WORD n;
  return SectionOf(file, kind, &first, &n) == kDddOk ? n : 0;
}

WORD ddd_SeekHeaderEntry(DddFile *file, WORD entry, WORD *count, WORD *size) {
  if (!count || !size) return kDddBad;
  return SeekHeaderEntry(file, entry, count, size);
}

WORD ddd_ResolveValueArray(DddFile *file, DddElement *record) {
  if (!Loaded(file) || !record) return kDddBad;
  DddValue &v = record->value;
  if (v.type != kDddValueArrayRef || !ddd_ValueBytes(&v)) return kDddOk;
  WORD position = pl_get16(ddd_ValueBytes(&v));
  IndexHit hit;
  TRY(FindByPosition(file, 20, position, &hit));
  DWORD saved = file->pos;
  DddNode *arr = nullptr;
  WORD rc = hit.offset <= file->size ? ddd_Seek(file, 0, (INT32)hit.offset) : kDddBad;
  if (rc == kDddOk) rc = ddd_ReadNode(1, file, file->primary ? file->primary : file, nullptr, 20, &arr);
  file->pos = saved;
  if (rc != kDddOk) return rc;
  DddValue nv{};
  nv.type = arr->b[0];
  nv.count = arr->w[2];
  nv.elemSize = arr->w[1];
  if ((nv.type == 1 || nv.type == 10) && nv.count) {
    if (nv.type == 10 && nv.elemSize < 4) rc = kDddBad;
    if (nv.type == 1 && nv.elemSize < 1) rc = kDddBad;
    BYTE *wide = rc == kDddOk ? (BYTE *)ddd_MemAlloc((size_t)nv.count * 4) : nullptr;
    if (rc == kDddOk && !wide) rc = kDddNoMemory;
    if (rc == kDddOk) {
      for (WORD i = 0; i < nv.count; ++i) {
        const BYTE *src = arr->data + (size_t)i * nv.elemSize;
        pl_put32(wide + 4u * i, nv.type == 1 ? (src[0] ? 1u : 0u) : pl_get32(src));
      }
      nv.data = wide;
      nv.owned = TRUE;
      nv.elemSize = 4;
      nv.length = (DWORD)nv.count * 4;
    }
  } else {
    nv.data = arr->data;
    nv.length = arr->dataSize;
  }
  ddd_FreeNode(&arr);
  if (rc != kDddOk) return rc;
  ddd_FreeValue(&v);
  v = nv;
  return kDddOk;
}

}  // namespace pdrv
