#!/usr/bin/env bash
# Runs every suite; fails if any failed.
set -u
cd "$(dirname "$0")/.."
build=${1:-build}
failed=()

echo "== Lint (ESLint, Prettier, clang-format, clang-tidy)"
bash scripts/lint.sh "$build" || failed+=("lint")

echo "== C++ (CTest)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || failed+=("C++")

echo "== Front-end units (Vitest)"
(cd frontend && npx ng test --watch=false) || failed+=("Vitest")

echo "== End-to-end (Playwright, Chromium)"
(cd frontend && npx playwright test) || failed+=("end-to-end")

echo "== Desktop app in WebKit (WebDriver, Xvfb)"
bash scripts/test-webkit.sh || failed+=("WebKit")

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED suites: ${failed[*]}"
  exit 1
fi
echo "All suites passed."
