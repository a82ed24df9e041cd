#!/usr/bin/env bash
# Ingestion throughput next to plain tools on the same generated log, all in one run.
# Usage: bench/compare_ingest.sh [SIZE_MB (100)] [ROUNDS (3)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-100}
rounds=${2:-3}
build="$root/build/bench-release"
log="${TMPDIR:-/tmp}/corvane-bench-${size}MB.log"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_WERROR=ON >/dev/null
ninja -C "$build" -j2 ingest_bench >/dev/null

[ -s "$log" ] || python3 "$root/bench/gen_log.py" "$size" "$log"
bytes=$(stat -c %s "$log")
cat "$log" >/dev/null  # warm the page cache so that every contender reads from memory

# Best wall time in seconds of ROUNDS runs of a command.
best() {
  local best=
  for _ in $(seq "$rounds"); do
    local start end t
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}
report() {
  awk -v name="$1" -v t="$2" -v n="$bytes" 'BEGIN { printf "%-34s %8.1f MB/s  (%.3f s)\n", name, n / 1e6 / t, t }'
}

# The pattern of the default Error rule.
pattern='.*\s((?i)error|fatal|failed(?-i))\s.*'
echo "cat and rg: best wall time of $rounds runs on a warm page cache"
report "cat FILE > /dev/null" "$(best cat "$log")"
report "rg -c (Error rule pattern)" "$(best rg -c "$pattern" "$log")"
"$build/bench/ingest_bench" "$log" "$rounds" 2>/dev/null
