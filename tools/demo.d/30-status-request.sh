# demo step: the status-change road through the request manager (sourced
# by tools/demo with $bin, $root and PL_MACHINE_ROOT set): the status
# database service in this root; a status-window stand-in (kind 3)
# registered for CurrentStatus by window message; the watcher stand-in
# (kind 6, the printer's owner) writing SpoolerStatus and PrinterStatus of
# the demo printer, so the window gets its message and reads CurrentStatus;
# a provider process (kind 2) reading CurrentStatus with GetPrinterStatusW;
# then a kind-0 client's registration, which its process hands to the
# owner, served by a message posted from the owner's process.
if [ -x "$bin/PSTATDB" ] && [ -x "$bin/srmcall" ] && [ -f "$bin/PSTATREQ.so" ]; then
  echo
  echo "== the request manager: a watcher writes the demo printer's status, a status window is told, a provider reads CurrentStatus"
  # The installation: the suite's key naming the folder where the server
  # is installed (the request manager looks for PSTATDB.EXE there, which
  # the layer finds as the program PSTATDB), the demo printer's driver.
  "$bin/machine" reg set 'HKLM\SOFTWARE\Orvanex\Statvane-JP' DIRPATH '"C:\\Windows\\System32\\"'
  "$bin/machine" reg set 'HKLM\System\CurrentControlSet\Control\Print\Printers\Demo Printer' 'Printer Driver' '"QV Demo Driver"'
  "$bin/machine" svc boot
  "$bin/machine" run PSTATDB -i
  "$bin/machine" svc start QVSVJPSDB
  for _ in $(seq 100); do
    "$bin/machine" run sdbcall create Probe | grep -q "create: 0" && break
    sleep 0.1
  done
  # wait_for FILE TEXT: until FILE holds TEXT (bounded).
  wait_for() {
    for _ in $(seq 300); do
      grep -q "$2" "$1" 2>/dev/null && return 0
      sleep 0.05
    done
    echo "-- $1 never showed \"$2\"" >&2
    return 1
  }
  # The watcher owns the printer (its dispatcher serves kind-0 clients)
  # and keeps its handle while the others come and go; it writes the
  # printer's status once the status window is listening.
  "$bin/machine" run srmcall "Demo Printer" 6 watch write SpoolerStatus 0c000000 hold 2000 \
    write PrinterStatus 010000000000000000000000 hold 8000 >"$root/watcher.out" &
  watcher=$!
  wait_for "$root/watcher.out" "write SpoolerStatus: "
  # The status window: its own window, CurrentStatus registered, waiting.
  "$bin/machine" run srmcall "Demo Printer" 3 window notifymsg CurrentStatus await 1 15000 >"$root/window.out" &
  window=$!
  wait_for "$root/watcher.out" "write PrinterStatus"
  cat "$root/watcher.out"
  wait "$window"
  echo "-- the status window:"
  cat "$root/window.out"
  "$bin/machine" run srmcall "Demo Printer" 2 current
  echo "-- a kind-0 client's registration, served from the owner's process:"
  "$bin/machine" run srmcall "Demo Printer" 0 window notifymsg PrinterStatus await 1 15000 >"$root/client.out" &
  client=$!
  wait_for "$root/client.out" "notifymsg PrinterStatus: "
  # Written until the owner's registration for the client has seen it.
  for n in 2 3 4 5 6 7 8 9; do
    grep -q "await:" "$root/client.out" && break
    "$bin/machine" run srmcall "Demo Printer" 2 write PrinterStatus "0${n}0000000000000000000000" >/dev/null
    sleep 0.3
  done
  wait "$client"
  cat "$root/client.out"
  wait "$watcher"
  "$bin/machine" svc stop QVSVJPSDB
  "$bin/machine" run PSTATDB -u
  "$bin/machine" svc shutdown
fi
