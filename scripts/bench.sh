#!/usr/bin/env bash
# Runs every benchmark that prints figures.
set -u
cd "$(dirname "$0")/.."
build=${1:-build}
for b in "$build"/bench/*; do
  [ -x "$b" ] && [ -f "$b" ] && { echo "== $(basename "$b")"; "$b"; }
done
# The desktop application, when staged (needs Xvfb; the service uses port 5555).
if [ -x "$build/stage/quillon" ] && [ -x "$build/stage/bin/Quillon.Api.exe" ]; then
  echo "== desktop"
  host/bench/desktop_bench.sh "$build/stage/quillon" 3 2>/dev/null
fi
# The page's figures in Chromium against the real service (built front end, staged service).
if [ -x "$build/stage/bin/Quillon.Api.exe" ]; then
  echo "== page"
  (cd frontend && QUILLON_API_EXE="$(realpath "../$build/stage/bin/Quillon.Api.exe")" npx playwright test --config e2e/bench/bench.config.ts --reporter=line)
fi
