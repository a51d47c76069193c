#!/usr/bin/env bash
# fuzz.sh - runs every fuzz target of a fuzz tree for a bounded time and
# prints, per target, the inputs run, the coverage reached and the crashes
# found.  `make fuzz` builds the tree (preset fuzz) and runs this.
#
#   scripts/fuzz.sh [TREE]      TREE defaults to build/fuzz
#
# Settings (environment):
#   FUZZ_SECONDS  seconds per target (default 60)
#   FUZZ_RUNS     also stop a target after this many inputs (default: none)
#   FUZZ_TARGETS  names to run (fuzz_ini fuzz_ddd ...; default: all)
#   FUZZ_JOBS     targets run at once (default 1)
#
# Each target's new inputs go to TREE/fuzzwork/NAME/corpus (kept between
# runs, so a second run starts where the first stopped); a crash, leak,
# time-out or out-of-memory input is written to TREE/fuzzwork/NAME/artifacts.
# Such an input is a fault: mend it, then copy the input into the target's
# corpus folder in the source tree (the first folder of its line in
# bin/fuzz_targets.txt after the flags) so the replay test keeps it.  Exit status 1 when
# any target found one.
set -uo pipefail
tree=${1:-build/fuzz}
list=$tree/bin/fuzz_targets.txt
seconds=${FUZZ_SECONDS:-60}
runs=${FUZZ_RUNS:-}
jobs=${FUZZ_JOBS:-1}
want=" ${FUZZ_TARGETS:-} "
if [ ! -f "$list" ]; then
  echo "fuzz.sh: no $list (build the fuzz preset first: make fuzz)" >&2
  exit 2
fi

# run_one NAME FLAGS CORPUS...: one bounded run (FLAGS: the target's own
# libFuzzer flags, comma-separated, "-" for none); writes
# TREE/fuzzwork/NAME/result.
run_one() {
  local name=$1 flags=$2; shift 2
  local dir=$tree/fuzzwork/$name
  mkdir -p "$dir/corpus" "$dir/artifacts"
  rm -f "$dir/artifacts/"*
  local args=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
              -artifact_prefix="$dir/artifacts/")
  [ -n "$runs" ] && args+=(-runs="$runs")
  [ "$flags" != "-" ] && IFS=',' read -r -a extra <<<"$flags" && args+=("${extra[@]}")
  "$tree/bin/$name" "${args[@]}" "$dir/corpus" "$@" >"$dir/log" 2>&1
  local rc=$?
  local execs cov crashes
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1 | cut -d' ' -f2)
  crashes=$(find "$dir/artifacts" -type f | wc -l)
  # A run that stopped without a stats line or an artifact failed to start.
  if [ -z "$execs" ] && [ "$crashes" -eq 0 ] && [ $rc -ne 0 ]; then crashes="start failed"; fi
  echo "$name|${execs:-?}|${cov:-?}|$crashes" >"$dir/result"
}

names=()
while read -r name flags dirs; do
  [ -z "$name" ] && continue
  if [ "$want" != "  " ] && [[ "$want" != *" $name "* ]]; then continue; fi
  names+=("$name")
  # shellcheck disable=SC2086
  run_one "$name" "$flags" $dirs &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
done <"$list"
wait

status=0
printf '%-22s %12s %10s %s\n' target inputs coverage crashes
for name in "${names[@]}"; do
  IFS='|' read -r n execs cov crashes <"$tree/fuzzwork/$name/result"
  printf '%-22s %12s %10s %s\n' "$n" "$execs" "$cov" "$crashes"
  if [ "$crashes" != 0 ]; then
    status=1
    for a in "$tree/fuzzwork/$name/artifacts/"*; do [ -e "$a" ] && echo "    $a"; done
    echo "    log: $tree/fuzzwork/$name/log"
  fi
done
exit $status
