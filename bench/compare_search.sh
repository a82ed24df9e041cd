#!/usr/bin/env bash
# Throughput of search() against ripgrep and grep on the same generated realistic log.
#   bench/compare_search.sh [SIZE_MB]      (default 50)
# search runs the three default rules with the search rule set to "(?i).*GET.*" and produces
# every match position; rg and grep only count the lines matching the Error and Warning
# patterns (rg also once with the search pattern added). All figures are MB (10^6 bytes) per
# second of CPU time (user + system), best of several runs, measured in this one run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size_mb=${1:-50}
build="$root/build/bench-release"  # shared with the other benchmarks, configured the same way
log="${TMPDIR:-/tmp}/corvane-bench-${size_mb}MB.log"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_WERROR=ON >/dev/null
cmake --build "$build" --target search_bench -j 2 >/dev/null
[ -s "$log" ] || python3 "$root/bench/gen_log.py" "$size_mb" "$log"
cat "$log" >/dev/null  # warm the page cache so that every contender reads from memory

bytes=$(stat -c %s "$log")
runs=5
error='.*\s((?i)error|fatal|failed(?-i))\s.*'
warning='.*\s((?i)warn(?-i))\s.*'
search_rule='(?i).*GET.*'
# grep -E has no inline flags: the same patterns spelled with bracket expressions.
grep_error='.*[[:space:]]([Ee][Rr][Rr][Oo][Rr]|[Ff][Aa][Tt][Aa][Ll]|[Ff][Aa][Ii][Ll][Ee][Dd])[[:space:]].*'
grep_warning='.*[[:space:]]([Ww][Aa][Rr][Nn])[[:space:]].*'

# Best CPU seconds of one run of the command, over $runs runs.
best_cpu() {
  local best=""
  for _ in $(seq "$runs"); do
    local t
    # Not /dev/null: grep notices it and stops at the first match.
    t=$( { TIMEFORMAT='%U %S'; time "$@" >"$build/compare_search.out"; } 2>&1 | awk '{print $1 + $2}')
    best=$(awk -v a="$t" -v b="$best" 'BEGIN { print (b == "" || a < b) ? a : b }')
  done
  echo "$best"
}
mbps() { awk -v b="$bytes" -v s="$1" 'BEGIN { printf "%.0f", (s > 0 ? b / 1e6 / s : 0) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "log: $log ($(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB)"
bench_out=$("$build/bench/search_bench" "$log" "$search_rule" "$runs")
echo "$bench_out" | sed 's/^/  /'
value() { echo "$bench_out" | awk -F': ' -v k="$1" '$1 == k { print $2 }'; }

export LC_ALL=C.UTF-8
rg_s=$(best_cpu rg -c -e "$error" -e "$warning" "$log")
rg3_s=$(best_cpu rg -c -e "$error" -e "$warning" -e "$search_rule" "$log")
grep_s=$(best_cpu grep -cE -e "$grep_error" -e "$grep_warning" "$log")
echo "  rg_count_lines: $(rg -c -e "$error" -e "$warning" "$log")"
echo "  grep_count_lines: $(grep -cE -e "$grep_error" -e "$grep_warning" "$log")"

search=$(value search_chunks_mb_s)
rescan=$(value search_rescan_mb_s)
rg=$(mbps "$rg_s")
rg3=$(mbps "$rg3_s")
grep=$(mbps "$grep_s")
echo
printf '%-44s %8s MB/s\n' "decode_data (whole text at once)" "$(value decode_mb_s)"
printf '%-44s %8s MB/s\n' "decode_data (512000-byte chunks)" "$(value decode_chunks_mb_s)"
printf '%-44s %8s MB/s\n' "decode_data (chunks without CR: fast path)" "$(value decode_fast_path_chunks_mb_s)"
printf '%-44s %8s MB/s\n' "search, new text in 512000-byte chunks" "$search"
printf '%-44s %8s MB/s\n' "search, new text, whole text at once" "$(value search_mb_s)"
printf '%-44s %8s MB/s\n' "search, full re-search of the whole text" "$rescan"
printf '%-44s %8s MB/s\n' "search_reference (per line, per rule)" "$(value search_reference_mb_s)"
printf '%-44s %8s MB/s\n' "rg -c -e E -e W" "$rg"
printf '%-44s %8s MB/s\n' "rg -c -e E -e W -e S" "$rg3"
printf '%-44s %8s MB/s\n' "grep -cE -e E -e W" "$grep"
echo
echo "ratio search/rg:        $(ratio "$search" "$rg")   (full re-search: $(ratio "$rescan" "$rg"); target >= 1.0)"
echo "ratio search/rg (E,W,S): $(ratio "$search" "$rg3")"
echo "ratio search/grep:      $(ratio "$search" "$grep")"
echo "ratio reference/rg:     $(ratio "$(value search_reference_mb_s)" "$rg")"
