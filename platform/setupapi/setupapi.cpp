/*
 * setupapi.cpp - setupapi.dll: the read side of the device tree
 * (setupapi.h), and the opening of usbprint interface paths.
 *
 * A device information set is a snapshot: the tree is read once, when
 * SetupDiGetClassDevs makes the set, and filtered there.  Sets are kept
 * in one list so that a stale or foreign HDEVINFO is refused.
 */
#include "setupapi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kernel32.h"
#include "pl/codepage.h"
#include "pl/handles.h"
#include "pl/inidoc.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "devtree.h"
#include "usblink.h"

using devtree::DevInfoSet;
using devtree::Node;
using devtree::NodeOf;
using devtree::SetOf;

namespace {

/* Where the tree lives (HKLM). */
const char16_t kUsbTable[] = u"SOFTWARE\\PlatformLayer\\UsbPrinters";
// Nodes sit three key levels down here, enumerator, device and instance, and those three key names
// joined by backslashes are the instance id.
const char16_t kDevices[] = u"SOFTWARE\\PlatformLayer\\Devices";
/* The subkey of a USB row that is its interface's registry key. */
const char16_t kParameters[] = u"Device Parameters";
/* The text form of GUID_DEVINTERFACE_USBPRINT in device paths. */
const char16_t kUsbPrintGuidText[] = u"{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// The lock covers membership of the list, not the nodes of a set. SetOf lets go of it before it
// returns, so a set must not be destroyed while another call still uses it.
std::mutex g_lock;                  /* guards g_sets          */
std::set<DevInfoSet *> g_sets;      /* the sets not destroyed */

// Folds A to Z only, whatever the locale, and leaves other characters as they are. Ids and
// interface paths are compared after both sides went through it.
std::u16string Lower(std::u16string s) {
  for (char16_t &c : s) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return s;
}

// The text is 38 characters with its braces, so it fits the 40 bytes with its terminator. Hex
// digits come out in upper case; ReadUsbRows lowers them itself.
std::u16string GuidText(const GUID &g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return pl::Utf8ToUtf16(text);
}

// Reads the braced text form in either case. *g is written only after the whole text matched, so a
// refused text leaves the caller's value as it was.
bool ParseGuid(const std::u16string &t, GUID *g) {
  std::string s = pl::Utf16ToUtf8(t);
  unsigned d1, d2, d3, b[8];
  char close = 0;
  // Twelve conversions are eleven numbers (three fields and eight bytes) and the character after
  // them. Reading that character is what proves the closing brace is there, since a literal at the
  // end of the format would not change the count.
  if (std::sscanf(s.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
                  &b[4], &b[5], &b[6], &b[7], &close) != 12 ||
      close != '}') {
    return false;
  }
  g->Data1 = d1;
  g->Data2 = WORD(d2);
  g->Data3 = WORD(d3);
  for (int i = 0; i < 8; ++i) g->Data4[i] = BYTE(b[i]);
  return true;
}

bool SameGuid(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Reads a string value. False means missing, of another type or longer than the buffer, and *out
// is then untouched; an empty string that is present still gives true.
bool Text(HKEY k, const char16_t *name, std::u16string *out) {
  WCHAR buf[1024] = {};
  // The size passed is one WCHAR short of the zeroed buffer, so data stored without a terminator
  // still ends in a zero. That leaves room for 1023 characters.
  DWORD cb = sizeof buf - sizeof(WCHAR), type = 0;
  if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE *>(buf), &cb) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return false;
  }
  *out = buf;
  return true;
}

// Gives `def` when the value is missing, is not a REG_DWORD or does not fit four bytes, so callers
// choose what absence means.
DWORD Number(HKEY k, const char16_t *name, DWORD def) {
  DWORD v = 0, cb = 4, type = 0;
  if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE *>(&v), &cb) != ERROR_SUCCESS ||
      type != REG_DWORD) {
    return def;
  }
  return v;
}

/* The names of the subkeys of k. */
std::vector<std::u16string> Subkeys(HKEY k) {
  std::vector<std::u16string> out;
  WCHAR name[256];
  for (DWORD i = 0;; ++i) {
    // The call overwrites n with the length of the name it found, so the full capacity has to be
    // set again for each key. Any failure, the end of the keys included, ends the list.
    DWORD n = 256;
    if (RegEnumKeyExW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name, n);
  }
  return out;
}

/* The rows of the USB device table, each a USB node with its interface. */
void ReadUsbRows(std::vector<Node> *out) {
  // A missing table is no error: nothing is appended and the caller goes on with the device nodes.
  HKEY root;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUsbTable, 0, KEY_READ, &root) != ERROR_SUCCESS) return;
  for (const std::u16string &port : Subkeys(root)) {
    HKEY k;
    if (RegOpenKeyExW(root, port.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) continue;
    Node n;
    char ids[32];
    // Masking to 16 bits keeps each id at four digits: VendorId 0x4B8 and ProductId 0x5 give
    // "VID_04B8&PID_0005", 17 characters, well inside the buffer.
    std::snprintf(ids, sizeof ids, "VID_%04X&PID_%04X", unsigned(Number(k, u"VendorId", 0) & 0xFFFF),
                  unsigned(Number(k, u"ProductId", 0) & 0xFFFF));
    const std::u16string vidPid = pl::Utf8ToUtf16(ids);
    n.instanceId = u"USB\\" + vidPid + u"\\" + port;
    n.classGuid = GUID_DEVCLASS_USB;
    n.classGuidText = Lower(GuidText(GUID_DEVCLASS_USB));
    n.className = u"USB";
    n.deviceDesc = u"USB Printing Support";
    n.service = u"usbprint";
    n.hasDesc = n.hasClass = n.hasService = true;
    n.hasLocation = Text(k, u"Location", &n.location);
    // A row without a Present value counts as absent, the reverse of the default in
    // ReadDeviceNodes.
    n.present = Number(k, u"Present", 0) != 0;
    // DevicePath decides whether the row has an interface at all. Without it the node is still
    // listed as a device, but interface queries and PlOpenDeviceInterfaceW skip it.
    n.usbPrint = Text(k, u"DevicePath", &n.socket);
    n.interfacePath = u"\\\\?\\usb#" + Lower(vidPid) + u"#" + Lower(port) + u"#" + kUsbPrintGuidText;
    n.rowKey = std::u16string(kUsbTable) + u"\\" + port;
    RegCloseKey(k);
    out->push_back(std::move(n));
  }
  RegCloseKey(root);
}

/* The nodes under Devices\<enumerator>\<device>\<instance>. */
void ReadDeviceNodes(std::vector<Node> *out) {
  // Walks the three levels depth first; a key that cannot be opened is skipped and its siblings
  // are still read. The interface fields of Node are not set here, as only USB rows carry them.
  HKEY root;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDevices, 0, KEY_READ, &root) != ERROR_SUCCESS) return;
  for (const std::u16string &en : Subkeys(root)) {
    HKEY ke;
    if (RegOpenKeyExW(root, en.c_str(), 0, KEY_READ, &ke) != ERROR_SUCCESS) continue;
    for (const std::u16string &dev : Subkeys(ke)) {
      HKEY kd;
      if (RegOpenKeyExW(ke, dev.c_str(), 0, KEY_READ, &kd) != ERROR_SUCCESS) continue;
      for (const std::u16string &inst : Subkeys(kd)) {
        HKEY k;
        if (RegOpenKeyExW(kd, inst.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) continue;
        Node n;
        n.instanceId = en + u"\\" + dev + u"\\" + inst;
        n.hasDesc = Text(k, u"DeviceDesc", &n.deviceDesc);
        n.hasClass = Text(k, u"Class", &n.className);
        // The text is kept even when it does not parse, so SPDRP_CLASSGUID can still answer it
        // while classGuid keeps its initial value.
        if (Text(k, u"ClassGUID", &n.classGuidText)) ParseGuid(n.classGuidText, &n.classGuid);
        n.hasService = Text(k, u"Service", &n.service);
        n.hasLocation = Text(k, u"LocationInformation", &n.location);
        // Here a missing Present value means the device is there.
        n.present = Number(k, u"Present", 1) != 0;
        RegCloseKey(k);
        out->push_back(std::move(n));
      }
      RegCloseKey(kd);
    }
    RegCloseKey(ke);
  }
  RegCloseKey(root);
}

// The index goes into the record twice, node 2 as Reserved 2 and DevInst 3, and NodeOf refuses a
// record where the two disagree. cbSize is not written; callers check it first.
void FillInfo(const DevInfoSet &s, size_t i, PSP_DEVINFO_DATA d) {
  d->ClassGuid = s.nodes[i].classGuid;
  d->DevInst = DWORD(i + 1);
  d->Reserved = i;
}

/* Copies a text with the size protocol: *required gets its size in bytes
 * (terminator included); FALSE with ERROR_INSUFFICIENT_BUFFER when it does
 * not fit. */
BOOL PutText(const std::u16string &text, bool wide, BYTE *buf, DWORD size, PDWORD required, size_t offset = 0) {
  std::string ansi = wide ? std::string() : pl::WideToAnsi(text);
  // With `offset` bytes in front, "USB" needs 4 + (3 + 1) * 2 = 12 bytes wide and 4 + 4 = 8 in
  // ANSI when offset is 4. The ANSI size is taken after conversion, as a character may need more
  // than one byte.
  const size_t bytes = wide ? (text.size() + 1) * sizeof(WCHAR) : ansi.size() + 1;
  if (required) *required = DWORD(offset + bytes);
  if (!buf || size < offset + bytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buf + offset, wide ? static_cast<const void *>(text.c_str()) : ansi.c_str(), bytes);
  return TRUE;
}

// Reads the whole tree afresh and keeps the nodes that pass every filter, in tree order with USB
// rows first. A set with no nodes is still a success; the enumeration calls then report
// ERROR_NO_MORE_ITEMS.
HDEVINFO GetClassDevs(const GUID *classGuid, const std::u16string *enumerator, DWORD flags) {
  const bool all = (flags & DIGCF_ALLCLASSES) != 0, interfaces = (flags & DIGCF_DEVICEINTERFACE) != 0;
  // The filters below dereference classGuid whenever `all` is false, so this check has to come
  // first.
  if (!classGuid && !all) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<Node> tree;
  ReadUsbRows(&tree);
  ReadDeviceNodes(&tree);
  auto set = std::make_unique<DevInfoSet>();
  const std::u16string prefix = enumerator ? Lower(*enumerator) : u"";
  for (Node &n : tree) {
    if ((flags & DIGCF_PRESENT) && !n.present) continue;
    if (!prefix.empty()) {
      const std::u16string id = Lower(n.instanceId);
      // The match must end at a component boundary: "usb" takes "usb\vid_..." but not
      // "usbprint\...". A longer prefix such as "usb\vid_04b8&pid_0005" works the same way.
      if (id.compare(0, prefix.size(), prefix) != 0 || (id.size() > prefix.size() && id[prefix.size()] != u'\\')) {
        continue;
      }
    }
    // With DIGCF_DEVICEINTERFACE the GUID names an interface class, otherwise a setup class, so it
    // is compared with a different value in each branch.
    if (interfaces) {
      if (!n.usbPrint || (!all && !SameGuid(*classGuid, GUID_DEVINTERFACE_USBPRINT))) continue;
    } else if (!all && !SameGuid(*classGuid, n.classGuid)) {
      continue;
    }
    set->nodes.push_back(std::move(n));
  }
  std::lock_guard<std::mutex> g(g_lock);
  // The set is listed before the unique_ptr gives it up, so a throwing insert still frees it. From
  // then on SetupDiDestroyDeviceInfoList is what deletes it.
  g_sets.insert(set.get());
  SetLastError(ERROR_SUCCESS);
  return set.release();
}

BOOL InterfaceDetail(HDEVINFO h, PSP_DEVICE_INTERFACE_DATA ifd, BYTE *detail, DWORD size, PDWORD required,
                     PSP_DEVINFO_DATA info, bool wide) {
  DevInfoSet *s = SetOf(h);
  if (!s) return FALSE;
  if (!ifd || ifd->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  // Reserved is the node index SetupDiEnumDeviceInterfaces stored. It comes back through the
  // caller's memory, so its range and the node's interface are checked again.
  if (ifd->Reserved >= s->nodes.size() || !s->nodes[ifd->Reserved].usbPrint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The cbSize the caller must have set is that of the fixed record, which differs between the A
  // and W forms; it is not the size of the whole buffer.
  const DWORD fixed = wide ? DWORD(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) : DWORD(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
  if (detail) {
    DWORD cb = 0;
    std::memcpy(&cb, detail, sizeof cb);
    if (size < fixed || cb != fixed) {
      SetLastError(ERROR_INVALID_USER_BUFFER);
      return FALSE;
    }
  } else if (size != 0) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (info) {
    if (info->cbSize != sizeof(SP_DEVINFO_DATA)) {
      SetLastError(ERROR_INVALID_USER_BUFFER);
      return FALSE;
    }
    // Filled before the path is copied, so a size query gets the device record too.
    FillInfo(*s, ifd->Reserved, info);
  }
  /* The path begins right after cbSize, as Windows lays the record out. */
  return PutText(s->nodes[ifd->Reserved].interfacePath, wide, detail, size, required, sizeof(DWORD));
}

BOOL InstanceId(HDEVINFO h, PSP_DEVINFO_DATA d, BYTE *buf, DWORD chars, PDWORD required, bool wide) {
  DevInfoSet *s = SetOf(h);
  const Node *n = s ? NodeOf(s, d) : nullptr;
  if (!n) return FALSE;
  DWORD bytes = 0;
  // `chars` counts characters in the wide form and bytes in the ANSI one, while PutText works in
  // bytes. It sets `bytes` even when the text does not fit, so the division below always has a
  // real size: 8 bytes become 4 characters.
  BOOL ok = PutText(n->instanceId, wide, buf, wide ? chars * DWORD(sizeof(WCHAR)) : chars, &bytes);
  if (required) *required = wide ? bytes / DWORD(sizeof(WCHAR)) : bytes;
  return ok;
}

BOOL Property(HDEVINFO h, PSP_DEVINFO_DATA d, DWORD prop, PDWORD type, BYTE *buf, DWORD size, PDWORD required,
              bool wide) {
  DevInfoSet *s = SetOf(h);
  const Node *n = s ? NodeOf(s, d) : nullptr;
  if (!n) return FALSE;
  // Stays null for a known property this node lacks, which ends in ERROR_INVALID_DATA; a property
  // code not handled here gives ERROR_INVALID_PARAMETER instead.
  const std::u16string *value = nullptr;
  switch (prop) {
    case SPDRP_DEVICEDESC: value = n->hasDesc ? &n->deviceDesc : nullptr; break;
    case SPDRP_SERVICE: value = n->hasService ? &n->service : nullptr; break;
    case SPDRP_CLASS: value = n->hasClass ? &n->className : nullptr; break;
    case SPDRP_CLASSGUID: value = n->classGuidText.empty() ? nullptr : &n->classGuidText; break;
    case SPDRP_LOCATION_INFORMATION: value = n->hasLocation ? &n->location : nullptr; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  if (!value) {
    if (required) *required = 0;
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // Set before the copy, so a call that only asks for the size learns the type as well. A value
  // stored as REG_EXPAND_SZ is also reported as REG_SZ, unexpanded.
  if (type) *type = REG_SZ;
  return PutText(*value, wide, buf, size, required);
}

}  // namespace

namespace devtree {

// The handle is the set's address. It is looked up in the list by value and not dereferenced, so a
// destroyed or foreign one is refused without touching its memory.
DevInfoSet *SetOf(HDEVINFO h) {
  std::lock_guard<std::mutex> g(g_lock);
  auto *s = static_cast<DevInfoSet *>(h);
  if (!s || !g_sets.count(s)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return s;
}

/* The node a SP_DEVINFO_DATA of set s names, or nullptr with the error. */
Node *NodeOf(DevInfoSet *s, PSP_DEVINFO_DATA d) {
  if (!d || d->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return nullptr;
  }
  if (d->Reserved >= s->nodes.size() || d->DevInst != d->Reserved + 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The pointer leads into the set's own vector and is valid until the set is destroyed.
  return &s->nodes[d->Reserved];
}

}  // namespace devtree

// A null and an empty enumerator both mean no filter, as GetClassDevs skips an empty prefix.
PLAPI HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID *ClassGuid, PCSTR Enumerator, HWND, DWORD Flags) {
  std::u16string e = Enumerator ? pl::AnsiToWide(Enumerator) : u"";
  return GetClassDevs(ClassGuid, Enumerator ? &e : nullptr, Flags);
}

PLAPI HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID *ClassGuid, PCWSTR Enumerator, HWND, DWORD Flags) {
  std::u16string e = Enumerator ? std::u16string(Enumerator) : u"";
  return GetClassDevs(ClassGuid, Enumerator ? &e : nullptr, Flags);
}

PLAPI BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  DevInfoSet *s = SetOf(DeviceInfoSet);
  if (!s) return FALSE;
  {
    // SetOf has already taken and released g_lock, which is not recursive, so it is locked anew
    // here. The set leaves the list before it is deleted, so later calls with the handle fail in
    // SetOf.
    std::lock_guard<std::mutex> g(g_lock);
    g_sets.erase(s);
  }
  delete s;
  return TRUE;
}

// Callers count MemberIndex up from 0 until ERROR_NO_MORE_ITEMS; the index is the node's position
// in the snapshot, so it stays stable between calls.
PLAPI BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData) {
  DevInfoSet *s = SetOf(DeviceInfoSet);
  if (!s) return FALSE;
  if (!DeviceInfoData || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (MemberIndex >= s->nodes.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  FillInfo(*s, MemberIndex, DeviceInfoData);
  return TRUE;
}

PLAPI BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                              const GUID *InterfaceClassGuid, DWORD MemberIndex,
                                              PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
  DevInfoSet *s = SetOf(DeviceInfoSet);
  if (!s) return FALSE;
  if (!InterfaceClassGuid || !DeviceInterfaceData || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(InterfaceClassGuid ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // With a device record the search covers that one node, so only MemberIndex 0 can succeed.
  size_t first = 0, last = s->nodes.size();
  if (DeviceInfoData) {
    if (!NodeOf(s, DeviceInfoData)) return FALSE;
    first = DeviceInfoData->Reserved;
    last = first + 1;
  }
  DWORD seen = 0;
  for (size_t i = first; i < last; ++i) {
    if (!s->nodes[i].usbPrint || !SameGuid(*InterfaceClassGuid, GUID_DEVINTERFACE_USBPRINT)) continue;
    // MemberIndex counts matching nodes, not positions. If node 0 has no interface and nodes 1 and
    // 2 do, MemberIndex 1 passes node 1 and stops at node 2, and Reserved becomes 2.
    if (seen++ == MemberIndex) {
      DeviceInterfaceData->InterfaceClassGuid = GUID_DEVINTERFACE_USBPRINT;
      DeviceInterfaceData->Flags = s->nodes[i].present ? SPINT_ACTIVE : 0;
      DeviceInterfaceData->Reserved = i;
      return TRUE;
    }
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return FALSE;
}

PLAPI BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO h, PSP_DEVICE_INTERFACE_DATA ifd,
                                                   PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                                   PDWORD required, PSP_DEVINFO_DATA info) {
  return InterfaceDetail(h, ifd, reinterpret_cast<BYTE *>(detail), size, required, info, false);
}

PLAPI BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO h, PSP_DEVICE_INTERFACE_DATA ifd,
                                                   PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size,
                                                   PDWORD required, PSP_DEVINFO_DATA info) {
  return InterfaceDetail(h, ifd, reinterpret_cast<BYTE *>(detail), size, required, info, true);
}

// Sizes are in characters here and in the W form, unlike the property calls below, which take
// bytes.
PLAPI BOOL WINAPI SetupDiGetDeviceInstanceIdA(HDEVINFO h, PSP_DEVINFO_DATA d, PSTR id, DWORD size, PDWORD required) {
  return InstanceId(h, d, reinterpret_cast<BYTE *>(id), size, required, false);
}

PLAPI BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO h, PSP_DEVINFO_DATA d, PWSTR id, DWORD size, PDWORD required) {
  return InstanceId(h, d, reinterpret_cast<BYTE *>(id), size, required, true);
}

PLAPI BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO h, PSP_DEVINFO_DATA d, DWORD prop, PDWORD type,
                                                    PBYTE buf, DWORD size, PDWORD required) {
  return Property(h, d, prop, type, buf, size, required, false);
}

PLAPI BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO h, PSP_DEVINFO_DATA d, DWORD prop, PDWORD type,
                                                    PBYTE buf, DWORD size, PDWORD required) {
  return Property(h, d, prop, type, buf, size, required, true);
}

// Failure is INVALID_HANDLE_VALUE, not null, so callers must test for that. The key is only
// opened, not created, and the caller closes it.
PLAPI HKEY WINAPI SetupDiOpenDeviceInterfaceRegKey(HDEVINFO h, PSP_DEVICE_INTERFACE_DATA ifd, DWORD, REGSAM sam) {
  DevInfoSet *s = SetOf(h);
  if (!s) return reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
  if (!ifd || ifd->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || ifd->Reserved >= s->nodes.size() ||
      !s->nodes[ifd->Reserved].usbPrint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
  }
  HKEY k = nullptr;
  const std::u16string key = s->nodes[ifd->Reserved].rowKey + u"\\" + kParameters;
  LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, sam, &k);
  if (rc != ERROR_SUCCESS) {
    SetLastError(DWORD(rc));
    return reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
  }
  return k;
}

PLAPI HANDLE WINAPI PlOpenDeviceInterfaceW(LPCWSTR path, DWORD, DWORD) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Works from the path alone, without a device information set, and reads the table again so that
  // the row's current state counts.
  std::vector<Node> tree;
  ReadUsbRows(&tree);
  const std::u16string want = Lower(path);
  for (const Node &n : tree) {
    // The first row with this path settles the call: if it is absent or cannot be connected the
    // answer is ERROR_GEN_FAILURE, while ERROR_FILE_NOT_FOUND means no row has the path.
    if (!n.usbPrint || Lower(n.interfacePath) != want) continue;
    const std::string name = pl::Utf16ToUtf8(n.socket);
    /* The row names a file of the run folder, never a path elsewhere. */
    if (!n.present || name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
      SetLastError(ERROR_GEN_FAILURE);
      return INVALID_HANDLE_VALUE;
    }
    int fd = usblink::Connect(pl::RootPath("run/" + name));
    if (fd < 0) {
      SetLastError(ERROR_GEN_FAILURE);
      return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = pl::NewHandle(std::make_shared<usblink::Link>(fd));
    if (!handle) return INVALID_HANDLE_VALUE;
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}
