# demo step: a document printed with printdoc through the recording test
# driver to a simulated USB printer (sourced by tools/demo with $bin,
# $root and PL_MACHINE_ROOT set): the driver's call record, the printer's
# capture (the record's part of the job), the preview PNGs and a window's
# PNG taken by `machine shot`, kept in the build's demo-out/printdoc.
if [ -x "$bin/printdoc" ] && [ -x "$bin/spoolsv" ] && [ -x "$bin/simprinter" ] && [ -f "$bin/testmods/tstgr.so" ]; then
  echo
  echo "== printdoc: two pages through the recording test driver to a USB printer"
  out="$(cd "$build" && pwd)/demo-out/printdoc"
  rm -rf "$out"
  mkdir -p "$out" "$root/run" "$root/capture-printdoc"
  "$bin/simprinter" --usb "$root/run/usb003.sock" --capture "$root/capture-printdoc" \
    --control "$root/run/simprinter-printdoc.ctl" &
  printer_pid=$!
  "$bin/machine" spool attach USB003 usb003.sock
  "$bin/machine" svc boot
  "$bin/machine" svc query Spooler >/dev/null 2>&1 || "$bin/machine" run spoolsv -install
  "$bin/machine" svc query Spooler | grep -qE "RUNNING|START_PENDING" || "$bin/machine" svc start Spooler
  for _ in $(seq 300); do
    "$bin/machine" svc query Spooler | grep -q RUNNING && break
    sleep 0.1
  done
  "$bin/machine" spool add-driver "Recording Driver" "$bin/testmods/tstui.so" --render "$bin/testmods/tstgr.so"
  "$bin/machine" spool add-printer Recorder USB003 "Recording Driver"
  cp "$(dirname "$0")/../platform/user/tests/images/cross.bmp" "$root/drives/c/cross.bmp"
  cat > "$out/document.txt" <<'DOC'
doc Demo document
font 14 bold Arial
text 120 120 A document printed by printdoc
font 11 MS UI Gothic
text 120 220 日本語のテキストも印刷できます。
pen 4 0 0 160
rect 120 320 1100 700
brush hatch 5 200 0 0
ellipse 1300 320 2200 900
fill 120 800 1100 1000 0 128 255
image 1300 1000 2200 1600 C:\cross.bmp
page
reset orientation=landscape
clip 100 100 1500 1500
escape 0x7001 hello, driver
pen 8 0 128 0
line 0 0 2000 2000
font 20 Courier New
text 300 200 Page two, clipped
DOC
  "$bin/printdoc" --printer Recorder --preview "$out" --window "$out/document.txt" > "$out/printdoc.out" &
  doc_pid=$!
  for _ in $(seq 300); do
    "$bin/machine" shot --title "printdoc preview" "$out/window.png" >/dev/null 2>&1 && break
    sleep 0.1
  done
  kill "$doc_pid" 2>/dev/null || true
  wait "$doc_pid" 2>/dev/null || true
  cat "$out/printdoc.out"
  for _ in $(seq 300); do
    [ -f "$root/capture-printdoc/job1.bin" ] && break
    sleep 0.1
  done
  sleep 0.3
  cp "$root/drives/c/tstdrv.log" "$out/record.txt"
  [ -f "$root/capture-printdoc/job1.bin" ] && cp "$root/capture-printdoc/job1.bin" "$out/capture.bin"
  echo "-- the call record (events 'ui', DDI calls 'gr'; whole lines in $out/record.txt):"
  cut -c1-110 "$out/record.txt" | sed 's/^/   /'
  # What went into the job: the rendering module's lines from DrvStartDoc
  # to DrvEndDoc but for the calls that make or drop a PDEV.
  awk '/^gr DrvStartDoc/{on=1} on && /^gr / && !/^gr Drv(Enable|Complete|Disable)(PDEV|Surface)/{print} /^gr DrvEndDoc/{on=0}' \
    "$out/record.txt" > "$out/record-job.txt"
  if [ -f "$out/capture.bin" ] && cmp -s "$out/record-job.txt" "$out/capture.bin"; then
    echo "-- the printer's capture equals the record's part of the job ($(stat -c %s "$out/capture.bin") bytes): $out/capture.bin"
  else
    echo "-- the capture differs from the record's part of the job" >&2
  fi
  echo "-- pictures: $out/page-1.png $out/page-2.png (previews), $out/window.png (machine shot of the preview window)"
  "$bin/machine" svc shutdown
  kill "$printer_pid" 2>/dev/null || true
  wait "$printer_pid" 2>/dev/null || true
fi
