#!/usr/bin/env bash
# Desktop figures: start-up time, settled PSS, and PSS after the page has shown
# two 1 MB JSON answers, of the application as built (its hardware-acceleration
# policy and its web memory limit), against WebKit's default policy and against
# no memory limit as the references, measured in the same run. Each on its own
# Xvfb display; the answers come from a loopback
# server (Debian's Python), so run this inside a private network namespace.
# Memory is PSS from /proc/<pid>/smaps_rollup, summed over the host and every
# process below it (web and network processes, the back-end service): PSS
# charges each shared page to its sharers in equal parts, so the sum counts
# the WebKit and GTK libraries that all processes map once, where RSS counts
# them in each; and smaps_rollup is the kernel's total over every mapping
# (file-backed, anonymous, shared memory of the compositor), so nothing the
# processes hold is left out. A reading of only some mappings of smaps, or of
# the private pages alone, comes out lower.
# Prints rows for scripts/bench.sh ("figure<TAB>name<TAB>quillon<TAB>reference<TAB>unit").
# Usage: desktop_bench.sh <staged quillon executable> [runs]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=${1:?usage: desktop_bench.sh <quillon executable> [runs]}
runs=${2:-3}

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-desktop-bench.XXXXXX")
peer=""
cleanup() {
  [ -n "$peer" ] && kill "$peer" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# 1 MB of JSON, an array of small records as an API would answer.
/usr/bin/python3 - "$work/answer.json" <<'PY'
import json, sys
items, size = [], 2
while size < 1 << 20:
    item = {"id": len(items), "name": f"item {len(items)}", "tags": ["alpha", "beta"], "active": True,
            "nested": {"score": len(items) * 1.5, "note": "n" * 40}}
    items.append(item)
    size += len(json.dumps(item)) + 2
open(sys.argv[1], "w").write(json.dumps(items))
PY
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
/usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$work" "$port" >"$work/peer.log" 2>&1 &
peer=$!
for _ in $(seq 100); do
  /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port))" 2>/dev/null && break
  sleep 0.1
done
export QUILLON_BENCH_ANSWER_URL="http://127.0.0.1:$port/answer.json" QUILLON_BENCH_ANSWER_LOG="$work/peer.log"

measure() {
  QUILLON_HARDWARE_ACCELERATION=$1 "$here/../tests/run_with_display.sh" "$here/startup_bench.sh" "$exe" "$runs" |
    tee /dev/stderr | awk '/^median:/ { print $2, $4, $6, $8 }'
}
echo "memory: PSS of /proc/<pid>/smaps_rollup, summed over the host and every process below it"
read -r ms pss answered later < <(measure "")
read -r ref_ms ref_pss ref_answered _ < <(measure default)
read -r _ free_pss free_answered free_later < <(QUILLON_WEB_MEMORY_LIMIT_MB=0 measure "")
row() { printf 'figure\t%s\t%s\t%s\t%s\n' "$1" "${2:--}" "${3:--}" "$4"; }
row "desktop start to main shown (median)" "$ms" "$ref_ms" ms
row "desktop settled PSS, all processes (target 300)" "$pss" "$ref_pss" MiB
row "desktop PSS after two 1 MB JSON answers (target 450)" "$answered" "$ref_answered" MiB
row "desktop settled PSS, memory limit against none" "$pss" "$free_pss" MiB
row "desktop PSS after two 1 MB answers, memory limit against none" "$answered" "$free_answered" MiB
row "desktop PSS 15 s after two 1 MB answers, limit against none" "$later" "$free_later" MiB
