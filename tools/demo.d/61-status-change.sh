# demo step: the first step of the status-change road (sourced by
# tools/demo with $bin, $root and PL_MACHINE_ROOT set), after the job of
# the language-monitor step: the status database service and the
# request manager installed as the suite's installation leaves them, the
# printer Lumava's driver declared a suite driver, the simulated printer
# on USB002 again.  A job through pdrvlm binds the request manager in the
# spooler; then the printer's cover opens and the next job's poll pushes
# PrinterStatus, ErrCoverOpen and FWStatus into the server, read back by
# a client process, while the spooler shows the printer's door open; the
# cover closed and one more job clear them.
if [ -x "$bin/spoolsv" ] && [ -x "$bin/simprinter" ] && [ -f "$bin/pdrvlm.so" ] && [ -x "$bin/PSTATDB" ] &&
   [ -x "$bin/srmcall" ] && [ -f "$bin/PSTATREQ.so" ] &&
   "$bin/machine" reg get 'HKLM\System\CurrentControlSet\Control\Print\Printers\Lumava' 'Printer Driver' >/dev/null 2>&1; then
  echo
  echo "== the status-change road: the printer's cover opens, pdrvlm pushes it into the status items and the spooler"
  # The suite's installation: the folder DIRPATH names holds the server
  # (the request manager's PSTATDB.EXE is the program installed there as
  # PSTATDB), the printer's driver declared a suite driver.
  "$bin/machine" reg set 'HKLM\SOFTWARE\Orvanex\Statvane-JP' DIRPATH '"C:\\Windows\\System32\\"'
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanex\\Statvane-JP\\Printers\\QV Lumava VL620 k\\Status Variables]\r\n' \
    > "$root/suite.reg"
  "$bin/machine" reg import "$root/suite.reg"
  # lm_printer N: the simulated printer of the supported model on USB002
  # again, capturing into $root/lmcaptureN, controlled through
  # $root/run/lmN.ctl; its process in $lmprinter.  The later road steps
  # start theirs the same way.
  lm_printer() {
    mkdir -p "$root/lmcapture$1"
    "$bin/simprinter" --usb "$root/run/lm002.sock" --capture "$root/lmcapture$1" --control "$root/run/lm$1.ctl" &
    lmprinter=$!
    for _ in $(seq 100); do [ -S "$root/run/lm$1.ctl" ] && break; sleep 0.05; done
    "$bin/simprinter" ctl "$root/run/lm$1.ctl" model Lumava VL620 k >/dev/null
  }
  lm_printer 2
  ctl() { "$bin/simprinter" ctl "$root/run/lm2.ctl" "$@" >/dev/null; }
  # The machine booted with the status database service installed and
  # started; waits until it answers (probe database $1) and the spooler
  # runs.  The settings step boots the same way.
  suite_boot() {
    "$bin/machine" svc boot
    "$bin/machine" run PSTATDB -i
    "$bin/machine" svc start QVSVJPSDB
    for _ in $(seq 100); do
      "$bin/machine" run sdbcall create "$1" | grep -q "create: 0" && break
      sleep 0.1
    done
    for _ in $(seq 300); do
      "$bin/machine" svc query Spooler | grep -q RUNNING && break
      sleep 0.1
    done
  }
  suite_boot Probe2
  printf '\033%%-12345X@PJL JOB MODE=PRINTER\n@PJL ENTER LANGUAGE=KRDL\npage\f\033%%-12345X' > "$root/status.prn"
  print_and_wait() {
    "$bin/machine" spool print Lumava "$root/status.prn"
    for _ in $(seq 300); do
      [ -z "$("$bin/machine" spool jobs Lumava)" ] && break
      sleep 0.1
    done
  }
  # The three items and the spooler's status of the printer.
  show() {
    "$bin/machine" run srmcall Lumava 2 read PrinterStatus read ErrCoverOpen read FWStatus | sed 's/^/   /'
    status=$("$bin/machine" spool printers | grep '^Lumava' | sed 's/.*status=\(0x[0-9a-f]*\).*/\1/')
    if [ $((status & 0x400000)) -ne 0 ]; then
      echo "   the spooler: status=$status (PRINTER_STATUS_DOOR_OPEN: door open)"
    else
      echo "   the spooler: status=$status (no door open)"
    fi
  }
  print_and_wait
  echo "-- after a job, the printer ready (firmware status 4880):"
  echo "   (PrinterStatus: three words, little-endian; ErrCoverOpen and FWStatus: one each)"
  show
  ctl status 3840
  ctl cover 254
  print_and_wait
  echo "-- the cover opened (firmware status 3840) and the next job's poll: word 2 bit 0x8000, ErrCoverOpen 1, FWStatus 3840 (0x0f00):"
  show
  ctl status 4880
  ctl cover 255
  print_and_wait
  echo "-- the cover closed and one more job: cleared"
  show
  "$bin/machine" svc stop QVSVJPSDB
  "$bin/machine" run PSTATDB -u
  "$bin/machine" svc shutdown
  "$bin/simprinter" ctl "$root/run/lm2.ctl" quit >/dev/null || true
  wait "$lmprinter" 2>/dev/null || true
fi
