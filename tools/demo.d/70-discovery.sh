# demo step: the first step of the installation road (sourced by
# tools/demo with $bin, $root and PL_MACHINE_ROOT set): an SNMP agent on
# 127.0.0.1 answering as the sample printer, the discovery wizard's network
# refresh on the sample media's set-up ini under a Windows 7 x64 profile
# (run by the 32-bit build when there is one, as the installer set is), and
# what the route stand-in recorded.
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [ -x "$bin/discover" ] && [ -x /usr/sbin/snmpd ] && [ -x /usr/bin/snmpwalk ] && [ -f "$bin/media/setup.ini" ]; then
  echo
  echo "== installation: the discovery wizard finds the sample printer by SNMP"
  snmp="$root/snmpd"
  mkdir -p "$snmp/persist"
  export MIBS= MIBDIRS=/nonexistent SNMPCONFPATH="$snmp" SNMP_PERSISTENT_DIR="$snmp/persist"
  sed -e 's/@OID@/1.3.6.1.4.1.50999.2.4200/' -e 's/@DESCR@/QV-4200 Office Duo (simulated)/' \
      -e 's/@MACHEX@/0080910A0B0C/' -e 's/@HRDESCR@/QV-4200 Office\/Duo/' -e 's/@NAME@/QV-4200/' \
      -e 's/@SERIAL@/QV0000001/' -e 's/^@MAC@//' "$repo/platform/testsupport/snmpd-printer.conf" >"$snmp/snmpd.conf"
  port=$(( 20000 + RANDOM % 20000 ))
  /usr/sbin/snmpd -f -C -c "$snmp/snmpd.conf" -Lf "$snmp/snmpd.log" -p "$snmp/snmpd.pid" "udp:127.0.0.1:$port" &
  agent=$!
  for _ in $(seq 100); do
    snmpget -v1 -c public -r 0 -t 0.2 "127.0.0.1:$port" 1.3.6.1.2.1.1.2.0 >/dev/null 2>&1 && break
    sleep 0.1
  done
  echo "-- the agent's printer view (snmpwalk -v1 -c public 127.0.0.1:$port 1.3.6.1.2.1)"
  snmpwalk -v1 -c public -On "127.0.0.1:$port" 1.3.6.1.2.1
  # The machine: Windows 7 x64; the broadcast reaches the agent's address
  # and port 161 goes to the agent's port.
  "$bin/machine" profile set Version Major 6
  "$bin/machine" profile set Version Minor 1
  "$bin/machine" profile set Version ProductType 1
  "$bin/machine" profile set Version System64 1
  "$bin/machine" profile set Network BroadcastPeers 127.0.0.1
  "$bin/machine" profile set Network PortMap "161=$port"
  mkdir -p "$root/drives/c/media"
  cp "$bin/media/setup.ini" "$root/drives/c/media/setup.ini"
  echo "-- discover 'C:\\media\\setup.ini'"
  wow="$root/drives/c/Windows/SysWOW64/discover"
  if [ -x "$wow" ]; then "$bin/machine" run "$wow" 'C:\media\setup.ini'; else "$bin/machine" run discover 'C:\media\setup.ini'; fi
  echo "-- what route.exe recorded (it changes nothing)"
  cat "$root/route.log"
  kill "$agent" 2>/dev/null
  wait "$agent" 2>/dev/null
  unset MIBS MIBDIRS SNMPCONFPATH SNMP_PERSISTENT_DIR
fi
