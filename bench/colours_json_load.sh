#!/usr/bin/env bash
# What a log's own colours and the structured view of JSON records cost a tab that loads a whole
# file: the same generated log read with colour codes against without them, and a JSON-lines log
# shown structured against shown raw, in one run (bench/tab_load's "tab" mode: opened, then read
# back to the file's first line).
# Usage: bench/colours_json_load.sh [SIZE_MB (100)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-100}
build="$root/build/bench-tab-load"
dir="${TMPDIR:-/tmp}"

"$root/scripts/setup"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_WERROR=ON >/dev/null
ninja -C "$build" -j2 tab_load >/dev/null
for kind in plain-of-colour colour json; do
  log="$dir/corvane-load-$kind-${size}MB.log"
  [ -s "$log" ] || python3 "$root/bench/gen_log.py" "$size" "$log" "--$kind"
done

# shellcheck source=../scripts/lib/xvfb.sh
source "$root/scripts/lib/xvfb.sh"
start_xvfb
"$build/bench/tab_load" /dev/null tab-end >/dev/null 2>&1 || true

# The best of three runs of one case: its load time in seconds.
load_s() {
  local best=""
  for _ in 1 2 3; do
    local s
    s=$("$@" 2>/dev/null | tail -1 | sed -n 's/.*total_s=\([0-9.]*\).*/\1/p')
    if [ -z "$best" ] || [ "$(echo "$s < $best" | bc)" = 1 ]; then best=$s; fi
  done
  echo "$best"
}
plain=$(load_s "$build/bench/tab_load" "$dir/corvane-load-plain-of-colour-${size}MB.log" tab)
coloured=$(load_s "$build/bench/tab_load" "$dir/corvane-load-colour-${size}MB.log" tab)
raw=$(load_s "$build/bench/tab_load" "$dir/corvane-load-json-${size}MB.log" tab)
structured=$(load_s env TAB_LOAD_STRUCTURED=1 "$build/bench/tab_load" "$dir/corvane-load-json-${size}MB.log" tab)
awk -v p="$plain" -v c="$coloured" -v r="$raw" -v s="$structured" 'BEGIN {
  printf "colours      coloured %.2f s / the same text without codes %.2f s: +%.1f %%   (target <= 10 %%)\n", c, p, (c / p - 1) * 100
  printf "JSON view    structured %.2f s / raw %.2f s: ratio %.2f   (target <= 1.5)\n", s, r, s / r
}'
