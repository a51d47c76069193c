# demo step: the status database service (sourced by tools/demo with
# $bin, $root and PL_MACHINE_ROOT set).
if [ -x "$bin/PSTATDB" ]; then
  echo
  echo "== the status database service: installed, started, a write waking a subscriber in another process"
  # The service's image path names PSTATDB.exe; the layer finds the
  # program installed as PSTATDB.
  "$bin/machine" svc boot
  "$bin/machine" run PSTATDB -i
  "$bin/machine" svc start QVSVJPSDB
  for _ in $(seq 100); do
    "$bin/machine" run sdbcall create Demo init @ item @ Level 2 0 | grep -q "create: 0" && break
    sleep 0.1
  done
  "$bin/machine" run sdbcall open Demo advise @ Level 2 wake Demo Level Changed 10000 &
  subscriber=$!
  sleep 1
  "$bin/machine" run sdbcall open Demo write @ Level 05000000 read @ Level 4
  wait "$subscriber"
  "$bin/machine" svc stop QVSVJPSDB
  "$bin/machine" run PSTATDB -u
  "$bin/machine" svc shutdown
fi
