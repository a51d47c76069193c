# demo step: a print job of the rendering library (sourced by tools/demo
# with $bin, $root and PL_MACHINE_ROOT set): three pages in reverse order
# through a printer DC of the sample model, the header, the sides and
# the trailer as the spooler received them.
if [ -x "$bin/printjob" ]; then
  echo
  echo "== a print job of the rendering library: three pages in reverse order, framed by its header and trailer"
  "$bin/machine" run printjob
fi
