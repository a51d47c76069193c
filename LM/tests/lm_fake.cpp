/*
 * lm_fake.cpp - the scriptable port monitor and the unit fixture.
 */
#include "lm_fake.h"

#include <cstring>

#include "pl/root.h"
#include "pl/spoolhook.h"

namespace lmtest {

namespace {

/* A port of the fake. */
struct FakeHandle {
  FakePortMonitor *owner; /* its monitor */
  std::u16string name;    /* its name    */
};

FakePortMonitor *Of(HANDLE h) { return h ? static_cast<FakeHandle *>(h)->owner : nullptr; }

std::string Narrow(const WCHAR *s) {
  std::string out;
  for (; s && *s; ++s) out += char(*s < 128 ? *s : '?');
  return out;
}

/* Waits at the gate (no time-out: the test opens it). */
void Gate(FakePortMonitor *f) {
  if (WaitForSingleObject(f->gate, 0) != WAIT_OBJECT_0) {
    SetEvent(f->atGate);
    WaitForSingleObject(f->gate, INFINITE);
  }
}

BOOL WINAPI FOpenPort(HANDLE monitor, LPWSTR name, PHANDLE out) {
  auto *f = static_cast<FakePortMonitor *>(monitor);
  f->Note("openport " + Narrow(name));
  std::lock_guard<std::mutex> g(f->mu);
  if (f->openPortError) {
    SetLastError(f->openPortError);
    return FALSE;
  }
  *out = new FakeHandle{f, name};
  return TRUE;
}

BOOL WINAPI FStartDocPort(HANDLE h, LPWSTR printer, DWORD job, DWORD level, LPBYTE info) {
  FakePortMonitor *f = Of(h);
  std::string doc = level == 3 && info ? Narrow(reinterpret_cast<DOC_INFO_3W *>(info)->pDocName) : "";
  f->Note("start " + std::to_string(job) + " " + std::to_string(level) + (doc.empty() ? "" : " " + doc) + " " +
          Narrow(printer));
  std::lock_guard<std::mutex> g(f->mu);
  if (f->openFailures > 0) {
    --f->openFailures;
    SetLastError(f->openError);
    return FALSE;
  }
  if (!f->open) {
    f->sessions.emplace_back();
  }
  f->open = true;
  return TRUE;
}

BOOL WINAPI FWritePort(HANDLE h, LPBYTE buf, DWORD cb, LPDWORD written) {
  FakePortMonitor *f = Of(h);
  f->Note("write " + std::to_string(cb));
  std::lock_guard<std::mutex> g(f->mu);
  FakeWrite w{f->defaultTake, 0};
  if (!f->writes.empty()) {
    w = f->writes.front();
    f->writes.pop_front();
  }
  *written = std::min(cb, w.take);
  std::string taken(reinterpret_cast<char *>(buf), *written);
  f->all += taken;
  if (f->open && !f->sessions.empty()) {
    f->sessions.back() += taken;
  }
  for (auto it = f->answers.begin(); it != f->answers.end(); ++it) {
    if (taken.find(it->first) != std::string::npos) {
      for (const std::string &piece : it->second) f->pieces.push_back(piece);
      f->answers.erase(it);
      break;
    }
  }
  if (w.error) {
    SetLastError(w.error);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FReadPort(HANDLE h, LPBYTE buf, DWORD cb, LPDWORD read) {
  FakePortMonitor *f = Of(h);
  f->Note("read " + std::to_string(cb));
  Gate(f);
  std::lock_guard<std::mutex> g(f->mu);
  *read = 0;
  if (f->alwaysReadError || f->readFailures > 0) {
    if (f->readFailures > 0) --f->readFailures;
    SetLastError(f->alwaysReadError ? f->alwaysReadError : f->readError);
    return FALSE;
  }
  std::string &from = f->pieces.empty() ? f->replies : f->pieces.front();
  *read = DWORD(std::min<size_t>(cb, from.size()));
  std::memcpy(buf, from.data(), *read);
  from.erase(0, *read);
  if (!f->pieces.empty() && f->pieces.front().empty()) {
    f->pieces.pop_front();
  }
  return TRUE;
}

BOOL WINAPI FEndDocPort(HANDLE h) {
  FakePortMonitor *f = Of(h);
  f->Note("end");
  std::lock_guard<std::mutex> g(f->mu);
  f->open = false;
  return TRUE;
}

BOOL WINAPI FClosePort(HANDLE h) {
  FakePortMonitor *f = Of(h);
  f->Note("close");
  delete static_cast<FakeHandle *>(h);
  return TRUE;
}

BOOL WINAPI FGetPrinterDataFromPort(HANDLE h, DWORD control, LPWSTR, LPWSTR, DWORD, LPWSTR out, DWORD cbOut,
                                    LPDWORD returned) {
  FakePortMonitor *f = Of(h);
  f->Note(control == kLmParQueryDeviceId ? "id" : "data " + std::to_string(control));
  Gate(f);
  std::lock_guard<std::mutex> g(f->mu);
  *returned = 0;
  if (control != kLmParQueryDeviceId) {
    return TRUE;
  }
  if (f->idFailures > 0) {
    --f->idFailures;
    SetLastError(f->idError);
    return FALSE;
  }
  const std::string &id = f->deviceId;
  *returned = DWORD(std::min<size_t>(id.size(), cbOut));
  std::memcpy(out, id.data(), *returned);
  return TRUE;
}

BOOL WINAPI FSetPortTimeOuts(HANDLE h, LPCOMMTIMEOUTS t, DWORD) {
  FakePortMonitor *f = Of(h);
  f->Note("timeouts " + std::to_string(t->ReadTotalTimeoutConstant) + " " +
          std::to_string(t->WriteTotalTimeoutConstant));
  std::lock_guard<std::mutex> g(f->mu);
  f->timeouts = *t;
  return TRUE;
}

/* The monitor's registry calls over its own key (as the spooler gives
 * them). */
LONG WINAPI ROpen(HANDLE k, LPCWSTR sub, REGSAM sam, PHANDLE out, HANDLE) {
  HKEY r = nullptr;
  LONG e = RegOpenKeyExW(reinterpret_cast<HKEY>(k), sub, 0, sam, &r);
  *out = r;
  return e;
}
LONG WINAPI RClose(HANDLE k, HANDLE) { return RegCloseKey(reinterpret_cast<HKEY>(k)); }
LONG WINAPI RQuery(HANDLE k, LPCWSTR v, PDWORD type, PBYTE data, PDWORD cb, HANDLE) {
  return RegQueryValueExW(reinterpret_cast<HKEY>(k), v, nullptr, type, data, cb);
}
MONITORREG g_reg = {sizeof(MONITORREG), nullptr, ROpen, RClose, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, RQuery};

}  // namespace

FakePortMonitor::FakePortMonitor() {
  table.cbSize = sizeof table;
  table.pfnOpenPort = FOpenPort;
  table.pfnStartDocPort = FStartDocPort;
  table.pfnWritePort = FWritePort;
  table.pfnReadPort = FReadPort;
  table.pfnEndDocPort = FEndDocPort;
  table.pfnClosePort = FClosePort;
  table.pfnGetPrinterDataFromPort = FGetPrinterDataFromPort;
  table.pfnSetPortTimeOuts = FSetPortTimeOuts;
  deviceId = std::string("MFG:Orvanex;MDL:") + kModel + ";CMD:PJL,KRDL,PCLXL;CLS:PRINTER;";
  gate = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  atGate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

FakePortMonitor::~FakePortMonitor() {
  CloseHandle(gate);
  CloseHandle(atGate);
}

void FakePortMonitor::Note(const std::string &call) {
  std::lock_guard<std::mutex> g(mu);
  calls.push_back(call);
  times.push_back(pl::ClockNowMs());
}

void FakePortMonitor::QueueWrites(const std::vector<FakeWrite> &w) {
  std::lock_guard<std::mutex> g(mu);
  writes.insert(writes.end(), w.begin(), w.end());
}
void FakePortMonitor::SetDefaultTake(DWORD take) { std::lock_guard<std::mutex> g(mu); defaultTake = take; }
void FakePortMonitor::SetDeviceId(const std::string &id) { std::lock_guard<std::mutex> g(mu); deviceId = id; }
void FakePortMonitor::FailDeviceIds(int n, DWORD error) {
  std::lock_guard<std::mutex> g(mu);
  idFailures = n;
  idError = error;
}
void FakePortMonitor::AddReplies(const std::string &bytes) { std::lock_guard<std::mutex> g(mu); replies += bytes; }
void FakePortMonitor::AddReplyPieces(const std::vector<std::string> &p) {
  std::lock_guard<std::mutex> g(mu);
  for (const std::string &piece : p) {
    if (!piece.empty()) pieces.push_back(piece);
  }
}
void FakePortMonitor::AnswerWrite(const std::string &trigger, const std::vector<std::string> &p) {
  std::lock_guard<std::mutex> g(mu);
  answers.emplace_back(trigger, p);
}
void FakePortMonitor::FailReads(int n, DWORD error) {
  std::lock_guard<std::mutex> g(mu);
  readFailures = n;
  readError = error;
}
void FakePortMonitor::FailAllReads(DWORD error) { std::lock_guard<std::mutex> g(mu); alwaysReadError = error; }
void FakePortMonitor::FailOpens(int n, DWORD error) {
  std::lock_guard<std::mutex> g(mu);
  openFailures = n;
  openError = error;
}
void FakePortMonitor::FailOpenPort(DWORD error) { std::lock_guard<std::mutex> g(mu); openPortError = error; }
void FakePortMonitor::CloseGate() {
  ResetEvent(atGate);
  ResetEvent(gate);
}
void FakePortMonitor::OpenGate() { SetEvent(gate); }
bool FakePortMonitor::WaitAtGate(DWORD ms) {
  for (DWORD waited = 0; waited < ms; waited += 1) {
    if (WaitForSingleObject(atGate, 0) == WAIT_OBJECT_0) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1)); /* another thread gets there */
  }
  return false;
}
std::vector<std::string> FakePortMonitor::Calls() { std::lock_guard<std::mutex> g(mu); return calls; }
std::vector<uint64_t> FakePortMonitor::CallTimes() { std::lock_guard<std::mutex> g(mu); return times; }
std::vector<std::string> FakePortMonitor::Sessions() { std::lock_guard<std::mutex> g(mu); return sessions; }
std::string FakePortMonitor::AllBytes() { std::lock_guard<std::mutex> g(mu); return all; }
COMMTIMEOUTS FakePortMonitor::LastTimeouts() { std::lock_guard<std::mutex> g(mu); return timeouts; }
int FakePortMonitor::Count(const std::string &prefix) {
  std::lock_guard<std::mutex> g(mu);
  int n = 0;
  for (const std::string &c : calls) n += c.rfind(prefix, 0) == 0;
  return n;
}

void LmUnit::SetUp() {
  pl::SpoolerUseInProcess();
  static bool attached = (DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), true);
  (void)attached;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Unit LM", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  init = MONITORINIT{sizeof(MONITORINIT), reinterpret_cast<HANDLE>(this), key, &g_reg, TRUE, nullptr};
  lm = InitializePrintMonitor2(&init, &monitor);
  ASSERT_NE(lm, nullptr);
  g_lm.statusThreadsOff = statusThreadsOff;
  if (printerPort != u"LPT1:") {
    /* The spooler knows the port through usbmon (nothing is printed:
     * the printer is paused). */
    AddUsbDevice(printerPort.c_str(), u"unit.sock");
    InstallModule("usbmon.so");
  }
  InstallDriver(kDriverName, nullptr);
  printer = AddPrinter(kPrinter, printerPort, kDriverName, 0);
  ASSERT_NE(printer, nullptr) << GetLastError();
  ClosePrinter(printer);
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, &all));
  ASSERT_TRUE(SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_PAUSE)) << GetLastError();
}

FakeSrmState *LmUnit::UseFakeSrm() {
  fs::copy_file(BinDir() / "testmods" / "fakesrm.so", SystemDir() / "PSTATREQ.so", fs::copy_options::overwrite_existing);
  MakeSuiteDriver();
  if (!fakeSrm) {
    /* Loaded by its path first: the monitor's load by name then finds it
     * loaded (the build folder, this program's own, holds the real one). */
    WCHAR sys[MAX_PATH];
    const UINT n = GetSystemDirectoryW(sys, MAX_PATH);
    fakeSrm = LoadLibraryW((std::u16string(sys, n) + u"\\PSTATREQ.DLL").c_str());
  }
  EXPECT_NE(fakeSrm, nullptr) << GetLastError();
  auto state = fakeSrm ? reinterpret_cast<PFN_FakeSrm>(GetProcAddress(fakeSrm, "FakeSrm")) : nullptr;
  return state ? state() : nullptr;
}

DWORD WINAPI HoldWritersMutex(LPVOID arg) {
  auto *events = static_cast<HANDLE *>(arg);
  HANDLE m = CreateMutexW(nullptr, TRUE, u"KPJLMON:OpenPrinterMutex");
  SetEvent(events[0]);
  WaitForSingleObject(events[1], INFINITE);
  ReleaseMutex(m);
  CloseHandle(m);
  return 0;
}

bool Eventually(const std::function<bool()> &done) {
  for (int i = 0; i < 20000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

void LmUnit::JoinPortThreads(LmPortContext *ctx) {
  std::vector<HANDLE> threads;
  lm_Lock(ctx);
  for (HANDLE t : ctx->threads) {
    if (t) threads.push_back(t); /* the port keeps them until a new thread takes the slot */
  }
  lm_Unlock(ctx);
  for (HANDLE t : threads) WaitForSingleObject(t, INFINITE);
}

void LmUnit::SetBidi(const char16_t *name, bool on) {
  HANDLE p = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &p, &all));
  BYTE buf[8192];
  DWORD need = 0;
  ASSERT_TRUE(GetPrinterW(p, 2, buf, sizeof buf, &need));
  auto *info = reinterpret_cast<PRINTER_INFO_2W *>(buf);
  info->Attributes = on ? (info->Attributes | PRINTER_ATTRIBUTE_ENABLE_BIDI)
                        : (info->Attributes & ~DWORD(PRINTER_ATTRIBUTE_ENABLE_BIDI));
  info->pSecurityDescriptor = nullptr;
  EXPECT_TRUE(SetPrinterW(p, 2, buf, 0)) << GetLastError();
  ClosePrinter(p);
}

void LmUnit::AddSamePrinter(const char16_t *name) {
  HANDLE p = AddPrinter(name, printerPort, kDriverName, 0);
  ASSERT_NE(p, nullptr) << GetLastError();
  ClosePrinter(p);
}

void LmUnit::TearDown() {
  for (HANDLE h : spooling) {
    ClosePrinter(h);
  }
  if (printer) {
    ClosePrinter(printer);
  }
  if (lm && monitor) {
    lm->pfnShutdown(monitor);
  }
  if (key) {
    RegCloseKey(key);
  }
  if (fakeSrm) {
    FreeLibrary(fakeSrm);
  }
}

HANDLE LmUnit::Open(const char16_t *port, const char16_t *printerName) {
  return OpenOn(&fake.table, fake.instance, port, printerName);
}

HANDLE LmUnit::OpenOn(LPMONITOR2 pm, HANDLE instance, const char16_t *port, const char16_t *printerName) {
  HANDLE h = nullptr;
  std::u16string p = port, n = printerName ? printerName : u"";
  EXPECT_TRUE(lm->pfnOpenPortEx(monitor, instance, p.data(), printerName ? n.data() : nullptr, &h, pm))
      << GetLastError();
  return h;
}

BOOL LmUnit::Start(HANDLE h, DWORD job, const char16_t *doc) {
  DOC_INFO_1W di{const_cast<LPWSTR>(doc), nullptr, const_cast<LPWSTR>(u"RAW")};
  return lm->pfnStartDocPort(h, const_cast<LPWSTR>(kPrinter), job, 1, reinterpret_cast<LPBYTE>(&di));
}

LmUnit::Wrote LmUnit::Write(HANDLE h, const std::string &data) {
  std::string copy = data;
  Wrote w{FALSE, 0, 0};
  SetLastError(0xDEAD);
  w.ok = lm->pfnWritePort(h, reinterpret_cast<LPBYTE>(copy.data()), DWORD(copy.size()), &w.written);
  w.error = GetLastError();
  return w;
}

size_t LmUnit::WriteAll(HANDLE h, const std::string &data, int calls) {
  std::string buf = data; /* one buffer, as the spooler keeps it between calls */
  size_t at = 0;
  for (int i = 0; i < calls && at < buf.size(); ++i) {
    DWORD w = 0;
    lm->pfnWritePort(h, reinterpret_cast<LPBYTE>(buf.data() + at), DWORD(buf.size() - at), &w);
    at += w;
  }
  return at;
}

DWORD LmUnit::SubmitJob(const char16_t *doc, bool leaveSpooling) {
  HANDLE h = nullptr;
  EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
  DOC_INFO_1W d{const_cast<LPWSTR>(doc), nullptr, const_cast<LPWSTR>(u"RAW")};
  DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&d));
  EXPECT_NE(job, 0u) << GetLastError();
  DWORD done = 0;
  WritePrinter(h, const_cast<char *>("data"), 4, &done);
  if (leaveSpooling) {
    spooling.push_back(h);
  } else {
    EndDocPrinter(h);
    ClosePrinter(h);
  }
  return job;
}

DWORD LmUnit::JobStatus(DWORD job) {
  BYTE buf[4096];
  DWORD need = 0;
  if (!GetJobW(printer, job, 1, buf, sizeof buf, &need)) {
    return 0xFFFFFFFF;
  }
  return reinterpret_cast<JOB_INFO_1W *>(buf)->Status;
}

std::string LmUnit::Item(HANDLE h, const char *name) {
  LmPortContext *ctx = Ctx(h);
  LmItemDef *r = lm_FindItemNoAlloc(name, ctx->items, ctx);
  if (!r || !r->value) {
    return "";
  }
  return std::string(reinterpret_cast<char *>(r->value), lm_ItemSize(r));
}

void LmPort::SetUp() {
  printerPort = u"USB001";
  LmUnit::SetUp();
  h = Open();
  ASSERT_NE(h, nullptr);
  ctx = Ctx(h);
}

void LmUnit::Close(HANDLE port) {
  LmPortContext *c = Ctx(port);
  InterlockedIncrement(&c->refs); /* the block outlives ClosePort until its threads are joined */
  lm->pfnClosePort(port);
  JoinPortThreads(c);
  lm_Release(c);
}

void LmPort::TearDown() {
  if (h) {
    Close(h);
  }
  LmUnit::TearDown();
}

HANDLE LmPort::OnWindows(const char *major, const char *minor) {
  EXPECT_TRUE(pl::SetProfileValue("Version", "Major", major));
  EXPECT_TRUE(pl::SetProfileValue("Version", "Minor", minor));
  HANDLE m = nullptr;
  EXPECT_NE(InitializePrintMonitor2(&init, &m), nullptr);
  return m;
}

void LmBound::SetUp() {
  LmPort::SetUp();
  srm = UseFakeSrm();
  ASSERT_NE(srm, nullptr);
  ctx->featureMask = kLmSupportedFeature;
  node = lm_CreateClientNode(kPrinter, ctx, false);
  ASSERT_TRUE(lm_NodeBound(node));
}

std::string LmPort::Session() {
  auto s = fake.Sessions();
  return s.empty() ? std::string("<no session>") : s[0];
}

}  // namespace lmtest
