/*
 * wintable.cpp - the machine's table of windows (run/windows.tbl).
 *
 * Every window of every process of the machine root has a slot: its
 * handle, owning process and thread, parent, class name and title.  A
 * handle is (generation << 16) | (slot + 1): unique in the root, and a
 * slot's handle changes each time the slot is reused, so a stale handle
 * never names a newer window.  FindWindow, EnumWindows, IsWindow and the
 * message transport of other processes read it; a slot whose owner died
 * is freed by whoever meets it first.
 */
#include <algorithm>
#include <cstring>
#include <map>

#include "user_internal.h"

namespace {

/* Slots in the table (low 16 bits of a handle hold slot + 1). */
constexpr uint32_t kSlots = 8192;
/* Largest generation (bit 31 stays clear: handles are positive). */
constexpr uint32_t kMaxGen = 0x7FFF;
/* Format mark of the file ('PLWT'). */
constexpr uint32_t kMagic = 0x54574C50u;

struct Header {
  uint32_t magic; /* kMagic once initialised                       */
  uint32_t high;  /* slots ever used (scans stop here)              */
  uint32_t next;  /* where the search for a free slot starts        */
  uint32_t seq;   /* creation counter                               */
  uint32_t pad[12];
};
static_assert(sizeof(Header) == 64, "fixed layout");

pl::user::SharedFile &File() {
  static auto *f = new pl::user::SharedFile;
  return *f;
}

/* Opens the table; nullptr when the run directory cannot hold it. */
Header *Table() {
  static Header *h = [] () -> Header * {
    if (!File().Open("windows.tbl", sizeof(Header) + kSlots * sizeof(pl::user::SharedWnd))) {
      return nullptr;
    }
    auto *hd = static_cast<Header *>(File().Base());
    pl::user::SharedLock lk(File());
    if (hd->magic != kMagic) {
      hd->magic = kMagic;
    }
    return hd;
  }();
  return h;
}

pl::user::SharedWnd *Slots(Header *h) { return reinterpret_cast<pl::user::SharedWnd *>(h + 1); }

/* Lock held: the slots to scan (the file is shared: never trust it to
 * stay in bounds). */
uint32_t High(const Header *h) { return std::min(h->high, kSlots); }

/* Lock held: the slot of value v if v names a window now, else nullptr. */
pl::user::SharedWnd *SlotOf(Header *h, uint32_t v) {
  uint32_t slot = (v & 0xFFFFu) - 1;
  if ((v & 0xFFFFu) == 0 || slot >= kSlots) {
    return nullptr;
  }
  pl::user::SharedWnd *r = &Slots(h)[slot];
  return r->hwnd == v ? r : nullptr;
}

/* Lock held: frees every slot of pid. */
void RemoveProcessLocked(Header *h, uint32_t pid) {
  pl::user::SharedWnd *s = Slots(h);
  for (uint32_t i = 0; i < High(h); ++i) {
    if (s[i].hwnd && s[i].pid == pid) {
      s[i].hwnd = 0;
    }
  }
}

}  // namespace

namespace pl::user {

uint32_t HwndValue(HWND h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }

HWND HwndOf(uint32_t v) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(v)); }

void SetRecordText(char16_t *dst, uint16_t *len, size_t max, std::u16string_view s) {
  size_t n = std::min(s.size(), max);
  std::memcpy(dst, s.data(), n * sizeof(char16_t));
  *len = static_cast<uint16_t>(n);
}

HWND TableAdd(const SharedWnd &proto) {
  Header *h = Table();
  if (!h) {
    SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return nullptr;
  }
  SharedLock lk(File());
  SharedWnd *s = Slots(h);
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t k = 0; k < kSlots; ++k) {
      uint32_t i = (h->next % kSlots + k) % kSlots;
      if (s[i].hwnd != 0) {
        continue;
      }
      uint32_t gen = s[i].gen % kMaxGen + 1;
      s[i] = proto;
      s[i].gen = gen;
      s[i].hwnd = (gen << 16) | (i + 1);
      s[i].seq = ++h->seq;
      s[i].start = OwnStartTime();
      s[i].desktop = OwnDesktop();
      h->next = (i + 1) % kSlots;
      h->high = std::max(h->high, i + 1);
      return HwndOf(s[i].hwnd);
    }
    /* Full: free the slots of dead processes once and look again. */
    for (uint32_t i = 0; i < High(h); ++i) {
      if (s[i].hwnd && !ProcessAlive(s[i].pid, s[i].start)) {
        s[i].hwnd = 0;
      }
    }
  }
  SetLastError(ERROR_NO_SYSTEM_RESOURCES);
  return nullptr;
}

void TableRemove(HWND hw) {
  Header *h = Table();
  if (!h) {
    return;
  }
  SharedLock lk(File());
  if (SharedWnd *r = SlotOf(h, HwndValue(hw))) {
    r->hwnd = 0;
  }
}

void TableUpdate(HWND hw, const std::function<void(SharedWnd &)> &fn) {
  Header *h = Table();
  if (!h) {
    return;
  }
  SharedLock lk(File());
  if (SharedWnd *r = SlotOf(h, HwndValue(hw))) {
    fn(*r);
  }
}

bool TableGet(HWND hw, SharedWnd *out, bool checkAlive) {
  Header *h = Table();
  if (!h) {
    return false;
  }
  uint32_t pid;
  uint64_t start;
  {
    SharedLock lk(File());
    SharedWnd *r = SlotOf(h, HwndValue(hw));
    if (!r || r->desktop != OwnDesktop()) {
      return false;
    }
    *out = *r;
    out->clsLen = std::min<uint16_t>(out->clsLen, kTableNameMax);
    out->titleLen = std::min<uint16_t>(out->titleLen, kTableTitleMax);
    pid = r->pid;
    start = r->start;
  }
  if (checkAlive && !ProcessAlive(pid, start)) {
    TableRemoveProcess(pid);
    return false;
  }
  return true;
}

std::vector<SharedWnd> TableList(const std::function<bool(const SharedWnd &)> &want) {
  std::vector<SharedWnd> out;
  Header *h = Table();
  if (!h) {
    return out;
  }
  {
    SharedLock lk(File());
    SharedWnd *s = Slots(h);
    uint32_t desk = OwnDesktop();
    for (uint32_t i = 0; i < High(h); ++i) {
      if (s[i].hwnd && s[i].desktop == desk && want(s[i])) {
        out.push_back(s[i]);
        out.back().clsLen = std::min<uint16_t>(out.back().clsLen, kTableNameMax);
        out.back().titleLen = std::min<uint16_t>(out.back().titleLen, kTableTitleMax);
      }
    }
  }
  /* Owners that died take their windows with them. */
  std::map<uint32_t, bool> alive;
  std::vector<SharedWnd> live;
  for (const SharedWnd &w : out) {
    auto it = alive.find(w.pid);
    if (it == alive.end()) {
      it = alive.emplace(w.pid, ProcessAlive(w.pid, w.start)).first;
      if (!it->second) {
        TableRemoveProcess(w.pid);
      }
    }
    if (it->second) {
      live.push_back(w);
    }
  }
  std::sort(live.begin(), live.end(), [](const SharedWnd &a, const SharedWnd &b) { return a.seq > b.seq; });
  return live;
}

void TableRemoveProcess(uint32_t pid) {
  Header *h = Table();
  if (!h) {
    return;
  }
  SharedLock lk(File());
  RemoveProcessLocked(h, pid);
}

}  // namespace pl::user
