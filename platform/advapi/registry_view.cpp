/*
 * registry_view.cpp - the 32-bit view of the registry.
 *
 * On a 64-bit system a 32-bit process (and any call with KEY_WOW64_32KEY)
 * sees HKLM\SOFTWARE through SOFTWARE\Wow6432Node, except for the keys
 * both views share (tables below, the subset of Windows 7 and later that
 * programs meet); SOFTWARE\Classes is shared but for the COM keys below
 * it, which move to SOFTWARE\Classes\Wow6432Node, in the machine hive and
 * in the user's Software\Classes alike.  KEY_WOW64_64KEY reaches the
 * 64-bit view from a 32-bit process.  A path naming Wow6432Node itself is
 * taken as it stands.
 */
#include "pl/root.h"
#include "registry_internal.h"

namespace pl::reg {

namespace {

/* The node that holds the 32-bit view of a redirected key. */
constexpr const char16_t *kWowNode = u"Wow6432Node";

/* Keys below SOFTWARE both views share (paths relative to SOFTWARE). */
const char16_t *const kSharedSoftware[] = {
    u"Classes",
    u"Clients",
    u"Policies",
    u"RegisteredApplications",
    u"Microsoft\\COM3",
    u"Microsoft\\Cryptography\\Calais\\Current",
    u"Microsoft\\Cryptography\\Calais\\Readers",
    u"Microsoft\\Cryptography\\Services",
    u"Microsoft\\DFS",
    u"Microsoft\\Driver Signing",
    u"Microsoft\\EnterpriseCertificates",
    u"Microsoft\\EventSystem",
    u"Microsoft\\MSMQ",
    u"Microsoft\\Non-Driver Signing",
    u"Microsoft\\OLE",
    u"Microsoft\\RAS",
    u"Microsoft\\RPC",
    u"Microsoft\\SystemCertificates",
    u"Microsoft\\TermServLicensing",
    u"Microsoft\\Transaction Server",
    u"Microsoft\\Windows\\CurrentVersion\\App Paths",
    u"Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cursors\\Schemes",
    u"Microsoft\\Windows\\CurrentVersion\\Group Policy",
    u"Microsoft\\Windows\\CurrentVersion\\Policies",
    u"Microsoft\\Windows\\CurrentVersion\\Setup",
    u"Microsoft\\Windows\\CurrentVersion\\Telephony",
    u"Microsoft\\Windows NT\\CurrentVersion\\Console",
    u"Microsoft\\Windows NT\\CurrentVersion\\FontDpi",
    u"Microsoft\\Windows NT\\CurrentVersion\\FontLink",
    u"Microsoft\\Windows NT\\CurrentVersion\\FontMapper",
    u"Microsoft\\Windows NT\\CurrentVersion\\Fonts",
    u"Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
    u"Microsoft\\Windows NT\\CurrentVersion\\Gre_Initialize",
    u"Microsoft\\Windows NT\\CurrentVersion\\Language Pack",
    u"Microsoft\\Windows NT\\CurrentVersion\\NetworkCards",
    u"Microsoft\\Windows NT\\CurrentVersion\\Perflib",
    u"Microsoft\\Windows NT\\CurrentVersion\\Ports",
    u"Microsoft\\Windows NT\\CurrentVersion\\Print",
    u"Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
    u"Microsoft\\Windows NT\\CurrentVersion\\Time Zones",
};

/* Keys below Classes that each view keeps apart. */
const char16_t *const kRedirectedClasses[] = {
    u"CLSID", u"DirectShow", u"Interface", u"Media Type", u"MediaFoundation",
};

bool Same(std::u16string_view a, std::u16string_view b) { return FoldName(a) == FoldName(b); }

/* True when logical (relative to SOFTWARE, from index `from`) lies at or
 * below the backslash-separated shared path. */
bool Under(const Path &logical, size_t from, std::u16string_view shared) {
  size_t i = from;
  size_t pos = 0;
  while (pos <= shared.size()) {
    size_t end = shared.find(u'\\', pos);
    if (end == std::u16string_view::npos) {
      end = shared.size();
    }
    if (i >= logical.size() || !Same(logical[i], shared.substr(pos, end - pos))) {
      return false;
    }
    ++i;
    pos = end + 1;
  }
  return true;
}

/* Inserts the node after `at` names when the name at `at` is one of the
 * COM keys of Classes. */
Path RedirectClasses(const Path &p, size_t at) {
  if (p.size() <= at || Same(p[at], kWowNode)) {
    return p;
  }
  for (const char16_t *k : kRedirectedClasses) {
    if (Same(p[at], k)) {
      Path out(p.begin(), p.begin() + static_cast<long>(at));
      out.push_back(kWowNode);
      out.insert(out.end(), p.begin() + static_cast<long>(at), p.end());
      return out;
    }
  }
  return p;
}

}  // namespace

bool Uses32BitView(REGSAM samDesired, bool parent32, bool fromRoot) {
  if (samDesired & KEY_WOW64_64KEY) {
    return false;
  }
  if (samDesired & KEY_WOW64_32KEY) {
    return true;
  }
  if (!fromRoot) {
    return parent32;
  }
  return sizeof(void *) == 4 && Profile().system64;
}

Path Redirect32(HiveKind kind, const Path &logical) {
  if (kind == HiveKind::User) {
    /* Software\Classes\CLSID -> Software\Classes\Wow6432Node\CLSID. */
    if (logical.size() >= 3 && Same(logical[0], u"Software") && Same(logical[1], u"Classes")) {
      return RedirectClasses(logical, 2);
    }
    return logical;
  }
  if (logical.size() < 2 || !Same(logical[0], u"SOFTWARE") || Same(logical[1], kWowNode)) {
    return logical;
  }
  if (Same(logical[1], u"Classes")) {
    return RedirectClasses(logical, 2);
  }
  for (const char16_t *shared : kSharedSoftware) {
    if (Under(logical, 1, shared)) {
      return logical;
    }
  }
  Path out{logical[0], kWowNode};
  out.insert(out.end(), logical.begin() + 1, logical.end());
  return out;
}

}  // namespace pl::reg
