# demo step: a job through the driver's language monitor (sourced by
# tools/demo with $bin, $root and PL_MACHINE_ROOT set): pdrvlm registered
# as the monitor of the supported driver, a bidi printer on USB002
# attached to a simulated printer of that model, a file printed through
# the Spooler service, and the printer's raw capture: the monitor's header
# lines, the file's bytes after its own UEL, the trailer under the same
# job name.
if [ -x "$bin/spoolsv" ] && [ -x "$bin/simprinter" ] && [ -f "$bin/pdrvlm.so" ] && [ -f "$bin/testmods/tstui.so" ]; then
  echo
  echo "== a job through the language monitor: framed with PJL for the supported model"
  monitor="Statvane Language Monitor for QV Lumava VL620 k"
  driver="QV Lumava VL620 k"
  cap="$root/lmcapture"
  mkdir -p "$root/run" "$cap"
  "$bin/simprinter" --usb "$root/run/lm002.sock" --capture "$cap" --control "$root/run/lm.ctl" &
  lmprinter=$!
  for _ in $(seq 100); do [ -S "$root/run/lm.ctl" ] && break; sleep 0.05; done
  "$bin/simprinter" ctl "$root/run/lm.ctl" model Lumava VL620 k >/dev/null
  echo "-- the printer's device ID: $("$bin/simprinter" ctl "$root/run/lm.ctl" deviceid | cut -c1-60)..."
  lm_spooler_state() {
    for _ in $(seq 300); do
      "$bin/machine" svc query Spooler | grep -q "$1" && return 0
      sleep 0.1
    done
    echo "the spooler did not reach $1" >&2
    return 1
  }
  "$bin/machine" spool attach USB002 lm002.sock
  "$bin/machine" svc boot # the Spooler starts with the machine
  lm_spooler_state RUNNING
  "$bin/machine" spool add-monitor "$monitor" pdrvlm.dll
  "$bin/machine" spool add-driver "$driver" "$bin/testmods/tstui.so" "$monitor"
  "$bin/machine" spool add-printer Lumava USB002 "$driver" bidi
  # The demo file: a driver's job, with its own UELs, job name and language.
  {
    printf '\033%%-12345X@PJL JOB MODE=PRINTER\n@PJL SET JOBATTR="@JCID=DEMO-0001"\n@PJL ENTER LANGUAGE=KRDL\n'
    for p in 1 2 3; do printf 'page %s of the demo file\f' "$p"; done
    printf '\033%%-12345X'
  } > "$root/lumava.prn"
  "$bin/machine" spool print Lumava "$root/lumava.prn"
  for _ in $(seq 300); do
    [ -f "$cap/raw1.bin" ] && break
    sleep 0.1
  done
  if [ -f "$cap/raw1.bin" ]; then
    echo "-- the printer's raw capture ($(stat -c %s "$cap/raw1.bin") bytes; ESC shown as ^[, CR as ^M, form feed as ^L):"
    cat -v "$cap/raw1.bin" | sed 's/^/   /'
    echo
    # What the monitor must have made of the file: its header for the
    # file's job name, the file after its own UEL, its trailer.
    {
      printf '\033%%-12345X@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n'
      printf '@PJL INFO STATUS\r\n@PJL JOB NAME="DEMO-0001"\r\n'
      tail -c +10 "$root/lumava.prn"
      printf '@PJL EOJ NAME="DEMO-0001"\r\n\033%%-12345X'
    } > "$root/lumava.expected"
    if cmp -s "$root/lumava.expected" "$cap/raw1.bin"; then
      echo "-- exactly the header, the file's bytes after its UEL, and the trailer under the same name"
    else
      echo "-- the capture is not the framed file" >&2
    fi
  else
    echo "-- nothing reached the printer" >&2
  fi
  for _ in $(seq 100); do
    [ -z "$("$bin/machine" spool jobs Lumava)" ] && break
    sleep 0.1
  done
  echo "-- jobs left in Lumava's queue: $("$bin/machine" spool jobs Lumava | wc -l)"
  "$bin/machine" svc shutdown
  "$bin/simprinter" ctl "$root/run/lm.ctl" quit >/dev/null || true
  wait "$lmprinter" 2>/dev/null || true
fi
