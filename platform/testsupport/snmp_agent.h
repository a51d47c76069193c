/*
 * snmp_agent.h - the distribution's SNMP agent (snmpd) as a test's network
 * peer, its tools (snmpget, snmpwalk, snmptrap), and a scripted UDP peer
 * for what no agent sends.
 *
 * SnmpAgent writes an agent configuration (snmpd-printer.conf beside this
 * header, its fields filled in) into a folder of the test's machine root
 * (configuration, pid file, persistent files, log) and starts
 * snmpd in the foreground on loopback addresses only (127.0.0.x and ::1)
 * and a UDP port free for the test; it waits until snmpget answers and
 * stops the agent at the end.  The agent serves a printer-like view, read
 * only, to the community "public":
 *   system group (1.3.6.1.2.1.1.1-7) with the given sysObjectID and
 *   sysDescr; ifPhysAddress.1 (1.3.6.1.2.1.2.2.1.6.1, a fixed six-byte
 *   address, unless `mac` is empty); hrDeviceDescr.1
 *   (1.3.6.1.2.1.25.3.2.1.3.1); the printer MIB's general group
 *   (1.3.6.1.2.1.43.5.1.1: config changes, localization, reset, printer
 *   name, serial number).
 * One agent may listen on many addresses: each is then a broadcast peer.
 * The system's own agent is never used.
 */
#ifndef PL_TESTSUPPORT_SNMP_AGENT_H
#define PL_TESTSUPPORT_SNMP_AGENT_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pl::test {

/* What the agent serves. */
struct SnmpAgentOptions {
  std::vector<std::string> addresses{"127.0.0.1"};  /* IPv4 texts, or "::1"          */
  std::string sysObjectID = "1.3.6.1.4.1.50999.2.4200"; /* dotted, no leading dot   */
  std::string sysDescr = "Simulated printer";        /* sysDescr.0                   */
  std::string hrDeviceDescr = "QV-4200 Office/Duo";  /* hrDeviceDescr.1              */
  std::string mac = "0080910A0B0C";                  /* 12 hex digits; "": no ifPhysAddress.1 */
  std::string printerName = "QV-4200";               /* prtGeneralPrinterName.1      */
  std::string serial = "QV0000001";                  /* prtGeneralSerialNumber.1     */
  uint16_t port = 0;                                 /* UDP port; 0: a free one      */
};

class SnmpAgent {
 public:
  SnmpAgent() = default;
  SnmpAgent(const SnmpAgent &) = delete;
  SnmpAgent &operator=(const SnmpAgent &) = delete;
  ~SnmpAgent();
  /* snmpd and the snmp tools are installed (scripts/deps.sh). */
  static bool Installed();
  /* Starts the agent (a few tries on fresh ports); false with Error(). */
  bool Start(const SnmpAgentOptions &options);
  void Stop();
  uint16_t Port() const { return port_; }
  const std::string &Error() const { return error_; }
  /* The numeric OIDs (no leading dot) of the view, in walk order. */
  std::vector<std::string> ViewOids() const;

 private:
  bool TryStart(const SnmpAgentOptions &options, uint16_t port);
  int pid_ = 0;          /* the running snmpd, 0 when none */
  uint16_t port_ = 0;    /* its UDP port                   */
  std::string dir_;      /* its folder in the machine root */
  std::string error_;    /* why Start failed               */
  bool mac_ = true;      /* the view holds ifPhysAddress.1 */
};

/* Runs snmpget, snmpwalk or snmptrap (argv[0]) without reading any MIB
 * file or user configuration; answers its exit code (-1 when it could not
 * run or ran longer than 20 s) and its standard output in *out. */
int RunSnmpTool(const std::vector<std::string> &argv, std::string *out);

/* A UDP port free now on 127.0.0.1 (and ::1 when the host has it). */
uint16_t FreeUdpPort();
/* The host has the IPv6 loopback address. */
bool HostHasIpv6Loopback();

/* A datagram the scripted peer sends in answer. */
struct UdpReply {
  std::string bytes;       /* what to send                                  */
  std::string fromAddress; /* "" : the peer's own address; else a loopback one */
  uint16_t fromPort = 0;   /* 0 : the peer's own port                       */
};

/* A scripted UDP peer on a loopback address: each datagram it receives
 * is kept and handed to the script, which answers what to send back. */
class UdpPeer {
 public:
  using Script = std::function<std::vector<UdpReply>(const std::string &datagram)>;
  UdpPeer();
  UdpPeer(const UdpPeer &) = delete;
  UdpPeer &operator=(const UdpPeer &) = delete;
  ~UdpPeer();
  /* Listens on address:port (0: a free port); false when it cannot. */
  bool Start(const std::string &address, uint16_t port, Script script = {});
  void Stop();
  uint16_t Port() const;
  /* The datagrams received so far. */
  std::vector<std::string> Received() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace pl::test

#endif /* PL_TESTSUPPORT_SNMP_AGENT_H */
