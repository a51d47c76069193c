# demo step: the status watcher's step of the status-change road (sourced
# by tools/demo with $bin, $root and PL_MACHINE_ROOT set), after the
# status-change step: PSTATWCH installed as the service QVSVJPPWD in the
# suite's folder, started after the status database service and the
# Spooler; it owns the suite printer Lumava and keeps its spooler side
# current: the queue paused, a job printed, the queue and SpoolerStatus
# as the watcher wrote them, the queue resumed (the job event pulsed, the
# job printed, the queue empty), then the service stopped, which sets
# QVSVJPPSP_STOP.
if [ -x "$bin/PSTATWCH" ] && [ -x "$bin/PSTATDB" ] && [ -x "$bin/srmcall" ] && [ -x "$bin/simprinter" ] &&
   "$bin/machine" reg get 'HKLM\System\CurrentControlSet\Control\Print\Printers\Lumava' 'Printer Driver' >/dev/null 2>&1; then
  echo
  echo "== the status watcher: PSTATWCH as the service QVSVJPPWD keeps the spooler side of Lumava's status"
  cap="$root/lmcapture3"
  mkdir -p "$cap"
  "$bin/simprinter" --usb "$root/run/lm002.sock" --capture "$cap" --control "$root/run/lm3.ctl" &
  lmprinter3=$!
  for _ in $(seq 100); do [ -S "$root/run/lm3.ctl" ] && break; sleep 0.05; done
  "$bin/simprinter" ctl "$root/run/lm3.ctl" model Lumava VL620 k >/dev/null
  "$bin/machine" svc boot
  "$bin/machine" run PSTATDB -i
  "$bin/machine" svc start QVSVJPSDB
  for _ in $(seq 300); do
    "$bin/machine" svc query Spooler | grep -q RUNNING && break
    sleep 0.1
  done
  # The watcher is installed in the suite's folder (DIRPATH), beside the
  # request manager it loads by name.
  "$bin/machine" run PSTATWCH -install
  key='HKLM\SYSTEM\CurrentControlSet\Services\QVSVJPPWD'
  echo "-- its configuration:"
  for v in DisplayName Type Start Group DependOnGroup DependOnService ObjectName; do
    echo "   $v: $("$bin/machine" reg get "$key" "$v" 2>/dev/null | tr -d '\r')"
  done
  "$bin/machine" svc start QVSVJPPWD
  # Ready once a kind-8 open succeeds: opens of kind 8 wait for
  # QVSVJPPWD:INITIALIZED.
  for _ in $(seq 300); do
    "$bin/machine" run srmcall Lumava 8 event 'Global\QVSVJPPWD:INITIALIZED' 2>/dev/null | grep -q ": set" && break
    sleep 0.1
  done
  echo "-- $("$bin/machine" svc query QVSVJPPWD | head -1)"
  "$bin/machine" run srmcall Lumava 8 event 'Global\QVSVJPPWD:INITIALIZED' | sed 's/^/   /'
  printf '\033%%-12345X@PJL JOB MODE=PRINTER\n@PJL ENTER LANGUAGE=KRDL\npage\f\033%%-12345X' > "$root/watch.prn"
  "$bin/machine" spool pause Lumava
  "$bin/machine" spool print Lumava "$root/watch.prn"
  for _ in $(seq 300); do
    "$bin/machine" run srmcall Lumava 2 read SpoolerQueue | grep -q "read SpoolerQueue: 0 01000000" && break
    sleep 0.1
  done
  echo "-- paused, one job queued: SpoolerQueue (count, then document, user, job id) and SpoolerStatus (4 | paused 1 | jobs 2)"
  "$bin/machine" run srmcall Lumava 2 read SpoolerQueue read SpoolerStatus | cut -c1-160 | sed 's/^/   /'
  "$bin/machine" spool resume Lumava
  for _ in $(seq 300); do
    [ -z "$("$bin/machine" spool jobs Lumava)" ] && break
    sleep 0.1
  done
  for _ in $(seq 300); do
    "$bin/machine" run srmcall Lumava 2 read SpoolerQueue | grep -q "read SpoolerQueue: 0 00000000" && break
    sleep 0.1
  done
  echo "-- resumed: the job event pulsed, the job printed, the queue empty; the monitor's PrinterStatus"
  "$bin/machine" run srmcall Lumava 2 read SpoolerQueue read SpoolerStatus read PrinterStatus | sed 's/^/   /'
  # A client that keeps QVSVJPPSP_STOP open across the stop, as a
  # provider does.
  "$bin/machine" run srmcall Lumava 2 event 'Global\QVSVJPPSP_STOP' hold 6000 event 'Global\QVSVJPPSP_STOP' \
    >"$root/stopwatch.out" &
  client=$!
  for _ in $(seq 100); do grep -q "event" "$root/stopwatch.out" 2>/dev/null && break; sleep 0.05; done
  "$bin/machine" svc stop QVSVJPPWD
  wait "$client"
  echo "-- the service stopped: QVSVJPPSP_STOP, before and after the stop (a client keeps it open)"
  sed 's/^/   /' "$root/stopwatch.out"
  "$bin/machine" run PSTATWCH -remove
  "$bin/machine" svc stop QVSVJPSDB
  "$bin/machine" run PSTATDB -u
  "$bin/machine" svc shutdown
  "$bin/simprinter" ctl "$root/run/lm3.ctl" quit >/dev/null || true
  wait "$lmprinter3" 2>/dev/null || true
fi
