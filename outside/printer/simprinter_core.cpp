/*
 * simprinter_core.cpp - the simulated printer: status record, device ID,
 * PJL job intake and replies, and its Unix-socket and loopback servers.
 */
#include "simprinter_core.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace simp {

namespace {

/* The universal exit language sequence that brackets PJL. */
constexpr char kUel[] = "\x1b%-12345X";
constexpr size_t kUelLen = 9;

/* Standard Base64 alphabet. */
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void Put16(uint8_t *p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
void Put32(uint8_t *p, uint32_t v) { Put16(p, uint16_t(v >> 16)); Put16(p + 2, uint16_t(v)); }

bool StartsWith(const std::string &s, const char *pre) { return s.rfind(pre, 0) == 0; }

/* The value of KEY=value in a PJL line, quotes removed ("" when absent). */
std::string Field(const std::string &line, const char *key) {
  size_t at = line.find(key);
  if (at == std::string::npos) return "";
  std::string v = line.substr(at + std::strlen(key));
  if (!v.empty() && v[0] == '"') {
    size_t end = v.find('"', 1);
    return v.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  size_t end = v.find_first_of(" \r");
  return v.substr(0, end);
}

/* Writes all of `n` bytes; false when the peer went away. */
bool SendAll(int fd, const void *data, size_t n) {
  const char *p = static_cast<const char *>(data);
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

/* Reads exactly `n` bytes; false at the end of the stream. */
bool RecvAll(int fd, void *data, size_t n) {
  char *p = static_cast<char *>(data);
  while (n > 0) {
    ssize_t k = ::recv(fd, p, n, 0);
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

bool SendCounted(int fd, const std::string &s) {
  uint32_t n = uint32_t(s.size());
  return SendAll(fd, &n, 4) && SendAll(fd, s.data(), s.size());
}

/* Accepts one client at a time on `fd` and runs `session` on it; polls so
 * a stop is seen within 50 ms; the end of a client ends its job stream. */
void AcceptLoop(int fd, const std::atomic<bool> &stop, Printer &p, const std::function<void(int)> &session) {
  while (!stop) {
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, 50) <= 0) continue;
    int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    p.Connect();
    session(c);
    ::close(c);
    p.EndOfStream();
    p.Disconnect();
  }
}

}  // namespace

std::array<uint8_t, 60> PackStatus(const Status &s) {
  std::array<uint8_t, 60> b{};
  Put32(&b[0], s.firmware);
  Put16(&b[4], s.hwHigh);
  Put16(&b[6], s.hwLow);
  Put32(&b[8], s.hwDetail);
  b[12] = s.phase;
  b[13] = s.memory32;
  Put16(&b[14], s.cover);
  for (int i = 0; i < 4; i++) Put16(&b[16 + 2 * i], s.supply[i]);
  b[24] = s.state54;
  b[25] = s.extConfig;
  Put16(&b[26], s.word26);
  Put16(&b[28], s.periodic);
  Put16(&b[30], s.tray1);
  Put32(&b[32], s.tray1Extra);
  Put16(&b[36], s.trays[0]);
  Put32(&b[38], s.trayExtras[0]);
  Put16(&b[42], s.trays[1]);
  Put32(&b[44], s.trayExtras[1]);
  Put16(&b[48], s.feed);
  Put16(&b[50], s.word50);
  Put32(&b[52], s.jam);
  b[56] = s.blockKB;
  b[57] = s.freeBlocks;
  return b;
}

std::string EncodeStatus(const Status &s) {
  std::array<uint8_t, 60> b = PackStatus(s);
  std::string out;
  for (size_t i = 0; i < b.size(); i += 3) {
    uint32_t v = (uint32_t(b[i]) << 16) | (uint32_t(b[i + 1]) << 8) | b[i + 2];
    for (int k = 3; k >= 0; k--) out += kB64[(v >> (6 * k)) & 63];
    /* Two separators between groups, as the printer's firmware sends them. */
    if (i / 3 == 9 || i / 3 == 14) out += '.';
  }
  return out;
}

Printer::Printer() : mfg_("Orvanex"), mdl_("QV-4200 Office/Duo") {
  variables_ = {
      {"COPIES", "1", {"1", "999"}, true},
      {"ORIENTATION", "PORTRAIT", {"PORTRAIT", "LANDSCAPE"}, false},
      {"ECONOMODE", "OFF", {"OFF", "ON"}, false},
      {"INTRAYMTDIR", "SHORT", {"SHORT", "LONG"}, false},
      {"INTRAY1FIXED", "AUTO", {"AUTO", "LETTER"}, false},
      {"POWERSAVE", "ON", {"ON", "OFF"}, false},
      {"POWERSAVETIME", "30", {"1", "240"}, true},
      {"PAPERTYPE", "NORMAL", {"NORMAL", "HEAVY", "OHP", "LABEL"}, false},
      {"PAPERTYPE1", "HEAVY", {"NORMAL", "HEAVY", "OHP", "LABEL"}, false},
      {"PAPERSORT", "OFF", {"OFF", "ON"}, false},
      {"TIMEOUT", "15", {"5", "300"}, true},
      {"DUPLEX", "OFF", {"OFF", "ON"}, false},
      {"BINDPOSITION", "LONGEDGE1", {"LONGEDGE1", "SHORTEDGE1"}, false},
      {"OUTBIN", "OUTTRAY1", {"OUTTRAY1", "OUTTRAY2"}, false},
  };
}

std::string Printer::DeviceId() const {
  std::lock_guard<std::mutex> g(mu_);
  if (!deviceIdOn_) return "";
  return "MFG:" + mfg_ + ";MDL:" + mdl_ + ";CMD:PJL,KRDL,PCLXL;CLS:PRINTER;STS:" +
         EncodeStatus(status_) + ";";
}

size_t Printer::Write(const void *data, size_t n) {
  std::lock_guard<std::mutex> g(mu_);
  if (stalled_ || data == nullptr) return 0;
  size_t take = std::min(n, room_);
  const char *p = static_cast<const char *>(data);
  if (connections_.empty() || !connections_.back().open) connections_.push_back(Connection{});
  connections_.back().bytes.append(p, take);
  for (size_t i = 0; i < take; i++) Feed(p[i]);
  return take;
}

void Printer::Connect() {
  std::lock_guard<std::mutex> g(mu_);
  if (connections_.empty() || !connections_.back().open) connections_.push_back(Connection{});
}

void Printer::Disconnect() {
  std::lock_guard<std::mutex> g(mu_);
  if (!connections_.empty()) connections_.back().open = false;
}

std::vector<Connection> Printer::Connections() const {
  std::lock_guard<std::mutex> g(mu_);
  return connections_;
}

bool Printer::PanelCancel() {
  std::lock_guard<std::mutex> g(mu_);
  if (!inJob_) return false;
  Job &j = jobs_.back();
  j.canceled = true;
  discard_ = true;
  if (uJob_) Reply("@PJL USTATUS JOB\r\nCANCELED\r\nNAME=\"" + j.name + "\"\r\n\f");
  return true;
}

void Printer::SetDeviceIdAnswer(bool on) { std::lock_guard<std::mutex> g(mu_); deviceIdOn_ = on; }

size_t Printer::Read(std::string *out, size_t max) {
  std::lock_guard<std::mutex> g(mu_);
  size_t n = std::min(max, replies_.size());
  if (readChunk_) n = std::min(n, readChunk_);
  out->assign(replies_, 0, n);
  replies_.erase(0, n);
  return n;
}

void Printer::EndOfStream() {
  std::lock_guard<std::mutex> g(mu_);
  if (!pjl_) {
    /* A partial UEL left at the end is data after all. */
    for (char c : tail_) {
      if (!inJob_) { jobs_.push_back(Job{}); inJob_ = true; }
      jobs_.back().data += c;
    }
  }
  tail_.clear();
  line_.clear();
  pjl_ = false;
  EndJob();
}

/* One byte of the stream. In data mode bytes go to the open job (one is
 * opened for raw data) until a UEL; in PJL mode they form lines, and text
 * that cannot be PJL falls through to data mode. */
void Printer::Feed(char c) {
  if (!pjl_) {
    tail_ += c;
    if (std::memcmp(tail_.data(), kUel, tail_.size()) == 0) {
      if (tail_.size() == kUelLen) { tail_.clear(); pjl_ = true; }
      return;
    }
    for (char d : tail_) {
      if (!inJob_) { jobs_.push_back(Job{}); inJob_ = true; }
      if (!discard_) jobs_.back().data += d;
    }
    tail_.clear();
    return;
  }
  if (c == '\n') {
    std::string l = line_;
    line_.clear();
    while (StartsWith(l, kUel)) l.erase(0, kUelLen);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    Line(l);
    return;
  }
  line_ += c;
  std::string rest = line_;
  while (StartsWith(rest, kUel)) rest.erase(0, kUelLen);
  auto prefixOf = [&](const char *full) {
    size_t m = std::min(rest.size(), std::strlen(full));
    return std::memcmp(rest.data(), full, m) == 0;
  };
  if (!rest.empty() && !prefixOf("@PJL") && !prefixOf(kUel) && rest != "\r") {
    /* Not PJL: the default language starts here. */
    line_.clear();
    pjl_ = false;
    for (char d : rest) Feed(d);
  }
}

void Printer::Line(const std::string &l) {
  if (!StartsWith(l, "@PJL")) return;
  for (const auto &[prefix, reply] : scripts_) {
    if (l.compare(0, 5 + prefix.size(), "@PJL " + prefix) == 0) {
      Reply(reply);
      return;
    }
  }
  if (StartsWith(l, "@PJL USTATUSOFF")) {
    uDevice_ = uJob_ = uPage_ = false;
    ++ustatusOff_;
  } else if (StartsWith(l, "@PJL INFO SERVICETAG")) {
    Reply("@PJL INFO SERVICETAG\r\n" + serviceTag_ + "\r\n\f");
  } else if (StartsWith(l, "@PJL DEFAULT ")) {
    const std::string rest = l.substr(13);
    const size_t eq = rest.find('=');
    if (eq != std::string::npos) {
      const std::string name = rest.substr(0, eq), value = rest.substr(eq + 1);
      bool found = false;
      for (Variable &v : variables_) {
        if (v.name == name) v.value = value, found = true;
      }
      if (!found) variables_.push_back({name, value, {"0", "999"}, true});
    }
  } else if (StartsWith(l, "@PJL DINQUIRE ")) {
    const std::string name = l.substr(14);
    std::string value = name == "LANG" ? "ENGLISH" : "?";
    for (const Variable &v : variables_) {
      if (v.name == name) value = v.value;
    }
    Reply("@PJL DINQUIRE " + name + "\r\n" + value + "\r\n\f");
  } else if (StartsWith(l, "@PJL USTATUS ")) {
    bool on = l.find("=ON") != std::string::npos;
    if (l.find("DEVICE") != std::string::npos) uDevice_ = on;
    if (l.find("JOB") != std::string::npos) uJob_ = on;
    if (l.find("PAGE") != std::string::npos) uPage_ = on;
  } else if (StartsWith(l, "@PJL INFO STATUS")) {
    const bool ready = status_.firmware == kFirmwareReady;
    Reply("@PJL INFO STATUS\r\nCODE=" + std::to_string(ready ? 10001 : 40000 + status_.firmware % 1000) +
          "\r\nDISPLAY=\"" + (ready ? "READY" : "ATTENTION") + "\"\r\nONLINE=TRUE\r\n\f");
  } else if (StartsWith(l, "@PJL INFO ID")) {
    /* The model line, as the USB identification of the installer reads it. */
    Reply("@PJL INFO ID\r\n" + mdl_ + "\r\n\f");
  } else if (StartsWith(l, "@PJL ECHO")) {
    Reply(l + "\r\n\f");
  } else if (StartsWith(l, "@PJL INFO PAGECOUNT")) {
    Reply("@PJL INFO PAGECOUNT\r\nPAGECOUNT=" + std::to_string(pageCount_) + "\r\n\f");
  } else if (StartsWith(l, "@PJL INFO CONFIG")) {
    Reply(ConfigText());
  } else if (StartsWith(l, "@PJL INFO VARIABLES")) {
    Reply(VariablesText());
  } else if (StartsWith(l, "@PJL INQUIRE ")) {
    Reply(InquireText(l.substr(13)));
  } else if (StartsWith(l, "@PJL JOB") && inJob_ && jobLine_) {
    /* A JOB line inside a job opened by one (the driver's own, inside
     * the monitor's) belongs to that job. */
  } else if (StartsWith(l, "@PJL JOB")) {
    EndJob();
    jobLine_ = true;
    Job j;
    j.name = Field(l, "NAME=");
    jobs_.push_back(j);
    inJob_ = true;
    if (uJob_) Reply("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"" + j.name + "\"\r\n\f");
  } else if (StartsWith(l, "@PJL EOJ")) {
    const bool open = inJob_;
    EndJob();
    /* The end of the job the EOJ command named, when USTATUS JOB is on. */
    if (uJob_ && open) {
      Reply("@PJL USTATUS EOJ\r\nEND\r\nNAME=\"" + Field(l, "NAME=") + "\"\r\nPAGE=" +
            std::to_string(jobs_.back().pages) + "\r\n\f");
    }
  } else if (StartsWith(l, "@PJL ENTER LANGUAGE=")) {
    if (!inJob_) { jobs_.push_back(Job{}); inJob_ = true; }
    jobs_.back().language = Field(l, "LANGUAGE=");
    pjl_ = false;
  }
}

void Printer::Reply(const std::string &text) {
  if (!noFormFeed_) {
    replies_ += text;
    return;
  }
  for (char c : text) {
    if (c != '\f') replies_ += c;
  }
}

/* Closes the open job: counts its pages and sends the page and end
 * messages that USTATUS asked for. */
void Printer::EndJob() {
  discard_ = false;
  jobLine_ = false;
  if (!inJob_) return;
  inJob_ = false;
  Job &j = jobs_.back();
  j.complete = true;
  j.pages = unsigned(std::count(j.data.begin(), j.data.end(), '\f'));
  if (j.pages == 0 && !j.data.empty()) j.pages = 1;
  for (unsigned i = 1; i <= j.pages; i++) {
    pageCount_++;
    if (uPage_) Reply("@PJL USTATUS PAGE\r\n" + std::to_string(i) + "\r\n\f");
  }
  if (uJob_ && !j.name.empty()) {
    Reply("@PJL USTATUS JOB\r\nEND\r\nNAME=\"" + j.name + "\"\r\nPAGES=" + std::to_string(j.pages) + "\r\n\f");
  }
}

void Printer::SetStatus(const Status &s) {
  std::lock_guard<std::mutex> g(mu_);
  bool changed = std::memcmp(PackStatus(s).data(), PackStatus(status_).data(), 60) != 0;
  status_ = s;
  if (changed && uDevice_) {
    Reply("@PJL USTATUS DEVICE\r\nCODE=" + std::to_string(40000 + s.firmware % 1000) + "\r\nONLINE=TRUE\r\n\f");
  }
}

Status Printer::GetStatus() const { std::lock_guard<std::mutex> g(mu_); return status_; }

void Printer::SetConfig(const Config &c) { std::lock_guard<std::mutex> g(mu_); config_ = c; }

void Printer::SetServiceTag(const std::string &tag) { std::lock_guard<std::mutex> g(mu_); serviceTag_ = tag; }
void Printer::ScriptReply(const std::string &prefix, const std::string &reply) {
  std::lock_guard<std::mutex> g(mu_);
  scripts_.emplace_back(prefix, reply);
}
void Printer::SetReadChunk(size_t n) { std::lock_guard<std::mutex> g(mu_); readChunk_ = n; }
unsigned Printer::UstatusOffCount() const { std::lock_guard<std::mutex> g(mu_); return ustatusOff_; }

void Printer::SetVariable(const std::string &name, const std::string &value) {
  std::lock_guard<std::mutex> g(mu_);
  for (Variable &v : variables_) {
    if (v.name == name) {
      v.value = value;
      return;
    }
  }
  variables_.push_back({name, value, {"0", "999"}, true});
}

std::vector<Variable> Printer::Variables() const { std::lock_guard<std::mutex> g(mu_); return variables_; }

std::string Printer::ConfigReply() const { std::lock_guard<std::mutex> g(mu_); return ConfigText(); }
std::string Printer::VariablesReply() const { std::lock_guard<std::mutex> g(mu_); return VariablesText(); }
std::string Printer::InquireReply(const std::string &name) const {
  std::lock_guard<std::mutex> g(mu_);
  return InquireText(name);
}

/* The INFO CONFIG reply: trays, the duplex unit, the output trays as an
 * enumeration of TAB-indented lines, paper sizes, languages, USTATUS
 * kinds and memory. */
std::string Printer::ConfigText() const {
  std::string r = "@PJL INFO CONFIG\r\nIN TRAYS [1 ENUMERATED]\r\n\tINTRAY1\r\n";
  r += "INTRAY1 TYPE=" + config_.intray1 + "\r\n";
  if (config_.duplex) r += "DUPLEX\r\n";
  r += std::string("OUT TRAYS [") + (config_.secondOutTray ? "2" : "1") + " ENUMERATED]\r\n\tOUTTRAY1\r\n";
  if (config_.secondOutTray) r += "\tOUTTRAY2\r\n";
  r += "PAPERS [3 ENUMERATED]\r\n\tA4\r\n\tLETTER\r\n\tLEGAL\r\n";
  r += "LANGUAGES [3 ENUMERATED]\r\n\tPJL\r\n\tKRDL\r\n\tPCLXL\r\n";
  r += "USTATUS [3 ENUMERATED]\r\n\tDEVICE\r\n\tJOB\r\n\tPAGE\r\n";
  r += "MEMORY=" + std::to_string(uint64_t(status_.memory32) * 32 * 1024 * 1024) + "\r\n\f";
  return r;
}

/* The INFO VARIABLES reply: NAME=value [n ENUMERATED|RANGE] and the
 * choices on TAB-indented lines. */
std::string Printer::VariablesText() const {
  std::string r = "@PJL INFO VARIABLES\r\n";
  for (const Variable &v : variables_) {
    r += v.name + "=" + v.value + " [" + std::to_string(v.choices.size()) + (v.range ? " RANGE]" : " ENUMERATED]") +
         "\r\n";
    for (const std::string &c : v.choices) r += "\t" + c + "\r\n";
  }
  return r + "\f";
}

/* The INQUIRE reply: the value on the line after the name ("?" for a
 * variable the printer does not have). */
std::string Printer::InquireText(const std::string &name) const {
  std::string value = "?";
  for (const Variable &v : variables_) {
    if (v.name == name) value = v.value;
  }
  return "@PJL INQUIRE " + name + "\r\n" + value + "\r\n\f";
}

void Printer::SetModel(const std::string &mfg, const std::string &mdl) {
  std::lock_guard<std::mutex> g(mu_);
  mfg_ = mfg;
  mdl_ = mdl;
}

std::string Printer::Manufacturer() const { std::lock_guard<std::mutex> g(mu_); return mfg_; }
std::string Printer::ModelName() const { std::lock_guard<std::mutex> g(mu_); return mdl_; }

void Printer::SetStalled(bool on) { std::lock_guard<std::mutex> g(mu_); stalled_ = on; }
void Printer::SetRoom(size_t bytes) { std::lock_guard<std::mutex> g(mu_); room_ = bytes; }
void Printer::SetNoFormFeed(bool on) { std::lock_guard<std::mutex> g(mu_); noFormFeed_ = on; }
std::vector<Job> Printer::Jobs() const { std::lock_guard<std::mutex> g(mu_); return jobs_; }
unsigned Printer::PageCount() const { std::lock_guard<std::mutex> g(mu_); return pageCount_; }

/* ---- Unix socket (the USB stand-in) ---- */

UsbServer::UsbServer(Printer &p, std::string path) : p_(p), path_(std::move(path)) {}
UsbServer::~UsbServer() { Stop(); }

bool UsbServer::Start() {
  if (fd_ >= 0) return true;
  stop_ = false;
  sockaddr_un a{};
  if (path_.size() >= sizeof a.sun_path) return false;
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path_.c_str(), path_.size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  ::unlink(path_.c_str());
  if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  th_ = std::thread([this] { Serve(); });
  return true;
}

void UsbServer::Stop() {
  if (fd_ < 0) return;
  stop_ = true;
  if (th_.joinable()) th_.join();
  ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
}

void UsbServer::Serve() { AcceptLoop(fd_, stop_, p_, [this](int c) { Session(c); }); }

void UsbServer::Session(int fd) {
  constexpr uint32_t kMaxPiece = 16u << 20; /* bound on one request's payload */
  while (!stop_) {
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, 50) <= 0) continue;
    uint8_t op = 0;
    uint32_t len = 0;
    if (!RecvAll(fd, &op, 1) || !RecvAll(fd, &len, 4) || len > kMaxPiece) return;
    std::string payload(len, '\0');
    if (len && !RecvAll(fd, payload.data(), len)) return;
    bool ok = true;
    if (op == 'W') {
      uint32_t taken = uint32_t(p_.Write(payload.data(), payload.size()));
      ok = SendAll(fd, &taken, 4);
    } else if (op == 'R' && len == 4) {
      uint32_t max = 0;
      std::memcpy(&max, payload.data(), 4);
      std::string out;
      p_.Read(&out, std::min(max, kMaxPiece));
      ok = SendCounted(fd, out);
    } else if (op == 'I') {
      ok = SendCounted(fd, p_.DeviceId());
    } else if (op == 'E') {
      p_.EndOfStream();
      uint32_t zero = 0;
      ok = SendAll(fd, &zero, 4);
    } else {
      return; /* a request we do not know: drop the client */
    }
    if (!ok) return;
  }
}

/* ---- loopback TCP (the network port) ---- */

namespace {

/* A listening socket on 127.0.0.1 or ::1; port 0 picks a free one and
 * *port then holds it. -1 on failure. */
int ListenLoopback(bool v6, uint16_t *port) {
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage ss{};
  socklen_t sl;
  if (v6) {
    auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(*port);
    sl = sizeof *a;
  } else {
    auto *a = reinterpret_cast<sockaddr_in *>(&ss);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(*port);
    sl = sizeof *a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr *>(&ss), sl) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &sl) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port
                   : reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
  return fd;
}

/* Makes the coming close of `fd` a reset (RST) instead of an orderly end. */
void ArmReset(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

/* Reads one LF-ended line of at most `max` bytes (LF dropped). */
bool RecvLine(int fd, std::string *line, size_t max) {
  line->clear();
  char c = 0;
  while (line->size() <= max) {
    if (!RecvAll(fd, &c, 1)) return false;
    if (c == '\n') return true;
    *line += c;
  }
  return false;
}

}  // namespace

LoopbackServer::LoopbackServer(Printer &p, bool v6, uint16_t port) : p_(p), v6_(v6), port_(port) {}
LoopbackServer::~LoopbackServer() = default;

bool LoopbackServer::Start() {
  fd_ = ListenLoopback(v6_, &port_);
  if (fd_ < 0) return false;
  th_ = std::thread([this] { AcceptLoop(fd_, stop_, p_, [this](int c) { Session(c); }); });
  return true;
}

/* Derived servers call Stop in their own destructor, while Session is
 * still theirs. */
void LoopbackServer::Stop() {
  if (fd_ < 0) return;
  stop_ = true;
  if (th_.joinable()) th_.join();
  ::close(fd_);
  fd_ = -1;
}

/* Job data in, replies out, until the client closes. */
void TcpServer::Session(int fd) {
  char buf[65536];
  size_t total = 0;
  while (!stop_) {
    std::string out;
    if (p_.Read(&out, sizeof buf) > 0 && !SendAll(fd, out.data(), out.size())) return;
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, 20) <= 0) continue;
    ssize_t k = ::recv(fd, buf, sizeof buf, 0);
    if (k <= 0) return;
    if (size_t limit = resetAfter_.load(); limit && total + size_t(k) >= limit) {
      resetAfter_ = 0;
      ArmReset(fd);
      return;
    }
    total += size_t(k);
    size_t done = 0;
    while (done < size_t(k) && !stop_) {
      size_t t = p_.Write(buf + done, size_t(k) - done);
      if (t == 0) { ::poll(nullptr, 0, 20); continue; }
      done += t;
    }
  }
}

/* ---- loopback line printer daemon ---- */

void LprServer::SetQueue(const std::string &q) {
  std::lock_guard<std::mutex> g(mu_);
  queue_ = q;
}

std::vector<LprJob> LprServer::Received() const {
  std::lock_guard<std::mutex> g(mu_);
  return received_;
}

/* One connection: "receive job", then its subcommands until the client
 * ends the connection. */
void LprServer::Session(int fd) {
  constexpr size_t kMaxLine = 1024;       /* bound on a command line */
  constexpr size_t kMaxFile = 256u << 20; /* bound on one file */
  const char ok = 0, refused = 1;
  std::string line;
  if (!RecvLine(fd, &line, kMaxLine) || line.empty() || line[0] != '\x02') return;
  LprJob job;
  job.queue = line.substr(1);
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!queue_.empty() && queue_ != job.queue) {
      SendAll(fd, &refused, 1);
      return;
    }
  }
  if (!SendAll(fd, &ok, 1)) return;
  bool haveControl = false, haveData = false;
  while (!stop_ && RecvLine(fd, &line, kMaxLine) && !line.empty()) {
    if (line[0] == '\x01') { /* abort the job */
      SendAll(fd, &ok, 1);
      return;
    }
    if (line[0] != '\x02' && line[0] != '\x03') return;
    char *end = nullptr;
    unsigned long long count = std::strtoull(line.c_str() + 1, &end, 10);
    if (end == line.c_str() + 1 || *end != ' ' || count > kMaxFile) {
      SendAll(fd, &refused, 1);
      return;
    }
    if (!SendAll(fd, &ok, 1)) return;
    std::string body;
    char buf[65536];
    while (body.size() < count) {
      size_t want = std::min<size_t>(sizeof buf, size_t(count) - body.size());
      if (line[0] == '\x03') {
        if (size_t limit = resetAfter_.load(); limit) {
          if (body.size() >= limit) {
            resetAfter_ = 0;
            ArmReset(fd);
            return;
          }
          want = std::min(want, limit - body.size());
        }
      }
      ssize_t k = ::recv(fd, buf, want, 0);
      if (k <= 0) return;
      body.append(buf, size_t(k));
    }
    char zero = 1;
    if (!RecvAll(fd, &zero, 1) || zero != 0 || !SendAll(fd, &ok, 1)) return;
    if (line[0] == '\x02') {
      job.control = body;
      haveControl = true;
    } else {
      job.dataName = line.substr(line.find(' ') + 1);
      job.data = body;
      haveData = true;
    }
  }
  if (!haveControl || !haveData) return;
  size_t done = 0;
  while (done < job.data.size() && !stop_) {
    size_t t = p_.Write(job.data.data() + done, job.data.size() - done);
    if (t == 0) { ::poll(nullptr, 0, 20); continue; }
    done += t;
  }
  std::lock_guard<std::mutex> g(mu_);
  received_.push_back(std::move(job));
}

}  // namespace simp
