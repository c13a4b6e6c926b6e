#!/usr/bin/env bash
# Runs every benchmark that prints figures.
set -u
cd "$(dirname "$0")/.."
build=${1:-build}
for b in "$build"/bench/*; do
  [ -x "$b" ] && [ -f "$b" ] && { echo "== $(basename "$b")"; "$b"; }
done
