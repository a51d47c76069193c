# demo step: the device installer on the installation road (sourced by
# tools/demo with $bin, $root and PL_MACHINE_ROOT set): the sample
# package staged again (pnputil -a, SetupCopyOEMInf; its oemN.inf shown),
# a simulated USB printer plugged with `machine device plug`, which the
# device installer gives the stored driver matching its hardware id and a
# printer on its port; the device tree and the printer shown; then the
# printer unplugged and the package removed with pnputil.  Needs the
# media of the driver-package step (75) and its running Spooler service.
media="$root/drives/c/media/driver"
if [ -x "$bin/devinst" ] && [ -x "$bin/pnputil" ] && [ -x "$bin/simprinter" ] && [ -f "$media/qv4200.inf" ] &&
   "$bin/machine" svc query Spooler 2>/dev/null | grep -q RUNNING; then
  echo
  echo "== installation: a plugged USB printer gets its driver and printer from the store"
  echo '-- pnputil -a C:\media\driver\qv4200.inf'
  "$bin/machine" run pnputil -a 'C:\media\driver\qv4200.inf'
  "$bin/simprinter" --usb "$root/run/dev005.sock" --control "$root/run/dev005.ctl" &
  for _ in $(seq 100); do [ -S "$root/run/dev005.sock" ] && [ -S "$root/run/dev005.ctl" ] && break; sleep 0.05; done
  echo "-- the printer's device ID: $("$bin/simprinter" ctl "$root/run/dev005.ctl" deviceid | cut -c1-48)..."
  echo "-- machine device plug USB005 dev005.sock"
  "$bin/machine" device plug USB005 dev005.sock
  echo "-- machine device tree"
  "$bin/machine" device tree
  echo "-- machine spool printers"
  "$bin/machine" spool printers
  echo "-- machine device unplug USB005"
  "$bin/machine" device unplug USB005
  "$bin/machine" device tree | grep -A1 'USB005'
  oem=$(cd "$root/drives/c/Windows/INF" && ls oem*.inf | head -1)
  echo "-- pnputil -f -d $oem"
  "$bin/machine" run pnputil -f -d "$oem"
  "$bin/simprinter" ctl "$root/run/dev005.ctl" quit >/dev/null || true
fi
