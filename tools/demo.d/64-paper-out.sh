# demo step: the status road from the printer (sourced by tools/demo with
# $bin, $root and PL_MACHINE_ROOT set), after the settings step: the
# printer Lumava on the simulated USB printer, the status database service
# installed again.  A status window (srmcall, kind 3) registers for
# CurrentStatus by window message and says so on its output; "Wake Up",
# sent as the watcher sends it, starts pdrvlm's status worker; the printer
# runs out of paper, the worker's next poll pushes it into the server, the
# window is told and reads the new CurrentStatus, and the spooler shows
# the printer out of paper.  Uses lm_printer, suite_boot and
# print_and_wait of the status-change step and wait_for of the
# request-manager step.
if [ -x "$bin/spoolsv" ] && [ -x "$bin/simprinter" ] && [ -f "$bin/pdrvlm.so" ] && [ -x "$bin/PSTATDB" ] &&
   [ -x "$bin/srmcall" ] && [ -f "$bin/PSTATREQ.so" ] && declare -F suite_boot >/dev/null &&
   declare -F lm_printer >/dev/null && declare -F wait_for >/dev/null &&
   "$bin/machine" reg get 'HKLM\System\CurrentControlSet\Control\Print\Printers\Lumava' 'Printer Driver' >/dev/null 2>&1; then
  echo
  echo "== the status road from the printer: paper out, polled by pdrvlm's worker, in a status window and the spooler"
  lm_printer 4
  suite_boot Probe4
  print_and_wait # the monitor's node binds the printer
  echo "-- the status window registers for CurrentStatus (its line \"signal ...: set\" is the handshake):"
  "$bin/machine" run srmcall Lumava 3 window notifymsg CurrentStatus signal 'Global\DEMO:WINDOW' \
    awaitstatus 2 0x4000000 60000 >"$root/paper.out" &
  window=$!
  wait_for "$root/paper.out" "signal Global.DEMO:WINDOW: set"
  sed 's/^/   /' "$root/paper.out"
  echo "-- \"Wake Up\" as the watcher sends it (the monitor's answer 0: polling on):"
  "$bin/machine" run srmcall Lumava 2 verb "Wake Up" | grep '^verb' | sed 's/^/   /'
  echo "-- the printer runs out of paper (firmware status 4098, tray 1 empty); the window is told of each change until then:"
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
  wait "$lmprinter" 2>/dev/null || true
fi
