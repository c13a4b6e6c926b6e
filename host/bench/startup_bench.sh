#!/usr/bin/env bash
# Start-up figures of the staged desktop application, on the current display:
#   - time from process start until the main window is shown (1400x860, mapped),
#   - resident memory of the host, its web processes and the back-end service
#     once the main window is up (RSS summed, and PSS, which shares fairly).
# Usage: startup_bench.sh <staged quillon executable> [runs]
# Run it under host/tests/run_with_display.sh for a private Xvfb display.
set -uo pipefail
exe=${1:?usage: startup_bench.sh <quillon executable> [runs]}
runs=${2:-5}

descendants() {
  local pid=$1
  echo "$pid"
  for child in $(ps -o pid= --ppid "$pid"); do descendants "$child"; done
}

kib() { awk -v k="$1" '$1 == k":" { print $2 }' "$2" 2>/dev/null; }

main_shown() {
  for id in $(xdotool search --onlyvisible --name '^quillon$' 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Width: 1400' && return 0
  done
  return 1
}

times=()
psses=()
for run in $(seq "$runs"); do
  start=$(date +%s%N)
  "$exe" >/dev/null 2>&1 &
  host=$!
  shown=""
  for _ in $(seq 6000); do
    if main_shown; then shown=$(date +%s%N); break; fi
    sleep 0.005
  done
  if [ -z "$shown" ]; then
    echo "run $run: the main window did not show within the time limit" >&2
    kill "$host"
    continue
  fi
  ms=$(( (shown - start) / 1000000 ))
  times+=("$ms")
  sleep 2  # settled memory, not the peak of the first paint
  rss=0; pss=0; rows=""
  for pid in $(descendants "$host"); do
    r=$(kib VmRSS "/proc/$pid/status"); p=$(kib Pss "/proc/$pid/smaps_rollup")
    name=$(cat "/proc/$pid/comm" 2>/dev/null)
    rss=$((rss + ${r:-0})); pss=$((pss + ${p:-0}))
    rows+=$(printf '\n    %-18s rss %7d KiB  pss %7d KiB' "$name" "${r:-0}" "${p:-0}")
  done
  psses+=("$((pss / 1024))")
  echo "run $run: main shown after ${ms} ms; resident memory rss $((rss / 1024)) MiB, pss $((pss / 1024)) MiB$rows"
  xdotool key alt+F4 >/dev/null 2>&1  # close main: the host stops the service and ends
  for _ in $(seq 100); do kill -0 "$host" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$host" 2>/dev/null && kill "$host"
  wait "$host" 2>/dev/null
done

if [ ${#times[@]} -gt 0 ]; then
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  echo "start to main shown: median ${sorted[$(( ${#sorted[@]} / 2 ))]} ms, min ${sorted[0]} ms, max ${sorted[-1]} ms over ${#sorted[@]} runs"
  pss_sorted=($(printf '%s\n' "${psses[@]}" | sort -n))
  echo "median: ${sorted[$(( ${#sorted[@]} / 2 ))]} ms ${pss_sorted[$(( ${#pss_sorted[@]} / 2 ))]} MiB"
fi
