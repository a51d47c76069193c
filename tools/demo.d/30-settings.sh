# demo step: the settings model on a printer of the sample model (sourced
# by tools/demo with $bin, $root and PL_MACHINE_ROOT set).
if [ -x "$bin/settingsdemo" ]; then
  echo
  echo "== a printer of the sample model: its default DEVMODE, an application's DEVMODE merged into it"
  "$bin/machine" run settingsdemo
fi
