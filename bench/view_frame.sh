#!/usr/bin/env bash
# The cost of a frame of a tab's text (bench/view_frame.cpp): the log text widget against the
# toolkit's text view with the same text and colours, in one run on a warm Xvfb display.
# Usage: bench/view_frame.sh [SIZE_MB (20)] [PAGES (10000)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench-tab-load"  # shared with the other view benchmarks

"$root/scripts/setup"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_WERROR=ON >/dev/null
ninja -C "$build" -j2 view_frame >/dev/null

# shellcheck source=../scripts/lib/xvfb.sh
source "$root/scripts/lib/xvfb.sh"
start_xvfb
# The first client of a fresh display loads the GL stack: warm the display first.
"$build/bench/view_frame" 1 10 >/dev/null 2>&1 || true
"$build/bench/view_frame" "${1:-20}" "${2:-10000}"
