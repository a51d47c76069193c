/*
 * mpr.cpp - mpr.dll: WNetOpenEnumA and WNetCloseEnum (winnetwk.h).
 *
 * There is no network provider on this machine; whether a network is
 * there at all is the profile's [Network] Present.  An enumeration handle
 * is an object of the common table with nothing to list.
 */
#include <memory>

#include "kernel32.h"
#include "pl/handles.h"
#include "pl/root.h"
#include "winerror.h"
#include "winnetwk.h"

namespace {

/* An open enumeration (nothing to list). */
class NetEnum : public pl::KObject {
 public:
  pl::ObjKind Kind() const override { return pl::ObjKind::Other; }
};

}  // namespace

PLAPI DWORD WINAPI WNetOpenEnumA(DWORD dwScope, DWORD, DWORD, LPNETRESOURCEA, LPHANDLE lphEnum) {
  if (!lphEnum) {
    return ERROR_INVALID_ADDRESS;
  }
  *lphEnum = nullptr;
  if (dwScope < RESOURCE_CONNECTED || dwScope > RESOURCE_REMEMBERED) {
    return ERROR_INVALID_PARAMETER;
  }
  if (pl::ProfileText("Network", "Present", "1") == "0") {
    SetLastError(ERROR_NO_NETWORK);
    return ERROR_NO_NETWORK;
  }
  HANDLE h = pl::NewHandle(std::make_shared<NetEnum>());
  if (!h) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  *lphEnum = h;
  SetLastError(NO_ERROR);
  return NO_ERROR;
}

PLAPI DWORD WINAPI WNetCloseEnum(HANDLE hEnum) {
  auto o = pl::HandleObject(hEnum);
  if (!o || !std::dynamic_pointer_cast<NetEnum>(o)) {
    return ERROR_INVALID_HANDLE;
  }
  pl::CloseHandleEntry(hEnum);
  return NO_ERROR;
}
