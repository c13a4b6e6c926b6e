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
