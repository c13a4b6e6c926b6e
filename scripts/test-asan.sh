#!/usr/bin/env bash
# Runs the C++ suites of a sanitizer build. Every process the tests start
# (services, hosts) writes its sanitizer reports to one folder, so a finding in
# a child whose exit code a test does not look at still fails the run.
set -u
cd "$(dirname "$0")/.."
build=${1:-build-asan}
logs="$(pwd)/$build/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"

# Full allocation stacks, so suppressions can match the library functions deep in them.
export ASAN_OPTIONS="log_path=$logs/asan:detect_leaks=1:fast_unwind_on_malloc=0:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="log_path=$logs/ubsan:suppressions=$(pwd)/scripts/ubsan.supp:print_stacktrace=1:halt_on_error=1"

ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
status=$?

reports=("$logs"/*)
if [ -e "${reports[0]}" ]; then
  for report in "${reports[@]}"; do
    echo "== $report"
    cat "$report"
  done
  echo "Sanitizer findings: ${#reports[@]} report(s) in $logs"
  status=1
fi
exit $status
