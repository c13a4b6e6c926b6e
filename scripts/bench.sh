#!/usr/bin/env bash
# Runs every benchmark, then prints one table: each figure of Quillon, the
# reference measured in the same run, and the ratio quillon / reference.
#
# A benchmark reports a figure as one line of its output:
#   figure<TAB>name<TAB>quillon<TAB>reference<TAB>unit     (reference "-" when there is none)
# (backend/bench/figure.hpp prints it for C++); everything else it prints is shown as it comes.
# Picked up with no change here:
#   - every executable in <build>/bench (CMake: RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench),
#   - the page benchmarks, *.bench.ts under frontend/e2e/bench (Playwright, its bench.config.ts), in
#     Chromium and, in desktop-app.bench.ts, also in the staged desktop app (WebKitGTK, through WebDriver).
# A benchmark of another kind is one `run` line at the end.
# The benchmarks open fixed ports (5555, 4200): run this inside a private network namespace.
set -u
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
failed=()

# run NAME COMMAND...: shows the output, keeps the figure rows, notes a failure.
run() {
  local name=$1
  shift
  echo "== $name"
  "$@" 2>&1 | while IFS= read -r line; do
    if [[ $line == *$'figure\t'* ]]; then
      printf '%s\n' "figure${line#*$'figure'}" >>"$rows"
    else
      printf '%s\n' "$line"
    fi
  done
  local status=${PIPESTATUS[0]}
  [ "$status" -eq 0 ] || failed+=("$name (exit $status)")
}

table() {
  awk -F'\t' '
    function shown(v, unit) { return v == "-" ? "-" : sprintf(v < 10 ? "%.3f %s" : "%.1f %s", v, unit) }
    BEGIN { printf "%-62s %14s %14s %8s\n", "figure", "quillon", "reference", "ratio" }
    {
      ratio = ($4 == "-" || $4 + 0 == 0) ? "-" : sprintf("%.2f", $3 / $4)
      printf "%-62s %14s %14s %8s\n", $2, shown($3, $5), shown($4, $5), ratio
    }' "$rows"
}

for b in "$build"/bench/*; do
  [ -x "$b" ] && [ -f "$b" ] && run "$(basename "$b")" "$b"
done
if compgen -G "frontend/e2e/bench/*.bench.ts" >/dev/null; then
  # Against the staged service when there is one, as the desktop app runs it.
  api="$build/stage/bin/Quillon.Api.exe"
  [ -x "$api" ] && export QUILLON_API_EXE="$(realpath "$api")"
  # On a display of its own: desktop-app.bench.ts runs the same steps in the staged desktop app too.
  run "page" bash host/tests/run_with_display.sh bash -c 'cd frontend && npx playwright test --config e2e/bench/bench.config.ts --reporter=line'
fi
# The desktop application, when staged; on its own Xvfb displays.
if [ -x "$build/stage/quillon" ] && [ -x "$build/stage/bin/Quillon.Api.exe" ]; then
  run "desktop" host/bench/desktop_bench.sh "$build/stage/quillon" 3
fi

echo
table
if [ ${#failed[@]} -gt 0 ]; then
  printf 'failed: %s\n' "${failed[@]}"
  exit 1
fi
