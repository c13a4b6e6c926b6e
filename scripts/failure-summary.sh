#!/usr/bin/env bash
# Prints, from the logs of test runs, what failed: the suites, the failed tests'
# names and the sanitizer summaries, so the end of a long run says it.
# Usage: failure-summary.sh <log> ...
set -u
for log in "$@"; do
  [ -f "$log" ] || continue
  echo "-- $(basename "$log")"
  # Colours and carriage returns out, so the patterns match what was shown.
  sed -e 's/\x1b\[[0-9;]*m//g' -e 's/\r$//' "$log" | awk '
    /^Lint FAILED:/ || /^FAILED suites:/ || /^Sanitizer findings:/ { print; next }
    /^-- (ESLint|Prettier|clang-format|clang-tidy)$/ { section = $0; next }
    /The following tests FAILED:/ { ctest = 1; print; next }
    ctest && /^[[:space:]]+[0-9]+ - / { print; next }
    ctest { ctest = 0 }
    /^ FAIL / && !seen[$0]++ { print; next }
    /^[[:space:]]+[0-9]+ (failed|flaky|timed out)$/ { playwright = 1; print; next }
    playwright && /^[[:space:]]+[^[:space:]].* › / { print; next }
    playwright { playwright = 0 }
    /^SUMMARY: (Address|UndefinedBehavior|Leak)Sanitizer/ && !seen[$0]++ { print; next }
    /[0-9]+ problems? \(/ && section { print section ": " $0; next }
    section && (/^\[warn\] / || /: (error|warning): / || /^\/.*\.(ts|html|css|cpp|hpp|h)$/) { print section ": " $0; next }
  ' | head -n 60
done
