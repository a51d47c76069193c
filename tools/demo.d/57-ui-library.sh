# demo step: the driver's user-interface library (sourced by tools/demo
# with $bin, $root and PL_MACHINE_ROOT set): what its printer event wrote
# when a printer of the sample model was added, DocumentProperties'
# DEVMODE, DevQueryPrintEx's verdicts, and one page through a printer DC
# whose rendering side is the recording test module (tstgr, copied into
# the driver folder for this step), with every private escape it received;
# then the document settings sheet as the system's sheet host shows it,
# and the resource file's page and print-time prompt templates, as PNG
# files in English and Japanese, kept in the build's demo-out/ui.
drivers="$root/drives/c/Windows/System32/spool/drivers/x64"
if [ -x "$bin/uidemo" ] && [ -f "$bin/testmods/tstgr.so" ] && [ -f "$drivers/QV4200.DDD" ]; then
  echo
  echo "== the UI library: the printer event, the DEVMODE queries, one page's private escapes"
  cp "$bin/testmods/tstgr.so" "$drivers/tstgr.dll"
  "$bin/machine" run uidemo tstgr.dll
  out="$(cd "$build" && pwd)/demo-out/ui"
  rm -rf "$out"
  mkdir -p "$out"
  for shot in "pdrvres.vrs 1033 en" "pdrvres_ja 1041 ja"; do
    read -r resources lang tag <<< "$shot"
    "$bin/machine" run uidemo --sheet "$lang" && mv "$root/ui-sheet-$lang.png" "$out/sheet-$tag.png"
    "$bin/machine" snap "$resources" 3601 "$lang" "$out/sheet-page-$tag.png"
    "$bin/machine" snap "$resources" 3550 "$lang" "$out/prompt-$tag.png"
  done
  echo "-- pictures: $out/sheet-en.png $out/sheet-ja.png (the sheet), sheet-page-*.png (its page), prompt-*.png"
fi
