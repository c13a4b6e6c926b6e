#!/usr/bin/env bash
# Start-up figures of the staged desktop application, on the current display:
#   - time from process start until the main window is shown (1400x860, mapped),
#   - resident memory of the host, its web processes and the back-end service
#     once the main window is up (RSS summed, and PSS, which shares fairly),
#   - with QUILLON_BENCH_ANSWER_URL (a JSON body on loopback) and
#     QUILLON_BENCH_ANSWER_LOG (its server's request log): the same memory once
#     the page has sent that URL twice and shown both answers, and again 15 s
#     later, once the web process has had time to give memory back.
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

# The id of the shown main window (1400x860, mapped), if there is one.
main_window() {
  for id in $(xdotool search --onlyvisible --name '^quillon$' 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Width: 1400' && { echo "$id"; return 0; }
  done
  return 1
}

# Sums the memory of a process and all below it into rss and pss (KiB), one row each in rows.
memory() {
  rss=0; pss=0; rows=""
  for pid in $(descendants "$1"); do
    r=$(kib VmRSS "/proc/$pid/status"); p=$(kib Pss "/proc/$pid/smaps_rollup")
    name=$(cat "/proc/$pid/comm" 2>/dev/null)
    rss=$((rss + ${r:-0})); pss=$((pss + ${p:-0}))
    rows+=$(printf '\n    %-18s rss %7d KiB  pss %7d KiB' "$name" "${r:-0}" "${p:-0}")
  done
}

# Answers of the JSON body only: a mistyped URL is answered 404 and shows no body.
fetched() { grep -c '"GET /answer.json HTTP/[0-9.]*" 200' "$QUILLON_BENCH_ANSWER_LOG"; }

# Types the URL into the request's URL field, then presses Send twice, each time
# until the answer was fetched and then long enough for the page to show it. The
# field and the button sit at fixed places of the 1400x860 window.
send_twice() {
  local main=$1 before
  xdotool windowactivate --sync "$main" >/dev/null 2>&1
  sleep 0.5
  xdotool mousemove --window "$main" 800 67 click 1 >/dev/null 2>&1
  sleep 0.5
  # Later runs restore the tab of the run before: the typed URL replaces the one it holds.
  xdotool key --clearmodifiers ctrl+a >/dev/null 2>&1
  xdotool type --delay 40 "$QUILLON_BENCH_ANSWER_URL"  # faster loses keys while the field redraws
  for n in 1 2; do
    before=$(fetched)
    xdotool mousemove --window "$main" 1343 67 click 1 >/dev/null 2>&1
    for _ in $(seq 100); do
      [ "$(fetched)" -gt "$before" ] && break
      sleep 0.1
    done
    if [ "$(fetched)" -le "$before" ]; then
      echo "send $n: the answer was never fetched" >&2
      return 1
    fi
    sleep 4  # the page parses and shows the body
  done
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print NR ? v[int(NR / 2) + 1] : "-" }'; }

times=()
psses=()
answered=()
later=()
for run in $(seq "$runs"); do
  start=$(date +%s%N)
  "$exe" >/dev/null 2>&1 &
  host=$!
  shown=""
  main=""
  for _ in $(seq 6000); do
    if main=$(main_window); then shown=$(date +%s%N); break; fi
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
  memory "$host"
  psses+=("$((pss / 1024))")
  echo "run $run: main shown after ${ms} ms; resident memory rss $((rss / 1024)) MiB, pss $((pss / 1024)) MiB$rows"
  if [ -n "${QUILLON_BENCH_ANSWER_URL:-}" ] && send_twice "$main"; then
    memory "$host"
    answered+=("$((pss / 1024))")
    echo "run $run: after two answers: rss $((rss / 1024)) MiB, pss $((pss / 1024)) MiB$rows"
    sleep 15
    memory "$host"
    later+=("$((pss / 1024))")
    echo "run $run: 15 s later: rss $((rss / 1024)) MiB, pss $((pss / 1024)) MiB$rows"
  fi
  # Close main: the host stops the service and ends.
  xdotool windowactivate --sync "$main" key alt+F4 >/dev/null 2>&1
  for _ in $(seq 100); do kill -0 "$host" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$host" 2>/dev/null && kill "$host"
  wait "$host" 2>/dev/null
done

if [ ${#times[@]} -gt 0 ]; then
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  echo "start to main shown: median ${sorted[$(( ${#sorted[@]} / 2 ))]} ms, min ${sorted[0]} ms, max ${sorted[-1]} ms over ${#sorted[@]} runs"
  # Read by desktop_bench.sh: start ms, settled PSS MiB, PSS after the answers and 15 s later MiB ("-" without them).
  echo "median: $(median "${times[@]}") ms $(median "${psses[@]}") MiB $( [ ${#answered[@]} -gt 0 ] && median "${answered[@]}" || echo -) MiB $( [ ${#later[@]} -gt 0 ] && median "${later[@]}" || echo -) MiB"
fi
