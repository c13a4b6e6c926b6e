#!/usr/bin/env bash
# The staged desktop app in its own engine: WebKit's WebDriver server starts it with
# --automation on an Xvfb display with a window manager; the Playwright runner runs the
# specs of frontend/e2e/webkit (arguments go to it).
#
# All of it runs in a network namespace of its own that has only a loopback interface.
# The WebDriver server has no authentication and starts whatever program a session names
# as its browser: in the machine's own namespace any local user could run commands as
# the user running the tests through it. Root gets the namespace from `unshare -n`, other
# users from `unshare -rn` (a user namespace of their own) where the system allows that.
set -u
cd "$(dirname "$0")/.."
root=$(pwd)
export PATH="$PATH:/usr/sbin:/sbin"

only_loopback() { [ "$(awk 'NR > 2 { print $1 }' /proc/net/dev)" = "lo:" ]; }

if ! only_loopback; then
  if [ -n "${QUILLON_WEBKIT_ISOLATED:-}" ]; then
    echo "test-webkit: the new network namespace has other interfaces than loopback" >&2
    exit 1
  fi
  if unshare -n true 2>/dev/null; then
    isolate=(unshare -n)
  elif unshare -rn true 2>/dev/null; then
    isolate=(unshare -rn)
  else
    echo "test-webkit: cannot make a private network namespace (unshare -n needs root;" \
      "unshare -rn needs unprivileged user namespaces, kernel.unprivileged_userns_clone=1)." \
      "The WebDriver server is not started where other users could reach it." >&2
    exit 1
  fi
  QUILLON_WEBKIT_ISOLATED=1 exec "${isolate[@]}" bash "$0" "$@"
fi

ip link set lo up 2>/dev/null
if ! ip -o link show lo | grep -q '[<,]UP[,>]'; then
  echo "test-webkit: the loopback interface of the test namespace cannot be brought up" >&2
  exit 1
fi
exec bash host/tests/run_with_display.sh bash -c 'cd "$1/frontend" && shift && npx playwright test -c playwright.webkit.config.ts "$@"' _ "$root" "$@"
