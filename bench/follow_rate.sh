#!/usr/bin/env bash
# A real tab following a file written at 2, 8 and 50 MB/s (see bench/follow_rate.cpp): the
# rate it shows, how far behind it is when the writer stops, and whether it said so.
# Usage: bench/follow_rate.sh [SECONDS (60)] [RATES (2 8 50)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
rates=("${@:-2 8 50}")
build="$root/build/bench-tab-load"

"$root/scripts/setup"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_WERROR=ON >/dev/null
ninja -C "$build" -j2 follow_rate >/dev/null

# shellcheck source=../scripts/lib/xvfb.sh
source "$root/scripts/lib/xvfb.sh"
start_xvfb
for rate in ${rates[*]}; do
  "$build/bench/follow_rate" "$rate" "$seconds" 2>/dev/null | tail -1
done
