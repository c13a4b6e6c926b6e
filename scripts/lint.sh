#!/usr/bin/env bash
# Static checks: ESLint and Prettier on the front end, clang-tidy and
# clang-format on the project's own C++. Every check runs; fails if any failed.
#
#   scripts/lint.sh [build folder]                   every file (CI, make test)
#   scripts/lint.sh [build folder] --changed [base]  only what differs from base (default main),
#                                                    committed or not; clang-tidy also reads the
#                                                    sources that include a changed header
set -u
cd "$(dirname "$0")/.."
build=${1:-build}
mode=${2:-all}
base=${3:-main}
jobs=${LINT_JOBS:-$(nproc)}
root=$(pwd)
failed=()
# ESLint's and Prettier's records of checked files, kept outside the checkout and keyed by
# content, so a fresh clone on the same machine checks only what differs.
lint_cache=${XDG_CACHE_HOME:-$HOME/.cache}/quillon
mkdir -p "$lint_cache"
eslint_cache=(--cache --cache-strategy content --cache-location "$lint_cache/eslint/")
prettier_cache=(--cache --cache-strategy content --cache-location "$lint_cache/prettier-cache")

if [ "$mode" = "--changed" ]; then
  # Committed since the branch left base, staged, unstaged and untracked; deleted files drop out.
  mapfile -t changed < <({
    git diff --name-only --diff-filter=d "$(git merge-base "$base" HEAD)"
    git ls-files --others --exclude-standard
  } | sort -u | while read -r f; do [ -f "$f" ] && echo "$f"; done)
  echo "Linting ${#changed[@]} file(s) changed against $base"
else
  mapfile -t changed < <(git ls-files)
fi

# Front-end files, relative to frontend/.
mapfile -t web < <(printf '%s\n' "${changed[@]}" | grep -E '^frontend/' | sed 's|^frontend/||')
mapfile -t web_code < <(printf '%s\n' "${web[@]}" | grep -E '\.(ts|js|mjs)$')
mapfile -t web_pretty < <(printf '%s\n' "${web[@]}" | grep -E '^(src|e2e)/|^[^/]+\.(ts|js)$')
# Tracked or new C++ only: build output and generated sources stay out.
mapfile -t cpp < <(printf '%s\n' "${changed[@]}" | grep -E '^(backend|host)/.*\.(cpp|hpp|h|h\.in)$')

echo "-- ESLint"
if [ "$mode" != "--changed" ]; then
  (cd frontend && npx eslint "${eslint_cache[@]}" .) || failed+=("eslint")
elif [ ${#web_code[@]} -gt 0 ]; then
  (cd frontend && npx eslint "${eslint_cache[@]}" --no-warn-ignored "${web_code[@]}") || failed+=("eslint")
fi

echo "-- Prettier"
if [ "$mode" != "--changed" ]; then
  (cd frontend && npx prettier "${prettier_cache[@]}" --check --log-level warn src e2e '*.ts' '*.js') || failed+=("prettier")
elif [ ${#web_pretty[@]} -gt 0 ]; then
  (cd frontend && npx prettier "${prettier_cache[@]}" --check --log-level warn --ignore-unknown "${web_pretty[@]}") || failed+=("prettier")
fi

echo "-- clang-format"
if [ ${#cpp[@]} -gt 0 ]; then
  clang-format --dry-run -Werror "${cpp[@]}" || failed+=("clang-format")
fi

# The sources whose compile read one of the given files (a changed header), from the
# build's dependency files; each object compiles in the folder above its CMakeFiles/.
including() {
  local dep header
  for header in "$@"; do
    grep -rlF --include='*.o.d' -e "/$header" "$build" 2>/dev/null
  done | sort -u | while read -r dep; do
    local dir=${dep%%/CMakeFiles/*}
    local src
    src=$(sed -n '2{s/^ *//;s/ .*//;p;q}' "$dep")
    [ -n "$src" ] && realpath -m --relative-to="$root" "$(cd "$dir" && realpath -m "$src")"
  done
}

# A regular expression for exactly these sources (paths relative to the checkout).
units_pattern() {
  echo "^$root/($(printf '%s\n' "$@" | sed 's/[.+]/\\&/g' | paste -sd'|'))\$"
}

echo "-- clang-tidy"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure the build first"
  failed+=("clang-tidy")
else
  if [ "$mode" = "--changed" ]; then
    mapfile -t headers < <(printf '%s\n' "${cpp[@]}" | grep -vE '\.cpp$')
    mapfile -t units < <({
      printf '%s\n' "${cpp[@]}" | grep -E '\.cpp$'
      [ ${#headers[@]} -gt 0 ] && including "${headers[@]}"
    } | grep -E '^(backend|host)/' | sort -u)
    pattern=""
    if [ ${#units[@]} -gt 0 ]; then
      pattern=$(units_pattern "${units[@]}")
    fi
  else
    pattern="^$root/(backend|host)/"
  fi
  # A unit that passed with the same command, checks and inputs is not checked again.
  if [ -n "$pattern" ]; then
    mapfile -t units < <(/usr/bin/python3 scripts/tidy-cache.py pending "$build" "$pattern")
    echo "${#units[@]} unit(s) to check"
    pattern=""
    if [ ${#units[@]} -gt 0 ]; then
      pattern=$(units_pattern "${units[@]}")
    fi
  fi
  if [ -n "$pattern" ]; then
    # The build judges compiler warnings (-Werror there); here only the checks count.
    run-clang-tidy-22 -p "$build" -j "$jobs" -quiet -extra-arg=-Wno-error "$pattern" >"$build/clang-tidy.log" 2>&1
    status=$?
    grep -E '(warning|error): ' "$build/clang-tidy.log" | sort -u
    if [ $status -eq 0 ]; then
      /usr/bin/python3 scripts/tidy-cache.py passed "$build"
    else
      tail -n 20 "$build/clang-tidy.log"
      failed+=("clang-tidy")
    fi
  fi
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "Lint FAILED: ${failed[*]}"
  exit 1
fi
echo "Lint passed."
