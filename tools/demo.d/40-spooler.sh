# demo step: the spooler service (sourced by tools/demo with $bin, $root
# and PL_MACHINE_ROOT set): a simulated USB printer attached, a file
# printed RAW through the test language monitor, the job queued and then
# the printer's capture equal to the file, a restart through the service
# manager with the printer still there.
if [ -x "$bin/spoolsv" ] && [ -x "$bin/simprinter" ] && [ -f "$bin/testmods/tstlm.so" ]; then
  echo
  echo "== the spooler service: a USB printer, a RAW job through the language monitor, a restart"
  # The test language monitor is no deliverable: it is copied in here.
  cp "$bin/testmods/tstlm.so" "$root/drives/c/Windows/System32/tstlm.so"
  mkdir -p "$root/run" "$root/capture"
  "$bin/simprinter" --usb "$root/run/usb001.sock" --capture "$root/capture" --control "$root/run/simprinter.ctl" &
  simprinter=$!
  spooler_state() {
    for _ in $(seq 300); do
      "$bin/machine" svc query Spooler | grep -q "$1" && return 0
      sleep 0.1
    done
    echo "the spooler did not reach $1" >&2
    return 1
  }
  "$bin/machine" spool attach USB001 usb001.sock
  "$bin/machine" svc boot
  "$bin/machine" run spoolsv -install
  "$bin/machine" svc start Spooler
  spooler_state RUNNING
  "$bin/machine" spool add-monitor "Test LM" tstlm.dll
  "$bin/machine" spool add-driver "Demo Driver" "$bin/testmods/tstui.so" "Test LM"
  "$bin/machine" spool add-printer Demo USB001 "Demo Driver" bidi
  "$bin/machine" spool printers
  head -c 2345678 /dev/urandom > "$root/demo.prn"
  "$bin/machine" spool pause Demo
  "$bin/machine" spool print Demo "$root/demo.prn"
  echo "-- queued while the printer is paused:"
  "$bin/machine" spool jobs Demo
  "$bin/machine" spool resume Demo
  for _ in $(seq 300); do
    [ -f "$root/capture/job1.bin" ] && break
    sleep 0.1
  done
  sleep 0.3
  if cmp -s "$root/demo.prn" "$root/capture/job1.bin"; then
    echo "-- the printer's capture equals the file ($(stat -c %s "$root/capture/job1.bin") bytes)"
  else
    echo "-- the capture differs from the file" >&2
  fi
  echo "-- restarted through the service manager:"
  "$bin/machine" svc stop Spooler
  spooler_state STOPPED
  "$bin/machine" svc start Spooler
  spooler_state RUNNING
  "$bin/machine" spool printers
  "$bin/machine" svc shutdown
  kill "$simprinter" 2>/dev/null || true
  wait "$simprinter" 2>/dev/null || true
fi
