/*
 * station.cpp - window stations and desktops.  An interactive process is
 * on window station "WinSta0", desktop "Default"; a service (a process of
 * session 0) on "Service-0x0-3e7$".  The desktop number (the session)
 * keeps them apart in the window table: a service never finds an
 * interactive program's window, and programs of two sessions never see
 * each other's, as on Windows.
 */
#include <cstring>

#include "pl/handles.h"
#include "pl/store.h"
#include "user_internal.h"

namespace {

/* A window station or desktop handle's object. */
class UserObject : public pl::KObject {
 public:
  UserObject(std::u16string name, std::u16string type) : name_(std::move(name)), type_(std::move(type)) {}
  pl::ObjKind Kind() const override { return pl::ObjKind::Other; }
  const std::u16string name_; /* UOI_NAME */
  const std::u16string type_; /* UOI_TYPE: "WindowStation" or "Desktop" */
};

bool IsService() { return pl::user::OwnDesktop() == 0; }

std::u16string StationName() { return IsService() ? u"Service-0x0-3e7$" : u"WinSta0"; }

HANDLE NewUserObject(std::u16string name, std::u16string type) {
  return pl::NewHandle(std::make_shared<UserObject>(std::move(name), std::move(type)));
}

bool InfoCore(HANDLE h, int index, PVOID info, DWORD len, LPDWORD needed, bool unicode) {
  auto o = std::dynamic_pointer_cast<UserObject>(pl::HandleObject(h));
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (index == UOI_FLAGS) {
    /* USEROBJECTFLAGS: fInherit, fReserved, dwFlags (WSF_VISIBLE = 1 for
     * an interactive station). */
    struct {
      BOOL inherit;
      BOOL reserved;
      DWORD flags;
    } f{FALSE, FALSE, static_cast<DWORD>(IsService() ? 0 : 1)};
    if (needed) {
      *needed = sizeof f;
    }
    if (!info || len < sizeof f) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return false;
    }
    std::memcpy(info, &f, sizeof f);
    return true;
  }
  if (index != UOI_NAME && index != UOI_TYPE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::u16string &s = index == UOI_NAME ? o->name_ : o->type_;
  std::string a;
  const void *src;
  DWORD bytes;
  if (unicode) {
    src = s.c_str();
    bytes = static_cast<DWORD>((s.size() + 1) * sizeof(WCHAR));
  } else {
    a.assign(s.begin(), s.end()); /* the names are ASCII */
    src = a.c_str();
    bytes = static_cast<DWORD>(a.size() + 1);
  }
  if (needed) {
    *needed = bytes;
  }
  if (!info || len < bytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::memcpy(info, src, bytes);
  return true;
}

}  // namespace

PLAPI HWINSTA WINAPI GetProcessWindowStation(void) {
  static HANDLE h = NewUserObject(StationName(), u"WindowStation");
  return reinterpret_cast<HWINSTA>(h);
}

PLAPI HDESK WINAPI GetThreadDesktop(DWORD tid) {
  (void)tid;
  static HANDLE h = NewUserObject(u"Default", u"Desktop");
  return reinterpret_cast<HDESK>(h);
}

PLAPI HDESK WINAPI OpenInputDesktop(DWORD flags, BOOL inherit, ACCESS_MASK access) {
  (void)flags;
  (void)inherit;
  (void)access;
  if (IsService()) {
    /* A service's station has no input desktop. */
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return reinterpret_cast<HDESK>(NewUserObject(u"Default", u"Desktop"));
}

PLAPI BOOL WINAPI CloseDesktop(HDESK h) {
  if (h == GetThreadDesktop(0)) {
    return TRUE; /* the thread's desktop handle is not the caller's to close */
  }
  auto o = std::dynamic_pointer_cast<UserObject>(pl::HandleObject(reinterpret_cast<HANDLE>(h)));
  if (!o || !pl::CloseHandleEntry(reinterpret_cast<HANDLE>(h))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

PLAPI BOOL WINAPI GetUserObjectInformationW(HANDLE h, int i, PVOID info, DWORD len, LPDWORD needed) {
  return InfoCore(h, i, info, len, needed, true);
}

PLAPI BOOL WINAPI GetUserObjectInformationA(HANDLE h, int i, PVOID info, DWORD len, LPDWORD needed) {
  return InfoCore(h, i, info, len, needed, false);
}

namespace pl::user {

uint32_t OwnDesktop() {
  /* The desktop follows the logon session: services run in session 0. */
  return static_cast<uint32_t>(pl::ProcessSession());
}

}  // namespace pl::user
