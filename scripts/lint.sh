#!/usr/bin/env bash
# Static checks: ESLint and Prettier on the front end, clang-tidy and
# clang-format on the project's own C++. Every check runs; fails if any failed.
set -u
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${LINT_JOBS:-4}
failed=()

echo "-- ESLint"
(cd frontend && npx eslint .) || failed+=("eslint")

echo "-- Prettier"
(cd frontend && npx prettier --check --log-level warn src e2e '*.ts' '*.js') || failed+=("prettier")

# Tracked files only: build output and generated sources stay out.
mapfile -t cpp < <(git ls-files -- '*.cpp' '*.hpp' '*.h' '*.h.in' | grep -E '^(backend|host)/')

echo "-- clang-format"
clang-format --dry-run -Werror "${cpp[@]}" || failed+=("clang-format")

echo "-- clang-tidy"
if [ -f "$build/compile_commands.json" ]; then
  root=$(pwd)
  # The build judges compiler warnings (-Werror there); here only the checks count.
  run-clang-tidy-19 -p "$build" -j "$jobs" -quiet -extra-arg=-Wno-error "^$root/(backend|host)/" >"$build/clang-tidy.log" 2>&1
  status=$?
  grep -E '(warning|error): ' "$build/clang-tidy.log" | sort -u
  [ $status -eq 0 ] || { tail -n 20 "$build/clang-tidy.log"; failed+=("clang-tidy"); }
else
  echo "no $build/compile_commands.json: configure the build first"
  failed+=("clang-tidy")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "Lint FAILED: ${failed[*]}"
  exit 1
fi
echo "Lint passed."
