# demo step: the sample driver's package on the installation road
# (sourced by tools/demo with $bin, $root and PL_MACHINE_ROOT set): the
# media's INF with the sample driver's files staged in the driver store
# and installed by printui through rundll32 (its oemN.inf shown), then the
# package removed with pnputil: refused while the driver uses it, removed
# when forced.
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [ -x "$bin/rundll32" ] && [ -x "$bin/pnputil" ] && [ -f "$bin/printui.so" ] && [ -f "$bin/pdrvgr.so" ] &&
   [ -f "$bin/pdrvlm.so" ] && [ -x "$bin/spoolsv" ]; then
  echo
  echo "== installation: the sample driver's package staged and installed through printui"
  media="$root/drives/c/media/driver"
  mkdir -p "$media"
  cp "$repo/outside/media/driver/qv4200.inf" "$media/"
  cp "$bin/pdrvgr.so" "$media/pdrvgr.dll"
  cp "$bin/pdrvui.so" "$media/pdrvui.dll"
  cp "$bin/pdrvres.so" "$media/pdrvres.vrs"
  cp "$bin/sample/QV4200.DDD" "$bin/sample/QV4200X.DDD" "$media/"
  cp "$bin/pdrvlm.so" "$media/qvlm.dll"
  printf 'colour profile of the sample model\n' > "$media/QV4200.icm"
  printf 'co-installer placeholder\n' > "$media/pdrvcoin.dll"
  if ! "$bin/machine" svc query Spooler 2>/dev/null | grep -q RUNNING; then
    "$bin/machine" svc boot >/dev/null 2>&1 || true # the service manager may run already
    "$bin/machine" svc query Spooler >/dev/null 2>&1 || "$bin/machine" run spoolsv -install
    "$bin/machine" svc start Spooler >/dev/null 2>&1 || true
    for _ in $(seq 300); do "$bin/machine" svc query Spooler 2>/dev/null | grep -q RUNNING && break; sleep 0.1; done
  fi
  echo '-- rundll32 printui.dll,PrintUIEntry /ia /K /f "C:\media\driver\qv4200.inf" /h "Windows x64" /v 3 /m "QV-4200 Office/Duo"'
  "$bin/machine" run rundll32 printui.dll,PrintUIEntry /ia /K /f 'C:\media\driver\qv4200.inf' /h 'Windows x64' /v 3 \
    /m 'QV-4200 Office/Duo'
  echo "-- the driver the Spooler service now has"
  key='HKLM\SYSTEM\CurrentControlSet\Control\Print\Environments\Windows x64\Drivers\Version-3\QV-4200 Office/Duo'
  for value in Driver Monitor; do "$bin/machine" reg get "$key" "$value" || true; done
  echo "-- C:\\Windows\\INF and the driver store"
  ls "$root/drives/c/Windows/INF"
  ls "$root/drives/c/Windows/System32/DriverStore/FileRepository"
  oem=$(cd "$root/drives/c/Windows/INF" && ls oem*.inf | head -1)
  echo "-- pnputil -d $oem (the driver still uses it)"
  "$bin/machine" run pnputil -d "$oem" || true
  echo "-- pnputil -f -d $oem"
  "$bin/machine" run pnputil -f -d "$oem"
  ls "$root/drives/c/Windows/INF"
fi
