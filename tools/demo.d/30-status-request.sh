# demo step: the middle of the status-change road through the request
# manager (sourced by tools/demo with $bin, $root and PL_MACHINE_ROOT set):
# the status database service in this root, a watcher process (kind 6)
# writing PrinterStatus and SpoolerStatus of the demo printer, and a
# provider process (kind 2) reading CurrentStatus with GetPrinterStatusW.
if [ -x "$bin/PSTATDB" ] && [ -x "$bin/srmcall" ] && [ -f "$bin/PSTATREQ.so" ]; then
  echo
  echo "== the request manager: a watcher writes the demo printer's status, a provider reads CurrentStatus"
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
  # The watcher keeps its handle (and with it the printer's database)
  # while the provider reads.
  "$bin/machine" run srmcall "Demo Printer" 6 write PrinterStatus 010000000000000000000000 \
    write SpoolerStatus 0c000000 hold 5000 >"$root/watcher.out" &
  watcher=$!
  for _ in $(seq 200); do
    grep -q "write SpoolerStatus" "$root/watcher.out" && break
    sleep 0.05
  done
  cat "$root/watcher.out"
  "$bin/machine" run srmcall "Demo Printer" 2 current
  wait "$watcher"
  "$bin/machine" svc stop QVSVJPSDB
  "$bin/machine" run PSTATDB -u
  "$bin/machine" svc shutdown
fi
