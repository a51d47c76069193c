/*
 * srm_terminate.cpp - the termination of every client: writing a nonzero
 * value to TerminateManager sets the named event "QVSVJPSRM:TerminateManager"
 * that every client's TerminateManager registration waits on, posts close
 * messages to the suite's windows, and marks the writer's handle so that
 * its CloseManager waits (at most 60 s) for the other clients to go.
 *
 * The event is made by the waiters, not by the setter, and only the
 * administrators and the local system account may set it (everyone may
 * wait on it): one user could otherwise end every user's status
 * programs.  A setter that may not open it for setting sets nothing.
 * Writing 0 sets nothing either.
 */
#include "srm_terminate.h"

#include <mutex>
#include <vector>

#include "srm_notify.h"
#include "srm_open.h"
#include "srm_request.h"
#include "user32.h"

namespace srm {
namespace {

/* The event and the item. */
constexpr const char *kTerminateEvent = SDB_BUILD_PREFIX "SRM:TerminateManager";
constexpr const char *kTerminateItem = "TerminateManager";

/* Close messages: the window class, the message, and whether every
 * top-level window of the class gets it (else the first one found). */
struct CloseMessage {
  const char16_t *windowClass; /* class name, compared exactly */
  UINT message;                /* posted with wParam 0, lParam 0 */
  bool everyWindow;            /* all top-level windows, or one  */
};
constexpr CloseMessage kCloseMessages[] = {
    {u"QVSVJPRPWndClass", WM_USER + 201, true},   /* RPM_TERMINATE  */
    {u"QVSVJPPSPWndClass", WM_USER + 6, false},   /* PSPM_TERMINATE */
};
/* How long the setter waits for each window to go: 100 x 100 ms. */
constexpr int kWindowWaits = 100;
constexpr DWORD kWindowWaitMs = 100;
/* The setter's pause before it returns. */
constexpr DWORD kSetterPauseMs = 1000;
/* CloseManager's wait for the other clients: 300 x 200 ms. */
constexpr int kOtherClientsWaits = 300;
constexpr DWORD kOtherClientsPauseMs = 200;

/* The event's security: Everyone may wait on it; the administrators and
 * the local system account have all access. */
class TerminateSecurity {
 public:
  TerminateSecurity() {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY, nt = SECURITY_NT_AUTHORITY;
    PSID everyone = nullptr, admins = nullptr, system = nullptr;
    bool ok = AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone) &&
              AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                       &admins) &&
              AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system);
    if (ok) {
      const DWORD aclBytes = sizeof(ACL) + 3 * sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(everyone) +
                             GetLengthSid(admins) + GetLengthSid(system);
      acl_.assign(aclBytes, 0);
      PACL acl = reinterpret_cast<PACL>(acl_.data());
      SECURITY_DESCRIPTOR abs{};
      ok = InitializeAcl(acl, aclBytes, ACL_REVISION) &&
           AddAccessAllowedAce(acl, ACL_REVISION, SYNCHRONIZE, everyone) &&
           AddAccessAllowedAce(acl, ACL_REVISION, EVENT_ALL_ACCESS, admins) &&
           AddAccessAllowedAce(acl, ACL_REVISION, EVENT_ALL_ACCESS, system) &&
           InitializeSecurityDescriptor(&abs, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorGroup(&abs, everyone, FALSE) && SetSecurityDescriptorDacl(&abs, TRUE, acl, FALSE);
      DWORD len = 0;
      if (ok) {
        MakeSelfRelativeSD(&abs, nullptr, &len);
        sd_.assign(len, 0);
        ok = len && MakeSelfRelativeSD(&abs, sd_.data(), &len);
      }
    }
    for (PSID s : {everyone, admins, system}) {
      if (s) {
        FreeSid(s);
      }
    }
    sa_.nLength = sizeof sa_;
    sa_.lpSecurityDescriptor = ok ? sd_.data() : nullptr;
    sa_.bInheritHandle = FALSE;
    ok_ = ok;
  }
  /* NULL when it could not be made (the event is then not made either). */
  LPSECURITY_ATTRIBUTES Attributes() { return ok_ ? &sa_ : nullptr; }

 private:
  std::vector<BYTE> acl_;    /* the access list       */
  std::vector<BYTE> sd_;     /* the self-relative descriptor */
  SECURITY_ATTRIBUTES sa_{}; /* pointing at sd_       */
  bool ok_ = false;          /* everything was made   */
};

LPSECURITY_ATTRIBUTES TerminateAttributes() {
  static TerminateSecurity security;
  return security.Attributes();
}

/* Sets the event when some waiter made it and this process may set it. */
void SetTerminateEvent() {
  HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, ObjectName(kTerminateEvent).c_str());
  if (e) {
    SetEvent(e);
    CloseHandle(e);
  }
}

/* Waits while window exists, at most 100 x 100 ms. */
void WaitWindowGone(HWND window) {
  for (int i = 0; i < kWindowWaits && IsWindow(window); ++i) {
    Sleep(kWindowWaitMs);
  }
}

struct WindowsOfClass {
  const char16_t *windowClass;  /* the class looked for */
  std::vector<HWND> found;      /* its windows          */
};

BOOL CALLBACK CollectWindow(HWND w, LPARAM p) {
  auto *of = reinterpret_cast<WindowsOfClass *>(p);
  WCHAR name[64] = {};
  if (GetClassNameW(w, name, 64) > 0 && std::u16string_view(name) == of->windowClass) {
    of->found.push_back(w);
  }
  return TRUE;
}

/* Posts the close messages, waiting for each window to go. */
void PostCloseMessages() {
  for (const CloseMessage &c : kCloseMessages) {
    WindowsOfClass of{c.windowClass, {}};
    if (c.everyWindow) {
      EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&of));
    } else if (HWND w = FindWindowW(c.windowClass, nullptr)) {
      of.found.push_back(w);
    }
    for (HWND w : of.found) {
      PostMessageW(w, c.message, 0, 0);
      WaitWindowGone(w);
    }
  }
}

}  // namespace

/*
 * SetTerminateManager - writes the value (4 bytes: -36 for fewer) and,
 * for a nonzero value, sets the termination event (when it exists and
 * this process may set it), posts the close messages and marks the handle
 * terminating after a pause of 1 s.  Answers the write's result.
 */
LONG SetTerminateManager(SrmManager *h, const ItemRow &row, const BYTE *data, DWORD len) {
  if (len < 4) {
    return SRM_E_BUFFER;
  }
  const DWORD value = pl_get32(data);
  if (value != 0) {
    SetTerminateEvent();
  }
  const LONG r = DbWriteItem(h->session, row.name, data, 4);
  if (value == 0) {
    return r;
  }
  PostCloseMessages();
  EnterProcessLock();
  h->flags |= kHandleTerminating;
  LeaveProcessLock();
  Sleep(kSetterPauseMs);
  return r;
}

/*
 * TerminateThread - a registration on TerminateManager: makes the
 * termination event (or opens it for waiting), waits for it or the stop
 * event; the event writes 1 to TerminateManager and signals the target.
 * One termination only: then the thread ends.
 */
DWORD WINAPI TerminateThread(LPVOID p) {
  auto *reg = static_cast<NotifyRegistration *>(p);
  const std::string name = ObjectName(kTerminateEvent);
  HANDLE e = TerminateAttributes() ? CreateEventA(TerminateAttributes(), TRUE, FALSE, name.c_str()) : nullptr;
  if (!e) { /* made by another: waiting is what everyone may do */
    e = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
  }
  if (!e) {
    return 0;
  }
  MarkReady(reg);
  if (WaitSet({reg->stop, e}, INFINITE) == WAIT_OBJECT_0 + 1) {
    WriteDwordItem(reg->session, kTerminateItem, 1);
    SignalEntry(reg->entries.front());
  }
  CloseHandle(e);
  return 0;
}

void WaitForOtherClients(SrmManager *h) {
  if (!(h->flags & kHandleTerminating)) {
    return;
  }
  DWORD value = 0;
  if (ReadDwordItem(h->session, kTerminateItem, &value) != SDB_OK || value == 0) {
    return;
  }
  for (int i = 0; i < kOtherClientsWaits; ++i) {
    SdbDatabaseInfo info{};
    if (DbGetDatabaseInfo(h->session, &info) != SDB_OK) {
      return;
    }
    if (info.sessionCount < 2 && ProcessHandleCount() < 2) {
      return;
    }
    Sleep(kOtherClientsPauseMs);
  }
}

}  // namespace srm
