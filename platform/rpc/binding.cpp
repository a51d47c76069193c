/*
 * binding.cpp - the client side of local RPC: string bindings, binding
 * handles, pooled connections and the one call path of every client stub
 * (pl::rpc::ClientCall), plus RpcRaiseException.
 *
 * A binding keeps the connections of finished calls (at most kIdleMax)
 * and gives one to the next call once it has checked that the server did
 * not close it meanwhile; otherwise it connects anew.  So after a server
 * restart the same binding works on the next call.  A call that finds
 * nobody listening fails at once with RPC_S_SERVER_UNAVAILABLE (one
 * attempt, no retry); one whose connection breaks before the answer is
 * complete fails with RPC_S_CALL_FAILED.
 */
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "pl/utf.h"
#include "rpc/interface.h"
#include "runtime.h"

namespace {

/* Idle connections a binding keeps. */
constexpr size_t kIdleMax = 8;

/* A binding handle's object. */
struct Binding {
  std::string endpoint;    /* the endpoint name                     */
  size_t frameLimit;       /* from the profile when it was made     */
  std::mutex lock;         /* guards idle                           */
  std::vector<int> idle;   /* connections of finished calls         */
  std::atomic<DWORD> nextCallId{1}; /* call ids of this binding     */

  ~Binding() {
    for (int fd : idle) {
      pl::rpc::CloseFd(fd);
    }
  }
};

std::mutex g_lock; /* guards g_bindings */
std::unordered_map<void *, std::shared_ptr<Binding>> &Bindings() {
  static auto *m = new std::unordered_map<void *, std::shared_ptr<Binding>>;
  return *m;
}

/* The binding of the call this thread is making (CallFrameLimit). */
thread_local std::shared_ptr<Binding> t_binding;

std::shared_ptr<Binding> Lookup(RPC_BINDING_HANDLE h) {
  std::lock_guard<std::mutex> lk(g_lock);
  auto it = Bindings().find(h);
  return it == Bindings().end() ? nullptr : it->second;
}

/* ASCII case-insensitive equality. */
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    x = (x >= 'A' && x <= 'Z') ? static_cast<char>(x + 32) : x;
    y = (y >= 'A' && y <= 'Z') ? static_cast<char>(y + 32) : y;
    if (x != y) {
      return false;
    }
  }
  return true;
}

/* True when text is one of the words of list. */
bool OneOf(std::string_view text, std::initializer_list<const char *> list) {
  for (const char *w : list) {
    if (SameText(text, w)) {
      return true;
    }
  }
  return false;
}

/* Checks one binding option: only "Security=<level> <tracking> <effective>". */
bool OptionOk(std::string_view opt) {
  size_t eq = opt.find('=');
  if (eq == std::string_view::npos || !SameText(opt.substr(0, eq), "Security")) {
    return false;
  }
  std::vector<std::string_view> words;
  std::string_view v = opt.substr(eq + 1);
  while (!v.empty()) {
    size_t sp = v.find(' ');
    std::string_view w = v.substr(0, sp);
    if (!w.empty()) {
      words.push_back(w);
    }
    v = sp == std::string_view::npos ? std::string_view() : v.substr(sp + 1);
  }
  return words.size() == 3 && OneOf(words[0], {"anonymous", "identification", "impersonation", "delegation"}) &&
         OneOf(words[1], {"dynamic", "static"}) && OneOf(words[2], {"true", "false"});
}

/* Parses "[uuid@]protseq:[netaddr][[endpoint][,option...]]" into the
 * endpoint; answers the status of RpcBindingFromStringBinding. */
RPC_STATUS ParseStringBinding(std::string_view s, std::string *endpoint) {
  size_t colon = s.find(':');
  if (colon == std::string_view::npos) {
    return RPC_S_INVALID_STRING_BINDING;
  }
  std::string_view head = s.substr(0, colon);
  size_t at = head.find('@');
  if (at != std::string_view::npos) {
    GUID g;
    if (!pl::rpc::TryParseUuid(head.data(), at, &g)) {
      return RPC_S_INVALID_STRING_UUID;
    }
    head = head.substr(at + 1);
  }
  if (head.empty()) {
    return RPC_S_INVALID_STRING_BINDING;
  }
  if (!SameText(head, "ncalrpc")) {
    return RPC_S_PROTSEQ_NOT_SUPPORTED;
  }
  std::string_view rest = s.substr(colon + 1);
  size_t open = rest.find('[');
  if (open != 0 || rest.back() != ']') {
    /* A network address, or no endpoint at all. */
    return RPC_S_INVALID_STRING_BINDING;
  }
  std::string_view inside = rest.substr(1, rest.size() - 2);
  if (inside.find_first_of("[]") != std::string_view::npos) {
    return RPC_S_INVALID_STRING_BINDING;
  }
  size_t comma = inside.find(',');
  std::string_view ep = inside.substr(0, comma);
  if (ep.empty()) {
    return RPC_S_INVALID_STRING_BINDING;
  }
  if (comma != std::string_view::npos) {
    std::string_view opts = inside.substr(comma + 1);
    for (;;) {
      size_t c = opts.find(',');
      if (!OptionOk(opts.substr(0, c))) {
        return RPC_S_INVALID_STRING_BINDING;
      }
      if (c == std::string_view::npos) {
        break;
      }
      opts = opts.substr(c + 1);
    }
  }
  endpoint->assign(ep);
  return RPC_S_OK;
}

/* A copy the caller frees with RpcStringFree. */
template <class C>
C *NewString(const std::basic_string<C> &s) {
  C *p = new C[s.size() + 1];
  std::memcpy(p, s.data(), s.size() * sizeof(C));
  p[s.size()] = 0;
  return p;
}

std::string Compose(const char *uuid, const char *protseq, const char *addr, const char *ep, const char *opts) {
  std::string s;
  if (uuid && *uuid) {
    s += uuid;
    s += '@';
  }
  if (protseq) {
    s += protseq;
  }
  s += ':';
  if (addr) {
    s += addr;
  }
  bool hasEp = ep && *ep, hasOpts = opts && *opts;
  if (hasEp || hasOpts) {
    s += '[';
    if (hasEp) {
      s += ep;
    }
    if (hasOpts) {
      s += ',';
      s += opts;
    }
    s += ']';
  }
  return s;
}

/* A wide argument as UTF-8 (NULL stays NULL). */
struct Narrow {
  explicit Narrow(const WCHAR *w) : null(!w) {
    if (w) {
      text = pl::Utf16ToUtf8(std::u16string_view(w, pl::U16Len(w)));
    }
  }
  const char *get() const { return null ? nullptr : text.c_str(); }
  std::string text; /* the converted text */
  bool null;        /* the argument was NULL */
};

/* A connection for the next call of b: a usable idle one or a new one. */
int TakeConnection(Binding &b) {
  {
    std::lock_guard<std::mutex> lk(b.lock);
    while (!b.idle.empty()) {
      int fd = b.idle.back();
      b.idle.pop_back();
      if (pl::rpc::IdleConnectionUsable(fd)) {
        return fd;
      }
      pl::rpc::CloseFd(fd);
    }
  }
  int fd = pl::rpc::ConnectEndpoint(b.endpoint);
  if (fd < 0) {
    pl::rpc::Raise(RPC_S_SERVER_UNAVAILABLE);
  }
  pl::rpc::ConnectAnswer answer = 0;
  if (pl::rpc::RecvAll(fd, &answer, sizeof answer, -1) != sizeof answer) {
    /* Closed before it was accepted: the server stopped listening. */
    pl::rpc::CloseFd(fd);
    pl::rpc::Raise(RPC_S_SERVER_UNAVAILABLE);
  }
  if (answer != RPC_S_OK) {
    pl::rpc::CloseFd(fd);
    pl::rpc::Raise(answer == RPC_S_ACCESS_DENIED || answer == RPC_S_SERVER_TOO_BUSY
                       ? static_cast<RPC_STATUS>(answer)
                       : RPC_S_CALL_FAILED);
  }
  return fd;
}

void GiveBack(Binding &b, int fd) {
  std::lock_guard<std::mutex> lk(b.lock);
  if (b.idle.size() < kIdleMax) {
    b.idle.push_back(fd);
  } else {
    pl::rpc::CloseFd(fd);
  }
}

}  // namespace

namespace pl {
RpcFailure::~RpcFailure() = default;
const char *RpcFailure::what() const noexcept { return "RPC failure"; }
}  // namespace pl

PLAPI void RPC_ENTRY RpcRaiseException(RPC_STATUS exception) { throw pl::RpcFailure(exception); }

namespace pl::rpc {

void BeginClientCall(RPC_BINDING_HANDLE h) {
  t_binding = Lookup(h);
  if (!t_binding) {
    Raise(RPC_S_INVALID_BINDING);
  }
}

size_t CallFrameLimit() { return t_binding ? t_binding->frameLimit : kDefaultFrameLimit; }

void ClientCall(RPC_BINDING_HANDLE h, const IfIdentity &ifc, DWORD procnum, Writer &request,
                std::vector<BYTE> *reply) {
  std::shared_ptr<Binding> b = std::move(t_binding);
  if (!b || b.get() != h) {
    b = Lookup(h);
  }
  if (!b) {
    Raise(RPC_S_INVALID_BINDING);
  }
  if (request.BodySize() > b->frameLimit) {
    Raise(RPC_X_BAD_STUB_DATA);
  }
  FrameHeader hdr = {};
  hdr.magic = kFrameMagic;
  hdr.version = kFrameVersion;
  hdr.type = kRequest;
  hdr.drep[0] = kDrepInteger;
  hdr.drep[1] = kDrepFloat;
  hdr.length = static_cast<DWORD>(request.BodySize());
  hdr.callId = b->nextCallId++;
  hdr.iface = ifc.id;
  hdr.major = ifc.major;
  hdr.minor = ifc.minor;
  hdr.procnum = procnum;
  std::memcpy(request.FrameData(), &hdr, sizeof hdr);

  int fd = TakeConnection(*b);
  if (!SendAll(fd, request.FrameData(), request.FrameSize())) {
    CloseFd(fd);
    Raise(RPC_S_CALL_FAILED);
  }
  FrameHeader ans;
  size_t got = RecvAll(fd, &ans, sizeof ans, -1);
  if (got != sizeof ans) {
    CloseFd(fd);
    Raise(RPC_S_CALL_FAILED);
  }
  bool headerOk = ans.magic == kFrameMagic && ans.version == kFrameVersion && ans.drep[0] == kDrepInteger &&
                  ans.drep[1] == kDrepFloat && (ans.type == kReply || ans.type == kFault) &&
                  ans.callId == hdr.callId && ans.procnum == procnum && ans.length <= b->frameLimit &&
                  std::memcmp(&ans.iface, &hdr.iface, sizeof(GUID)) == 0;
  if (!headerOk) {
    CloseFd(fd);
    Raise(RPC_X_BAD_STUB_DATA);
  }
  reply->resize(ans.length);
  if (RecvAll(fd, reply->data(), ans.length, -1) != ans.length) {
    CloseFd(fd);
    Raise(RPC_S_CALL_FAILED);
  }
  GiveBack(*b, fd);
  if (ans.type == kFault) {
    DWORD status = 0;
    if (ans.length != sizeof status) {
      Raise(RPC_X_BAD_STUB_DATA);
    }
    std::memcpy(&status, reply->data(), sizeof status);
    Raise(status == 0 ? RPC_X_BAD_STUB_DATA : static_cast<RPC_STATUS>(status));
  }
}

}  // namespace pl::rpc

PLAPI RPC_STATUS RPC_ENTRY RpcStringBindingComposeA(RPC_CSTR ObjUuid, RPC_CSTR ProtSeq, RPC_CSTR NetworkAddr,
                                                    RPC_CSTR Endpoint, RPC_CSTR Options, RPC_CSTR *StringBinding) {
  if (!StringBinding) {
    return RPC_S_INVALID_ARG;
  }
  std::string s = Compose(reinterpret_cast<const char *>(ObjUuid), reinterpret_cast<const char *>(ProtSeq),
                          reinterpret_cast<const char *>(NetworkAddr), reinterpret_cast<const char *>(Endpoint),
                          reinterpret_cast<const char *>(Options));
  *StringBinding = reinterpret_cast<RPC_CSTR>(NewString(s));
  return RPC_S_OK;
}

PLAPI RPC_STATUS RPC_ENTRY RpcStringBindingComposeW(RPC_WSTR ObjUuid, RPC_WSTR ProtSeq, RPC_WSTR NetworkAddr,
                                                    RPC_WSTR Endpoint, RPC_WSTR Options, RPC_WSTR *StringBinding) {
  if (!StringBinding) {
    return RPC_S_INVALID_ARG;
  }
  std::string s = Compose(Narrow(ObjUuid).get(), Narrow(ProtSeq).get(), Narrow(NetworkAddr).get(),
                          Narrow(Endpoint).get(), Narrow(Options).get());
  *StringBinding = NewString(pl::Utf8ToUtf16(s));
  return RPC_S_OK;
}

PLAPI RPC_STATUS RPC_ENTRY RpcStringFreeA(RPC_CSTR *String) {
  if (!String) {
    return RPC_S_INVALID_ARG;
  }
  delete[] reinterpret_cast<char *>(*String);
  *String = nullptr;
  return RPC_S_OK;
}

PLAPI RPC_STATUS RPC_ENTRY RpcStringFreeW(RPC_WSTR *String) {
  if (!String) {
    return RPC_S_INVALID_ARG;
  }
  delete[] *String;
  *String = nullptr;
  return RPC_S_OK;
}

PLAPI RPC_STATUS RPC_ENTRY RpcBindingFromStringBindingA(RPC_CSTR StringBinding, RPC_BINDING_HANDLE *Binding) {
  if (!Binding) {
    return RPC_S_INVALID_ARG;
  }
  *Binding = nullptr;
  if (!StringBinding) {
    return RPC_S_INVALID_STRING_BINDING;
  }
  std::string endpoint;
  RPC_STATUS st = ParseStringBinding(reinterpret_cast<const char *>(StringBinding), &endpoint);
  if (st != RPC_S_OK) {
    return st;
  }
  auto b = std::make_shared<::Binding>();
  b->endpoint = std::move(endpoint);
  b->frameLimit = pl::rpc::ReadSettings().frameLimit;
  std::lock_guard<std::mutex> lk(g_lock);
  Bindings()[b.get()] = b;
  *Binding = b.get();
  return RPC_S_OK;
}

PLAPI RPC_STATUS RPC_ENTRY RpcBindingFromStringBindingW(RPC_WSTR StringBinding, RPC_BINDING_HANDLE *Binding) {
  Narrow s(StringBinding);
  return RpcBindingFromStringBindingA(reinterpret_cast<RPC_CSTR>(const_cast<char *>(s.get())), Binding);
}

PLAPI RPC_STATUS RPC_ENTRY RpcBindingFree(RPC_BINDING_HANDLE *Binding) {
  if (!Binding) {
    return RPC_S_INVALID_ARG;
  }
  std::shared_ptr<::Binding> b;
  {
    std::lock_guard<std::mutex> lk(g_lock);
    auto it = Bindings().find(*Binding);
    if (it == Bindings().end()) {
      return RPC_S_INVALID_BINDING;
    }
    b = std::move(it->second);
    Bindings().erase(it);
  }
  *Binding = nullptr;
  return RPC_S_OK;
}
