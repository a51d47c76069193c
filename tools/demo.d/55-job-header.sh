# demo step: the job headers the rendering library receives for a printer
# of the sample model (sourced by tools/demo with $bin, $root and
# PL_MACHINE_ROOT set).
if [ -x "$bin/jobheader" ] && [ -f "$root/drives/c/Windows/System32/spool/drivers/x64/qvjobstr.dll" -o -f "$root/drives/c/Windows/System32/spool/drivers/x64/qvjobstr.so" ]; then
  echo
  echo "== the job header of the sample printer: a print job (owner line, monitor job id) and a fax job of two destinations"
  "$bin/machine" run jobheader
fi
