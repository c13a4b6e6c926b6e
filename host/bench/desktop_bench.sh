#!/usr/bin/env bash
# Desktop figures: start-up time and settled PSS of the application as built
# (its hardware-acceleration policy), against WebKit's default policy as the
# reference, measured in the same run. Each on its own Xvfb display.
# Usage: desktop_bench.sh <staged quillon executable> [runs]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=${1:?usage: desktop_bench.sh <quillon executable> [runs]}
runs=${2:-3}
measure() {
  QUILLON_HARDWARE_ACCELERATION=$1 "$here/../tests/run_with_display.sh" "$here/startup_bench.sh" "$exe" "$runs" |
    tee /dev/stderr | awk '/^median:/ { print $2, $4 }'
}
read -r ms pss < <(measure "")
read -r ref_ms ref_pss < <(measure default)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
printf '%-34s %10s %10s %7s\n' figure quillon reference ratio
printf '%-34s %8s ms %7s ms %7s\n' "desktop start to main shown" "$ms" "$ref_ms" "$(ratio "$ms" "$ref_ms")"
printf '%-34s %7s MiB %6s MiB %7s\n' "desktop settled PSS (target 300)" "$pss" "$ref_pss" "$(ratio "$pss" "$ref_pss")"
