# demo step: imposed jobs of the rendering library (sourced by tools/demo
# with $bin, $build, $root and PL_MACHINE_ROOT set): eight numbered pages
# (page n draws n bars) printed four to a side and as a booklet through a
# printer DC of the sample model; for each side the page transforms the
# job set at the render back end (its journal), the pages found in the
# side's cells or halves, and the side as PNG in the build's
# demo-out/imposed.
if [ -x "$bin/printjob" ]; then
  echo
  echo "== imposed jobs: eight numbered pages four to a side and as a booklet, their transforms and page order"
  out="$(cd "$build" && pwd)/demo-out/imposed"
  rm -rf "$out"
  mkdir -p "$out"
  "$bin/machine" run printjob --layout 4up "$out"
  "$bin/machine" run printjob --layout booklet "$out"
fi
