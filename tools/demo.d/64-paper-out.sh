# demo step: the status road from the printer (sourced by tools/demo with
# $bin, $root and PL_MACHINE_ROOT set), after the settings step: the
# printer Lumava on the simulated USB printer, the status database service
# installed again.  A status window (srmcall, kind 3) registers for
# CurrentStatus by window message and says so on its output; "Wake Up",
# sent as the watcher sends it, starts pdrvlm's status worker; the printer
# runs out of paper, the worker's next poll pushes it into the server, the
# window is told and reads the new CurrentStatus, and the spooler shows
# the printer out of paper.  Uses suite_boot and print_and_wait of the
# status-change step.
if [ -x "$bin/spoolsv" ] && [ -x "$bin/simprinter" ] && [ -f "$bin/pdrvlm.so" ] && [ -x "$bin/PSTATDB" ] &&
   [ -x "$bin/srmcall" ] && [ -f "$bin/PSTATREQ.so" ] && declare -F suite_boot >/dev/null &&
   "$bin/machine" reg get 'HKLM\System\CurrentControlSet\Control\Print\Printers\Lumava' 'Printer Driver' >/dev/null 2>&1; then
  echo
  echo "== the status road from the printer: paper out, polled by pdrvlm's worker, in a status window and the spooler"
  cap="$root/lmcapture4"
  mkdir -p "$cap"
  "$bin/simprinter" --usb "$root/run/lm002.sock" --capture "$cap" --control "$root/run/lm4.ctl" &
  lmprinter4=$!
  for _ in $(seq 100); do [ -S "$root/run/lm4.ctl" ] && break; sleep 0.05; done
  "$bin/simprinter" ctl "$root/run/lm4.ctl" model Lumava VL620 k >/dev/null
  suite_boot Probe4
  print_and_wait # the monitor's node binds the printer
  echo "-- the status window registers for CurrentStatus (its line \"signal ...: set\" is the handshake):"
  "$bin/machine" run srmcall Lumava 3 window notifymsg CurrentStatus signal 'Global\DEMO:WINDOW' \
    awaitstatus 2 0x4000000 60000 >"$root/paper.out" &
  window=$!
  for _ in $(seq 300); do
    grep -q "signal Global.DEMO:WINDOW: set" "$root/paper.out" 2>/dev/null && break
    sleep 0.05
  done
  sed 's/^/   /' "$root/paper.out"
  echo "-- \"Wake Up\" as the watcher sends it (the monitor's answer 0: polling on):"
  "$bin/machine" run srmcall Lumava 2 verb "Wake Up" | grep '^verb' | sed 's/^/   /'
  echo "-- the printer runs out of paper (firmware status 4098, tray 1 empty); the window is told:"
  "$bin/simprinter" ctl "$root/run/lm4.ctl" status 4098 >/dev/null
  wait "$window" || true
  sed -n '/^message\|^CurrentStatus\|^awaitstatus/p' "$root/paper.out" | sed 's/^/   /'
  echo "   (PrinterStatus word 2 bit 0x04000000: no paper)"
  status=0
  for _ in $(seq 300); do
    status=$("$bin/machine" spool printers | grep '^Lumava' | sed 's/.*status=\(0x[0-9a-f]*\).*/\1/')
    [ $((status & 0x10)) -ne 0 ] && break
    sleep 0.1
  done
  if [ $((status & 0x10)) -ne 0 ]; then
    echo "   the spooler: status=$status (PRINTER_STATUS_PAPER_OUT: out of paper)"
  else
    echo "   the spooler: status=$status (not out of paper)"
  fi
  "$bin/machine" run srmcall Lumava 2 verb "Stop Polling" | grep '^verb' | sed 's/^/   /'
  "$bin/machine" svc stop QVSVJPSDB
  "$bin/machine" run PSTATDB -u
  "$bin/machine" svc shutdown
  "$bin/simprinter" ctl "$root/run/lm4.ctl" quit >/dev/null || true
  wait "$lmprinter4" 2>/dev/null || true
fi
