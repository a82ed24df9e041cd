#!/usr/bin/env bash
# Loading a generated log into a real tab (follow off and on) next to a bare source view + map
# fed the same text and tags, all on one Xvfb display in one run; prints the figures and ratios.
# Usage: bench/tab_load.sh [SIZE_MB (20)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-20}
build="$root/build/bench-tab-load"
log="${TMPDIR:-/tmp}/corvane-tab-load-${size}MB.log"

# GCC 12 raises false array-bounds and maybe-uninitialized alarms in optimised builds; the
# regular (Debug) builds still check them.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-Wno-maybe-uninitialized -Wno-array-bounds" >/dev/null
ninja -C "$build" -j2 tab_load >/dev/null
[ -s "$log" ] || python3 "$root/bench/gen_log.py" "$size" "$log"
bytes=$(stat -c %s "$log")

# shellcheck source=../scripts/lib/xvfb.sh
source "$root/scripts/lib/xvfb.sh"
start_xvfb
# The first client of a fresh display loads the GL stack: warm the display first.
"$build/bench/tab_load" /dev/null bare >/dev/null 2>&1 || true

declare -A total worst rss growth
for mode in bare tab tab-follow; do
  line=$("$build/bench/tab_load" "$log" "$mode" 2>/dev/null | tail -1)
  echo "$line"
  for field in $line; do
    case $field in
      total_s=*) total[$mode]=${field#*=} ;;
      worst_ms=*) worst[$mode]=${field#*=} ;;
      rss_mb=*) rss[$mode]=${field#*=} ;;
      rss_growth_mb=*) growth[$mode]=${field#*=} ;;
    esac
  done
done

awk -v b="${total[bare]}" -v t="${total[tab]}" -v f="${total[tab-follow]}" \
    -v wb="${worst[bare]}" -v wt="${worst[tab]}" -v wf="${worst[tab-follow]}" \
    -v rt="${rss[tab]}" -v gt="${growth[tab]}" -v rf="${rss[tab-follow]}" -v n="$bytes" 'BEGIN {
  printf "total time      tab/bare %.2f   tab-follow/bare %.2f   (target <= 1.10)\n", t / b, f / b
  printf "longest stall   bare %.0f ms   tab %.0f ms   tab-follow %.0f ms   (target <= 100 ms)\n", wb, wt, wf
  printf "memory          tab RSS %.0f MB = %.1f x file (growth during the load %.0f MB = %.1f x)\n", rt, rt * 1e6 / n, gt, gt * 1e6 / n
}'
