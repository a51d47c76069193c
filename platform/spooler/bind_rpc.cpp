/*
 * bind_rpc.cpp - the client's table bound to the spooler service over
 * local RPC (spool_interface.h).
 *
 * Every entry makes its calls inside the RPC guard: a failure of the call
 * itself answers its RPC status (RPC_S_SERVER_UNAVAILABLE while the service
 * is stopped, RPC_S_CALL_FAILED when it ended during the call).  Queries
 * offer a room for the answer and ask again, with the size the service
 * names, when it was short.
 *
 * A change notification is a manual-reset event of this process.  A
 * watcher thread per notification keeps one WaitWatch call pending at the
 * service; when it completes with changes the thread sets the event and
 * waits until FindNext has taken them before it calls again.  When the
 * call fails (the service stopped or restarted) the watch is dead: the
 * event is set once and NextChanges answers ERROR_INVALID_HANDLE.
 */
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "kernel32.h"
#include "pl/utf.h"
#include "spool_interface.h"
#include "wire.h"

namespace spool {

namespace {

using pl::rpc::ClientStub;

/* The room a query offers at first (bytes). */
constexpr DWORD kFirstRoom = 4096;
/* Most job bytes one WriteDoc call carries (well inside the frame limit). */
constexpr DWORD kWritePiece = 4u << 20;
/* Times a query asks again when the answer grew meanwhile. */
constexpr int kQueryTries = 8;
/* The room a package call offers for its answer, a store path (bytes):
 * the longest Windows path, so the call is never made twice. */
constexpr DWORD kPackageRoom = 32768 * sizeof(char16_t) + 64;

/* The binding to the service's endpoint, made once. */
RPC_BINDING_HANDLE Binding() {
  static std::once_flag once;
  std::call_once(once, [] {
    RPC_CSTR text = nullptr;
    RPC_BINDING_HANDLE h = nullptr;
    if (RpcStringBindingComposeA(nullptr, (RPC_CSTR) "ncalrpc", nullptr, (RPC_CSTR)kSpoolEndpoint, nullptr,
                                 &text) == RPC_S_OK) {
      RpcBindingFromStringBindingA(text, &h);
      RpcStringFreeA(&text);
    }
    SpoolIf::binding = h;
  });
  return SpoolIf::binding;
}

/* Runs one exchange: its result, or the RPC status of a failed call. */
template <class F>
DWORD Guarded(F f) {
  if (!Binding()) {
    return RPC_S_INVALID_BINDING;
  }
  DWORD result = 0;
  RpcTryExcept {
    result = static_cast<DWORD>(f());
  }
  RpcExcept(EXCEPTION_EXECUTE_HANDLER) {
    result = static_cast<DWORD>(RpcExceptionCode());
  }
  RpcEndExcept
  return result;
}

/* A query: call(buf, room, &needed) with growing room until the answer
 * fits; the answer decoded into *out. */
template <class T, class Call>
DWORD Fetch(T *out, Call call) {
  DWORD room = kFirstRoom;
  for (int i = 0; i < kQueryTries; ++i) {
    std::vector<BYTE> buf(room);
    DWORD needed = 0;
    DWORD e = Guarded([&] { return call(buf.data(), room, &needed); });
    if (e == ERROR_INSUFFICIENT_BUFFER && needed > room) {
      room = needed;
      continue;
    }
    if (e != ERROR_SUCCESS) {
      return e;
    }
    if (needed > room || !Decode(buf.data(), needed, out)) {
      return RPC_X_BAD_STUB_DATA;
    }
    return ERROR_SUCCESS;
  }
  return ERROR_INSUFFICIENT_BUFFER;
}

std::string U8(const std::u16string &s) { return pl::Utf16ToUtf8(s); }

ClientRef Remote(WireHandle w, bool server) {
  auto c = std::make_shared<Ref>();
  c->remote = w;
  c->server = server;
  return c;
}

/* ---- Watches ---- */

/* One change notification of this process. */
struct Watch {
  DWORD serverId = 0;            /* the service's watch             */
  HANDLE event = nullptr;        /* the caller's event (not owned)  */
  HANDLE rearm = nullptr;        /* FindNext took the changes       */
  HANDLE thread = nullptr;       /* the watcher thread              */
  std::atomic<bool> dead{false}; /* the service's watch is gone     */
  std::atomic<bool> closing{false}; /* FindClose is under way       */
};

std::mutex g_watchMu;                              /* guards the two below */
std::map<DWORD, std::shared_ptr<Watch>> g_watches; /* by client id          */
DWORD g_nextWatch = 1;                             /* next client id        */

DWORD WINAPI WatcherMain(LPVOID param) {
  /* The map holds the watch until FindClose has joined this thread. */
  Watch *w = static_cast<Watch *>(param);
  for (;;) {
    WaitForSingleObject(w->rearm, INFINITE);
    if (w->closing) {
      return 0;
    }
    DWORD e = Guarded([&] { return ClientStub<SpoolIf, kProcWaitWatch>{}(w->serverId); });
    if (w->closing) {
      return 0;
    }
    if (e != ERROR_SUCCESS) {
      w->dead = true;
      SetEvent(w->event);
      return 0;
    }
    SetEvent(w->event);
  }
}

std::shared_ptr<Watch> WatchOf(DWORD id) {
  std::lock_guard<std::mutex> lock(g_watchMu);
  auto it = g_watches.find(id);
  return it == g_watches.end() ? nullptr : it->second;
}

}  // namespace

const CoreTable kRpcTable = {
    [](const std::u16string *name, DWORD desired, ClientRef *out) {
      WireHandle w{};
      DWORD server = 0;
      std::string n = name ? U8(*name) : std::string();
      DWORD e = Guarded([&] {
        return ClientStub<SpoolIf, kProcOpen>{}(n.c_str(), name ? 0 : 1, desired, &w, &server);
      });
      if (e == ERROR_SUCCESS) {
        *out = Remote(w, server != 0);
      }
      return e;
    },
    [](const ClientRef &h) { Guarded([&] { return ClientStub<SpoolIf, kProcClose>{}(h->remote); }); },
    [](const ClientRef &h, const std::u16string &name, const BYTE *in, DWORD cbIn, BYTE *out, DWORD cbOut,
       DWORD *needed, DWORD *status) {
      std::string n = U8(name);
      return Guarded([&] {
        return ClientStub<SpoolIf, kProcXcv>{}(h->remote, n.c_str(), in, cbIn, out, cbOut, needed, status);
      });
    },
    [](const ClientRef &h, PrinterView *out) {
      return Fetch(out, [&](BYTE *b, DWORD room, DWORD *need) {
        return ClientStub<SpoolIf, kProcGetPrinter>{}(h->remote, b, room, need);
      });
    },
    [](const ClientRef &h, SetWhat what, const PrinterView &in, DWORD command) {
      std::vector<BYTE> rec = Encode(in);
      return Guarded([&] {
        return ClientStub<SpoolIf, kProcSetPrinter>{}(h->remote, static_cast<DWORD>(what), rec.data(),
                                                      static_cast<DWORD>(rec.size()), command);
      });
    },
    [](std::vector<PrinterView> *out) {
      return Fetch(out, [&](BYTE *b, DWORD room, DWORD *need) {
        return ClientStub<SpoolIf, kProcEnumPrinters>{}(b, room, need);
      });
    },
    [](const PrinterRecord &in, ClientRef *out) {
      PrinterView v;
      static_cast<PrinterRecord &>(v) = in;
      std::vector<BYTE> rec = Encode(v);
      WireHandle w{};
      DWORD e = Guarded([&] {
        return ClientStub<SpoolIf, kProcAddPrinter>{}(rec.data(), static_cast<DWORD>(rec.size()), &w);
      });
      if (e == ERROR_SUCCESS) {
        *out = Remote(w, false);
      }
      return e;
    },
    [](const ClientRef &h) { return Guarded([&] { return ClientStub<SpoolIf, kProcDeletePrinter>{}(h->remote); }); },
    [](const DriverRecord &in) {
      std::vector<BYTE> rec = Encode(in);
      return Guarded(
          [&] { return ClientStub<SpoolIf, kProcAddDriver>{}(rec.data(), static_cast<DWORD>(rec.size())); });
    },
    [](const ClientRef &h, const std::u16string &env, DriverRecord *out) {
      std::string e8 = U8(env);
      return Fetch(out, [&](BYTE *b, DWORD room, DWORD *need) {
        return ClientStub<SpoolIf, kProcGetDriver>{}(h->remote, e8.c_str(), b, room, need);
      });
    },
    [](const std::u16string &env, std::vector<DriverRecord> *out) {
      std::string e8 = U8(env);
      return Fetch(out, [&](BYTE *b, DWORD room, DWORD *need) {
        return ClientStub<SpoolIf, kProcEnumDrivers>{}(e8.c_str(), b, room, need);
      });
    },
    [](const std::u16string &env, const std::u16string &name, DWORD flags, DWORD version) {
      std::string e8 = U8(env), n8 = U8(name);
      return Guarded(
          [&] { return ClientStub<SpoolIf, kProcDeleteDriver>{}(e8.c_str(), n8.c_str(), flags, version); });
    },
    [](const std::u16string &env, std::u16string *out) {
      std::string e8 = U8(env);
      return Fetch(out, [&](BYTE *b, DWORD room, DWORD *need) {
        return ClientStub<SpoolIf, kProcDriverDirectory>{}(e8.c_str(), b, room, need);
      });
    },
    [](std::vector<PortRecord> *out) {
      return Fetch(out, [&](BYTE *b, DWORD room, DWORD *need) {
        return ClientStub<SpoolIf, kProcEnumPorts>{}(b, room, need);
      });
    },
    [](std::vector<MonitorRecord> *out) {
      return Fetch(out, [&](BYTE *b, DWORD room, DWORD *need) {
        return ClientStub<SpoolIf, kProcEnumMonitors>{}(b, room, need);
      });
    },
    [](const std::u16string &port, DWORD status) {
      std::string p8 = U8(port);
      return Guarded([&] { return ClientStub<SpoolIf, kProcSetPortStatus>{}(p8.c_str(), status); });
    },
    [](const MonitorRecord &in) {
      std::string n = U8(in.name), e8 = U8(in.env), d = U8(in.dll);
      return Guarded([&] { return ClientStub<SpoolIf, kProcAddMonitor>{}(n.c_str(), e8.c_str(), d.c_str()); });
    },
    [](const std::u16string &name) {
      std::string n = U8(name);
      return Guarded([&] { return ClientStub<SpoolIf, kProcDeleteMonitor>{}(n.c_str()); });
    },
    [](const ClientRef &h, std::vector<FormRecord> *out) {
      return Fetch(out, [&](BYTE *b, DWORD room, DWORD *need) {
        return ClientStub<SpoolIf, kProcEnumForms>{}(h->remote, b, room, need);
      });
    },
    [](const ClientRef &h, const std::u16string &name, FormRecord *out) {
      std::string n = U8(name);
      return Fetch(out, [&](BYTE *b, DWORD room, DWORD *need) {
        return ClientStub<SpoolIf, kProcGetForm>{}(h->remote, n.c_str(), b, room, need);
      });
    },
    [](const ClientRef &h, const FormRecord &in) {
      std::vector<BYTE> rec = Encode(in);
      return Guarded([&] {
        return ClientStub<SpoolIf, kProcAddForm>{}(h->remote, rec.data(), static_cast<DWORD>(rec.size()));
      });
    },
    [](const ClientRef &h, const std::u16string &name, const FormRecord &in) {
      std::vector<BYTE> rec = Encode(in);
      std::string n = U8(name);
      return Guarded([&] {
        return ClientStub<SpoolIf, kProcSetForm>{}(h->remote, n.c_str(), rec.data(), static_cast<DWORD>(rec.size()));
      });
    },
    [](const ClientRef &h, const std::u16string &name) {
      std::string n = U8(name);
      return Guarded([&] { return ClientStub<SpoolIf, kProcDeleteForm>{}(h->remote, n.c_str()); });
    },
    [](const ClientRef &h, const std::u16string &key, const std::u16string &value, DWORD *type, BYTE *buf,
       DWORD size, DWORD *needed) {
      std::string k = U8(key), v = U8(value);
      DWORD t = 0;
      DWORD e = Guarded([&] {
        return ClientStub<SpoolIf, kProcGetData>{}(h->remote, k.c_str(), v.c_str(), &t, buf, size, needed);
      });
      if (type) {
        *type = t;
      }
      return e;
    },
    [](const ClientRef &h, const std::u16string &key, const std::u16string &value, DWORD type, const BYTE *data,
       DWORD size) {
      std::string k = U8(key), v = U8(value);
      return Guarded([&] {
        return ClientStub<SpoolIf, kProcSetData>{}(h->remote, k.c_str(), v.c_str(), type, data, size);
      });
    },
    [](const ClientRef &h, const std::u16string &key, const std::u16string &value) {
      std::string k = U8(key), v = U8(value);
      return Guarded([&] { return ClientStub<SpoolIf, kProcDeleteData>{}(h->remote, k.c_str(), v.c_str()); });
    },
    [](const ClientRef &h, const std::u16string &doc, const std::u16string *output, const std::u16string *datatype,
       DWORD *jobId) {
      std::string d = U8(doc), o = output ? U8(*output) : std::string(), t = datatype ? U8(*datatype) : std::string();
      return Guarded([&] {
        return ClientStub<SpoolIf, kProcStartDoc>{}(h->remote, d.c_str(), o.c_str(), output ? 1 : 0, t.c_str(),
                                                    datatype ? 1 : 0, jobId);
      });
    },
    /* WriteDoc: a caller's buffer of any size, in calls that fit a frame. */
    [](const ClientRef &h, const void *data, DWORD size, DWORD *written) {
      const BYTE *p = static_cast<const BYTE *>(data);
      *written = 0;
      if (!p && size) {
        return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
      }
      DWORD e = ERROR_SUCCESS;
      do {
        DWORD n = std::min(size - *written, kWritePiece), took = 0;
        e = Guarded([&] { return ClientStub<SpoolIf, kProcWriteDoc>{}(h->remote, p ? p + *written : p, n, &took); });
        *written += std::min(took, n);
        if (e != ERROR_SUCCESS || took < n) {
          break;
        }
      } while (*written < size);
      return e;
    },
    [](const ClientRef &h, bool abort) {
      return Guarded([&] { return ClientStub<SpoolIf, kProcEndDoc>{}(h->remote, abort ? 1 : 0); });
    },
    [](const ClientRef &h, bool start) {
      return Guarded([&] { return ClientStub<SpoolIf, kProcPage>{}(h->remote, start ? 1 : 0); });
    },
    [](const ClientRef &h, DWORD id, JobRecord *out) {
      return Fetch(out, [&](BYTE *b, DWORD room, DWORD *need) {
        return ClientStub<SpoolIf, kProcGetJob>{}(h->remote, id, b, room, need);
      });
    },
    [](const ClientRef &h, DWORD first, DWORD count, std::vector<JobRecord> *out) {
      return Fetch(out, [&](BYTE *b, DWORD room, DWORD *need) {
        return ClientStub<SpoolIf, kProcEnumJobs>{}(h->remote, first, count, b, room, need);
      });
    },
    [](const ClientRef &h, DWORD id, DWORD command) {
      return Guarded([&] { return ClientStub<SpoolIf, kProcSetJob>{}(h->remote, id, command); });
    },
    /* WatchChanges: the service's watch, and a watcher thread of ours. */
    [](const ClientRef &h, DWORD filter, HANDLE event, DWORD *id) {
      auto w = std::make_shared<Watch>();
      w->event = event;
      DWORD e = Guarded([&] { return ClientStub<SpoolIf, kProcWatch>{}(h->remote, filter, &w->serverId); });
      if (e != ERROR_SUCCESS) {
        return e;
      }
      w->rearm = CreateEventW(nullptr, FALSE, TRUE, nullptr);
      w->thread = w->rearm ? CreateThread(nullptr, 0, &WatcherMain, w.get(), 0, nullptr) : nullptr;
      if (!w->thread) {
        e = GetLastError();
        if (w->rearm) {
          CloseHandle(w->rearm);
        }
        Guarded([&] { return ClientStub<SpoolIf, kProcCloseWatch>{}(w->serverId); });
        return e ? e : static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
      }
      std::lock_guard<std::mutex> lock(g_watchMu);
      *id = g_nextWatch++;
      g_watches[*id] = w;
      return static_cast<DWORD>(ERROR_SUCCESS);
    },
    /* NextChanges: the event is reset before the changes are taken, so a
     * change after them sets it again. */
    [](DWORD id, DWORD *flags) {
      std::shared_ptr<Watch> w = WatchOf(id);
      if (!w || w->dead) {
        return static_cast<DWORD>(ERROR_INVALID_HANDLE);
      }
      ResetEvent(w->event);
      DWORD e = Guarded([&] { return ClientStub<SpoolIf, kProcNextChanges>{}(w->serverId, flags); });
      if (e != ERROR_SUCCESS) {
        w->dead = true;
        SetEvent(w->event);
        return static_cast<DWORD>(ERROR_INVALID_HANDLE);
      }
      SetEvent(w->rearm);
      return e;
    },
    /* CloseWatch: the service ends the pending call, the thread ends. */
    [](DWORD id) {
      std::shared_ptr<Watch> w;
      {
        std::lock_guard<std::mutex> lock(g_watchMu);
        auto it = g_watches.find(id);
        if (it == g_watches.end()) {
          return;
        }
        w = it->second;
        g_watches.erase(it);
      }
      w->closing = true;
      SetEvent(w->rearm);
      Guarded([&] { return ClientStub<SpoolIf, kProcCloseWatch>{}(w->serverId); });
      WaitForSingleObject(w->thread, INFINITE);
      CloseHandle(w->thread);
      CloseHandle(w->rearm);
    },
    [](std::u16string *out) {
      return Fetch(out, [&](BYTE *b, DWORD room, DWORD *need) {
        return ClientStub<SpoolIf, kProcGetDefault>{}(b, room, need);
      });
    },
    [](const std::u16string &name) {
      std::string n = U8(name);
      return Guarded([&] { return ClientStub<SpoolIf, kProcSetDefault>{}(n.c_str()); });
    },
    [](const std::u16string &monitor, HWND) {
      std::string m = U8(monitor);
      return Guarded([&] { return ClientStub<SpoolIf, kProcAddPort>{}(m.c_str()); });
    },
    /* DriverPackage: one call; the service's HRESULT, or the RPC status
     * of a call that failed (a positive code) as an HRESULT. */
    [](const PackageRequest &r, std::u16string *answer) {
      std::string inf = U8(r.inf), driver = U8(r.driver), env = U8(r.env);
      std::vector<BYTE> buf(kPackageRoom);
      DWORD needed = 0;
      const DWORD e = Guarded([&] {
        return ClientStub<SpoolIf, kProcPackage>{}(static_cast<DWORD>(r.what), inf.c_str(), r.hasInf ? 1 : 0,
                                                  driver.c_str(), env.c_str(), r.flags, buf.data(), kPackageRoom,
                                                  &needed);
      });
      const HRESULT hr = static_cast<HRESULT>(e);
      if (hr > 0) {
        return HRESULT_FROM_WIN32(e);
      }
      if (hr == S_OK && (needed > kPackageRoom || !Decode(buf.data(), needed, answer))) {
        return HRESULT_FROM_WIN32(RPC_X_BAD_STUB_DATA);
      }
      return hr;
    },
};

/* An empty call to the service (benchmarks). */
DWORD PingService() {
  return Guarded([] { return ClientStub<SpoolIf, kProcPing>{}(); });
}

}  // namespace spool
