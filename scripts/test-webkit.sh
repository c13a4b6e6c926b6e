#!/usr/bin/env bash
# The staged desktop app in its own engine: WebKit's WebDriver server starts it with
# --automation on an Xvfb display with a window manager; the Playwright runner runs the
# specs of frontend/e2e/webkit (arguments go to it).
set -u
cd "$(dirname "$0")/.."
root=$(pwd)
exec bash host/tests/run_with_display.sh bash -c 'cd "$1/frontend" && shift && npx playwright test -c playwright.webkit.config.ts "$@"' _ "$root" "$@"
