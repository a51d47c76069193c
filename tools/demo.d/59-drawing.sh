# demo step: drawing through the rendering library (sourced by tools/demo
# with $bin, $build, $root and PL_MACHINE_ROOT set): three pages - text in
# two sizes, a bold line, a scaled image - printed in order and as a
# reverse-order copy through a printer DC of the sample model; every side
# of both jobs decoded and kept as PNG in the build's demo-out/drawing.
if [ -x "$bin/printdraw" ]; then
  echo
  echo "== drawing: text in two sizes, a bold line and a scaled image, in order and as a reverse-order copy"
  out="$(cd "$build" && pwd)/demo-out/drawing"
  rm -rf "$out"
  mkdir -p "$out"
  "$bin/machine" run printdraw "$out"
fi
