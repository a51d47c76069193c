# demo step: what a person sees of the user interface layer (sourced by
# tools/demo with $bin, $root and PL_MACHINE_ROOT set): the sample dialog
# of every control kind in English and Japanese, a property sheet's page
# and a message box nobody is there to answer, saved as PNG files.
if [ -x "$bin/machine" ] && [ -f "$bin/uisample.so" ]; then
  echo
  echo "== the user interface: dialogs, a sheet page and a box as PNG files"
  shots="$root/shots"
  mkdir -p "$shots"
  "$bin/machine" snap uisample 100 1033 "$shots/sample-en.png"
  "$bin/machine" snap uisample 100 1041 "$shots/sample-ja.png"
  "$bin/machine" snap uisample 200 1033 "$shots/sheet-page-en.png"
  "$bin/machine" snap box "Office Laser" "The printer is out of paper. Load paper and press Retry." "$shots/box-en.png"
  echo "-- what the box's no-answer rule recorded (ui.log)"
  cat "$root/ui.log"
fi
