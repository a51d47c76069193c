# demo step: what a print dialog asks of a printer of the sample model
# (sourced by tools/demo with $bin, $root and PL_MACHINE_ROOT set).
if [ -x "$bin/printdialog" ] && [ -f "$root/drives/c/Windows/System32/spool/drivers/x64/QV4200.DDD" ]; then
  echo
  echo "== the sample model on a printer: papers, bins, resolutions, colour, copies and print rate"
  "$bin/machine" run printdialog "QV Office"
fi
