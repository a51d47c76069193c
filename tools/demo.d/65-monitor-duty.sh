# demo step: monitor duty through the status watcher (sourced by
# tools/demo with $bin, $root and PL_MACHINE_ROOT set), after the paper-out
# step: Lumava's driver declares the monitor's polling duty (LMFunction
# 1); PSTATWCH runs as the service QVSVJPPWD; a client opens Lumava with
# ClientKind 4, which sets CompulsivePolling; the watcher shares the flag
# and sends "Wake Up", so pdrvlm polls without a job; the printer runs out
# of paper and PrinterStatus shows it with no job printed.  A queue of
# another suite driver (another model) is then added on Lumava's port: the
# watcher's printer list picks it up at once and gives it a partner's
# substitute status and no port access: the other device, {0, 0x200, 0},
# when the port's row holds the device's model, else device off,
# {0, 0x100, 0} (a carrier's "no information" clears the row's model).
# The added queue is deleted again with machine spool delete-printer.
# Uses lm_printer, suite_boot and print_and_wait of the status-change step
# and $monitor of the language-monitor step.
if [ -x "$bin/PSTATWCH" ] && [ -x "$bin/PSTATDB" ] && [ -x "$bin/srmcall" ] && [ -x "$bin/simprinter" ] &&
   [ -f "$bin/pdrvlm.so" ] && declare -F suite_boot >/dev/null && declare -F lm_printer >/dev/null &&
   declare -F print_and_wait >/dev/null &&
   "$bin/machine" reg get 'HKLM\System\CurrentControlSet\Control\Print\Printers\Lumava' 'Printer Driver' >/dev/null 2>&1; then
  echo
  echo "== monitor duty: a ClientKind 4 open sets CompulsivePolling, PSTATWCH sends \"Wake Up\", pdrvlm polls without a job"
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanex\\Statvane-JP\\Printers\\QV Lumava VL620 k\\Status Variables]\r\n"LMFunction"=hex:04,00,00,00,04,00,01,00,01,00,00,00\r\n' \
    > "$root/duty.reg"
  "$bin/machine" reg import "$root/duty.reg"
  lm_printer 5
  suite_boot Probe5
  print_and_wait # the monitor's node binds the printer
  "$bin/machine" run PSTATWCH -install >/dev/null
  "$bin/machine" svc start QVSVJPPWD
  for _ in $(seq 300); do
    "$bin/machine" run srmcall Lumava 8 event 'Global\QVSVJPPWD:INITIALIZED' 2>/dev/null | grep -q ": set" && break
    sleep 0.1
  done
  echo "-- $("$bin/machine" svc query QVSVJPPWD | head -1); before the client: LMFunction, CompulsivePolling, SpoolerStatus (bit 4: port access)"
  "$bin/machine" run srmcall Lumava 2 read LMFunction read CompulsivePolling read SpoolerStatus | sed 's/^/   /'
  echo "-- a client opens Lumava with ClientKind 4:"
  "$bin/machine" run srmcall Lumava 4 read CompulsivePolling | sed 's/^/   /'
  echo "-- the printer runs out of paper (firmware status 4098); no job is printed"
  "$bin/simprinter" ctl "$root/run/lm5.ctl" status 4098 >/dev/null
  out=""
  for _ in $(seq 300); do
    out=$("$bin/machine" run srmcall Lumava 2 read PrinterStatus 2>/dev/null)
    echo "$out" | grep -q "read PrinterStatus: 0 [0-9a-f]\{22\}04" && break
    sleep 0.1
  done
  echo "$out" | sed 's/^ */   /'
  echo "   (PrinterStatus word 2 bit 0x04000000: no paper, found by the monitor's own polling)"
  "$bin/machine" run srmcall Lumava 2 read CompulsivePolling read SpoolerStatus | sed 's/^/   /'
  echo "-- a queue of another suite driver added on Lumava's port USB002 while the watcher runs:"
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanex\\Statvane-JP\\Printers\\QV Other VL100\\Status Variables]\r\n' \
    > "$root/other.reg"
  "$bin/machine" reg import "$root/other.reg"
  "$bin/machine" spool add-driver "QV Other VL100" "$bin/testmods/tstui.so" "$monitor"
  "$bin/machine" spool add-printer Other USB002 "QV Other VL100" bidi
  out=""
  for _ in $(seq 300); do
    out=$("$bin/machine" run srmcall Other 2 read PrinterStatus read SpoolerStatus read PrinterModel 2>/dev/null || true)
    echo "$out" | grep -q "read PrinterStatus: 0 00000000000[12]000000000000" && break
    sleep 0.1
  done
  echo "$out" | sed 's/^ */   /'
  echo "   (watched at once with a partner's substitute PrinterStatus: {0, 0x200, 0} the port's device is another model,"
  echo "    {0, 0x100, 0} device off while the port's row holds no model; SpoolerStatus bit 4 clear: no port access)"
  echo "-- the added queue deleted while the watcher runs (machine spool delete-printer Other):"
  "$bin/machine" spool delete-printer Other
  for _ in $(seq 300); do
    "$bin/machine" spool printers | grep -q '^Other' || break
    sleep 0.1
  done
  "$bin/machine" spool printers | grep -q '^Other' && echo "   Other is still listed" || echo "   Other is gone from the spooler's list"
  echo "   (the watcher ends its watch and sets \"QVSVJPPWD:DEL_PRN:Other\" when pdrvlm holds a node for Other; that"
  echo "    auto-reset event is taken by the node's own wait, so this step shows the deletion, not the event)"
  "$bin/machine" svc stop QVSVJPPWD
  "$bin/machine" run PSTATWCH -remove >/dev/null
  "$bin/machine" svc stop QVSVJPSDB
  "$bin/machine" run PSTATDB -u
  "$bin/machine" svc shutdown
  "$bin/simprinter" ctl "$root/run/lm5.ctl" quit >/dev/null || true
  wait "$lmprinter" 2>/dev/null || true
fi
