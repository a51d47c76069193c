# demo step: a two-page document of shapes and brushes printed through a
# printer DC of the sample model whose render back end writes PCL XL
# (sourced by tools/demo with $bin, $root and PL_MACHINE_ROOT set): the
# job's bytes kept as a file, decoded by qvdecode into its PJL lines, the
# PCL XL stream line and one PNG per page, kept in the build's
# demo-out/pclxl.
if [ -x "$bin/pclxljob" ] && [ -x "$bin/qvdecode" ]; then
  echo
  echo "== a job in the back end's PCL XL form: two pages of shapes, hatches, patterns, lines and an image, decoded"
  out="$(cd "$build" && pwd)/demo-out/pclxl"
  rm -rf "$out"
  mkdir -p "$out"
  "$bin/machine" run pclxljob 'C:\pclxl-job.bin'
  cp "$root/drives/c/pclxl-job.bin" "$out/pclxl-job.bin"
  "$bin/qvdecode" "$out/pclxl-job.bin" "$out/page"
fi
