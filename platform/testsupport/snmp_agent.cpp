/*
 * snmp_agent.cpp - snmpd, the snmp tools and a scripted UDP peer as test
 * fixtures (snmp_agent.h).
 */
#include "snmp_agent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "pl/root.h"

namespace fs = std::filesystem;

namespace {

/* The tools' environment: no MIB files, no user configuration. */
std::vector<std::string> ToolEnvironment(const std::string &confDir) {
  return {"MIBS=", "MIBDIRS=/nonexistent", "SNMPCONFPATH=" + confDir, "SNMP_PERSISTENT_DIR=" + confDir + "/persist",
          "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=" + confDir};
}

/* Starts argv with env; stdout (and stderr) to outFd; answers the pid. */
int Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, int outFd, int errFd) {
  std::vector<char *> a, e;
  for (const auto &s : argv) a.push_back(const_cast<char *>(s.c_str()));
  a.push_back(nullptr);
  for (const auto &s : env) e.push_back(const_cast<char *>(s.c_str()));
  e.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    if (outFd >= 0) dup2(outFd, 1);
    if (errFd >= 0) dup2(errFd, 2);
    execvpe(a[0], a.data(), e.data());
    _exit(127);
  }
  return pid;
}

/* Waits for pid up to ms; answers its exit code, or -1 when it is still
 * running (then killed) or died of a signal. */
int WaitFor(int pid, int ms) {
  for (int waited = 0;; waited += 10) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (r < 0) return -1;
    if (waited >= ms) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string Target(const std::string &address, uint16_t port) {
  return address.find(':') != std::string::npos ? "udp6:[" + address + "]:" + std::to_string(port)
                                                : "udp:" + address + ":" + std::to_string(port);
}

/* A UDP socket bound to address:port; -1 on failure. */
int BindUdp(const std::string &address, uint16_t port, sockaddr_storage *bound) {
  sockaddr_storage ss{};
  socklen_t len;
  bool v6 = address.find(':') != std::string::npos;
  if (v6) {
    auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    if (inet_pton(AF_INET6, address.c_str(), &a->sin6_addr) != 1) return -1;
    len = sizeof *a;
  } else {
    auto *a = reinterpret_cast<sockaddr_in *>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &a->sin_addr) != 1) return -1;
    len = sizeof *a;
  }
  int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (v6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr *>(&ss), len) != 0) {
    close(fd);
    return -1;
  }
  if (bound) {
    len = sizeof *bound;
    getsockname(fd, reinterpret_cast<sockaddr *>(bound), &len);
  }
  return fd;
}

/* The agent's configuration: the template with its fields filled in. */
bool WriteConfig(const pl::test::SnmpAgentOptions &o, const std::string &path) {
  std::ifstream in(PL_SNMPD_TEMPLATE);
  std::ofstream out(path);
  if (!in || !out) return false;
  const std::pair<const char *, std::string> fields[] = {
      {"@OID@", o.sysObjectID},    {"@DESCR@", o.sysDescr}, {"@MACHEX@", o.mac},
      {"@HRDESCR@", o.hrDeviceDescr}, {"@NAME@", o.printerName}, {"@SERIAL@", o.serial}};
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("@MAC@", 0) == 0) {
      if (o.mac.empty()) continue;
      line.erase(0, 5);
    }
    for (const auto &f : fields) {
      for (size_t at; (at = line.find(f.first)) != std::string::npos;) line.replace(at, std::strlen(f.first), f.second);
    }
    out << line << "\n";
  }
  return bool(out.flush());
}

uint16_t PortOf(const sockaddr_storage &ss) {
  return ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6 *>(&ss)->sin6_port
                                        : reinterpret_cast<const sockaddr_in *>(&ss)->sin_port);
}

}  // namespace

namespace pl::test {

bool SnmpAgent::Installed() {
  for (const char *p : {"/usr/sbin/snmpd", "/usr/bin/snmpget", "/usr/bin/snmpwalk", "/usr/bin/snmptrap"}) {
    if (access(p, X_OK) != 0) return false;
  }
  return true;
}

SnmpAgent::~SnmpAgent() { Stop(); }

bool SnmpAgent::Start(const SnmpAgentOptions &options) {
  if (!Installed()) {
    error_ = "snmpd or the snmp tools are not installed (scripts/deps.sh)";
    return false;
  }
  if (options.port) return TryStart(options, options.port);
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (TryStart(options, FreeUdpPort())) return true;
  }
  return false;
}

bool SnmpAgent::TryStart(const SnmpAgentOptions &o, uint16_t port) {
  Stop();
  mac_ = !o.mac.empty();
  dir_ = pl::RootPath("snmpd-" + std::to_string(port));
  std::error_code ec;
  fs::create_directories(dir_ + "/persist", ec);
  if (!WriteConfig(o, dir_ + "/snmpd.conf")) {
    error_ = std::string("cannot write the agent's configuration from ") + PL_SNMPD_TEMPLATE;
    return false;
  }
  std::string listen;
  for (const std::string &a : o.addresses) listen += (listen.empty() ? "" : ",") + Target(a, port);
  int log = open((dir_ + "/snmpd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  pid_ = Spawn({"/usr/sbin/snmpd", "-f", "-C", "-c", dir_ + "/snmpd.conf", "-Lf", dir_ + "/snmpd.log", "-p",
                dir_ + "/snmpd.pid", listen},
               ToolEnvironment(dir_), log, log);
  if (log >= 0) close(log);
  if (pid_ <= 0) {
    pid_ = 0;
    error_ = "cannot start snmpd";
    return false;
  }
  port_ = port;
  /* Ready once snmpget has an answer from the first and the last address. */
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (const std::string &addr : {o.addresses.front(), o.addresses.back()}) {
    for (;;) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = 0;
        error_ = "snmpd ended at start (see " + dir_ + "/snmpd.log)";
        return false;
      }
      std::string out;
      std::string target = addr.find(':') != std::string::npos ? "udp6:[" + addr + "]:" + std::to_string(port)
                                                               : addr + ":" + std::to_string(port);
      if (RunSnmpTool({"snmpget", "-v1", "-c", "public", "-r", "0", "-t", "0.3", "-On", target,
                       "1.3.6.1.2.1.1.2.0"}, &out) == 0) {
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        error_ = "snmpd does not answer on " + target;
        Stop();
        return false;
      }
    }
  }
  return true;
}

void SnmpAgent::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (WaitFor(pid_, 5000) == -1) {
      kill(pid_, SIGKILL);
    }
  }
  pid_ = 0;
}

std::vector<std::string> SnmpAgent::ViewOids() const {
  std::vector<std::string> v = {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2.0", "1.3.6.1.2.1.1.3.0",
                                "1.3.6.1.2.1.1.4.0", "1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.6.0",
                                "1.3.6.1.2.1.1.7.0"};
  if (mac_) v.push_back("1.3.6.1.2.1.2.2.1.6.1");
  for (const char *s : {"1.3.6.1.2.1.25.3.2.1.3.1", "1.3.6.1.2.1.43.5.1.1.1.1", "1.3.6.1.2.1.43.5.1.1.2.1",
                        "1.3.6.1.2.1.43.5.1.1.3.1", "1.3.6.1.2.1.43.5.1.1.16.1", "1.3.6.1.2.1.43.5.1.1.17.1"}) {
    v.push_back(s);
  }
  return v;
}

int RunSnmpTool(const std::vector<std::string> &argv, std::string *out) {
  out->clear();
  int p[2];
  if (argv.empty() || pipe2(p, O_CLOEXEC) != 0) return -1;
  const std::string conf = pl::RootPath("snmp-tools");
  std::error_code ec;
  fs::create_directories(conf + "/persist", ec);
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  int pid = Spawn(argv, ToolEnvironment(conf), p[1], devnull);
  close(p[1]);
  if (devnull >= 0) close(devnull);
  if (pid <= 0) {
    close(p[0]);
    return -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buf[4096];
  for (;;) {
    pollfd pf{p[0], POLLIN, 0};
    int r = poll(&pf, 1, 100);
    if (r > 0) {
      ssize_t n = read(p[0], buf, sizeof buf);
      if (n <= 0) break;
      out->append(buf, size_t(n));
    }
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  close(p[0]);
  return WaitFor(pid, 1000);
}

uint16_t FreeUdpPort() {
  for (int i = 0; i < 20; ++i) {
    sockaddr_storage ss{};
    int fd = BindUdp("127.0.0.1", 0, &ss);
    if (fd < 0) continue;
    uint16_t port = PortOf(ss);
    close(fd);
    if (HostHasIpv6Loopback()) {
      int f6 = BindUdp("::1", port, nullptr);
      if (f6 < 0) continue;
      close(f6);
    }
    return port;
  }
  return 0;
}

bool HostHasIpv6Loopback() {
  int fd = BindUdp("::1", 0, nullptr);
  if (fd < 0) return false;
  close(fd);
  return true;
}

/* ---- the scripted UDP peer ---- */

struct UdpPeer::State {
  int fd = -1;                       /* the listening socket        */
  uint16_t port = 0;                 /* its port                    */
  std::string address;               /* its address                 */
  Script script;                     /* what to answer              */
  std::atomic<bool> stop{false};     /* ends the thread             */
  std::thread thread;                /* receives and answers        */
  mutable std::mutex mu;             /* guards received             */
  std::vector<std::string> received; /* what arrived                */
};

UdpPeer::UdpPeer() : s_(std::make_unique<State>()) {}
UdpPeer::~UdpPeer() { Stop(); }

bool UdpPeer::Start(const std::string &address, uint16_t port, Script script) {
  Stop();
  sockaddr_storage bound{};
  s_->fd = BindUdp(address, port, &bound);
  if (s_->fd < 0) return false;
  s_->port = PortOf(bound);
  s_->address = address;
  s_->script = std::move(script);
  s_->stop = false;
  s_->thread = std::thread([st = s_.get()] {
    char buf[65536];
    while (!st->stop) {
      pollfd pf{st->fd, POLLIN, 0};
      if (poll(&pf, 1, 20) <= 0) continue;
      sockaddr_storage from{};
      socklen_t fl = sizeof from;
      ssize_t n = recvfrom(st->fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fl);
      if (n < 0) continue;
      std::string d(buf, size_t(n));
      {
        std::lock_guard<std::mutex> g(st->mu);
        st->received.push_back(d);
      }
      if (!st->script) continue;
      for (const UdpReply &r : st->script(d)) {
        if (r.fromAddress.empty() && r.fromPort == 0) {
          sendto(st->fd, r.bytes.data(), r.bytes.size(), 0, reinterpret_cast<sockaddr *>(&from), fl);
          continue;
        }
        int other = BindUdp(r.fromAddress.empty() ? st->address : r.fromAddress, r.fromPort ? r.fromPort : st->port,
                            nullptr);
        if (other >= 0) {
          sendto(other, r.bytes.data(), r.bytes.size(), 0, reinterpret_cast<sockaddr *>(&from), fl);
          close(other);
        }
      }
    }
  });
  return true;
}

void UdpPeer::Stop() {
  if (!s_ || s_->fd < 0) return;
  s_->stop = true;
  if (s_->thread.joinable()) s_->thread.join();
  close(s_->fd);
  s_->fd = -1;
}

uint16_t UdpPeer::Port() const { return s_->port; }

std::vector<std::string> UdpPeer::Received() const {
  std::lock_guard<std::mutex> g(s_->mu);
  return s_->received;
}

}  // namespace pl::test
