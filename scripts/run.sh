#!/usr/bin/env bash
# Starts the desktop application when a display is present; otherwise the
# back-end service plus the front end served for a browser.
set -u
cd "$(dirname "$0")/.."
stage=${1:-build/stage}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$stage/quillon" ]; then
  exec "$stage/quillon"
fi

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; }
trap cleanup EXIT INT TERM

if [ -x "$stage/bin/Quillon.Api.exe" ]; then
  "$stage/bin/Quillon.Api.exe" &
  pids+=($!)
  echo "Back-end service: http://localhost:5555/api"
fi
(cd frontend && exec npx http-server dist/quillon-frontend/browser -p 4200 -a localhost -c-1 -s) &
pids+=($!)
echo "No display found: open http://localhost:4200 in a browser (Ctrl+C stops)."
wait
