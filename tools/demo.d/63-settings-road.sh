# demo step: the settings road (sourced by tools/demo with $bin, $root and
# PL_MACHINE_ROOT set), after the status-change step: the printer Lumava
# on the simulated USB printer, the status database service installed
# again, the driver's Status Variables declaring LMFunction 1 (requests go
# through the language monitor).  S8b's watcher stand-in (srmcall's
# watch) writes the watcher's items.  A client sends "@PJL DEFAULT
# QRAAUTOLOG=ON" as JMValue2; pdrvlm relays it to the printer; a settings
# exchange (start, DINQUIRE block, "GetResponse", end) reads the value
# back into JMValue, printed here.
if [ -x "$bin/spoolsv" ] && [ -x "$bin/simprinter" ] && [ -f "$bin/pdrvlm.so" ] && [ -x "$bin/PSTATDB" ] &&
   [ -x "$bin/srmcall" ] && [ -f "$bin/PSTATREQ.so" ] && declare -F lm_printer >/dev/null &&
   declare -F wait_for >/dev/null &&
   "$bin/machine" reg get 'HKLM\System\CurrentControlSet\Control\Print\Printers\Lumava' 'Printer Driver' >/dev/null 2>&1; then
  echo
  echo "== the settings road: a DEFAULT sent as JMValue2 through the monitor, read back in an exchange"
  "$bin/machine" reg set 'HKLM\SOFTWARE\Orvanex\Statvane-JP\Printers\QV Lumava VL620 k\Status Variables' \
    LMFunction hex:04,00,00,00,04,00,01,00,01,00,00,00
  lm_printer 3 # as the status-change step starts it
  suite_boot Probe3 # as the status-change step boots
  # A job binds the monitor's node to the request manager.
  print_and_wait # the status-change step's job
  # The database keeps what the last step's requests left: the row again.
  "$bin/machine" run srmcall Lumava 6 write LMFunction 01000000 >/dev/null || true
  echo "-- S8b's watcher stand-in writes the watcher's items (SpoolerStatus, Port, AccessControlList):"
  "$bin/machine" run srmcall Lumava 6 watch hold 120000 > "$root/watch.out" &
  watcher=$!
  wait_for "$root/watch.out" "watch: ready" # of the request-manager step
  sed 's/^/   /' "$root/watch.out"
  uel=$(printf '\033%%-12345X')
  echo "-- the client sends \"@PJL DEFAULT QRAAUTOLOG=ON\" as JMValue2:"
  "$bin/machine" run srmcall Lumava 2 setdirectw JMValue2 "${uel}@PJL DEFAULT QRAAUTOLOG=ON"$'\r\n'"${uel}" |
    sed 's/^/   /'
  echo "-- the exchange: start, the DINQUIRE block, GetResponse (until the answer is in), end:"
  "$bin/machine" run srmcall Lumava 2 setdirect TunebayUstatusStart 00000000 \
    setdirectw TunebayUstatusRead "${uel}@PJL DINQUIRE QRAAUTOLOG"$'\r\n'"${uel}" | sed 's/^/   /'
  answer=""
  for _ in $(seq 50); do
    answer=$("$bin/machine" run srmcall Lumava 2 setdirectw TunebayUstatusRead GetResponse direct JMValue |
      sed -n 's/^direct JMValue: 0 //p')
    [ -n "$answer" ] && [ "$answer" != "00" ] && break
  done
  "$bin/machine" run srmcall Lumava 2 setdirect TunebayUstatusEnd 00000000 | sed 's/^/   /'
  echo "-- JMValue, the printer's answer (CR as ^M, form feed as ^L):"
  printf '%s' "$answer" | xxd -r -p | tr -d '\000' | cat -v | sed 's/^/   /'
  echo
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  "$bin/machine" svc stop QVSVJPSDB
  "$bin/machine" run PSTATDB -u
  "$bin/machine" svc shutdown
  "$bin/simprinter" ctl "$root/run/lm3.ctl" quit >/dev/null || true
  wait "$lmprinter" 2>/dev/null || true
fi
