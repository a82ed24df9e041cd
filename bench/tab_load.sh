#!/usr/bin/env bash
# Opening and loading a generated log in a real tab, and lnav loading the same file headless
# (the reference), in one run; prints the figures and ratios.
#   tab-end      the tab as opened, until it shows the file's last window
#   tab          the tab as opened, until it has read back to the file's first line (tab-follow:
#                with following on);
#                then the matches pane shown for the Error rule and switched to Warning, Page
#                Down held for 10 s at the top, the middle and the end, and the whole text
#                searched again
# Usage: bench/tab_load.sh [SIZE_MB (100) | FILE]
# A FILE is loaded as it is (a compressed log included: the tab then reads all of its text in
# every mode). TAB_LOAD_MODES limits the modes run (default: "tab-end tab tab-follow").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-100}
build="$root/build/bench-tab-load"
if [ -f "$size" ]; then
  log=$size
else
  log="${TMPDIR:-/tmp}/corvane-tab-load-${size}MB.log"
fi
modes=${TAB_LOAD_MODES:-tab-end tab tab-follow}

"$root/scripts/setup"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_WERROR=ON >/dev/null
ninja -C "$build" -j2 tab_load >/dev/null
[ -s "$log" ] || python3 "$root/bench/gen_log.py" "$size" "$log"
# The text's size: the uncompressed one for a compressed file (memory is measured against it).
bytes=$(stat -L -c %s "$log")
case "$(head -c 6 "$log" | od -An -tx1 | tr -d ' \n')" in
  1f8b*) bytes=$(gzip -dc "$log" | wc -c) ;;
  425a68*) bytes=$(bzip2 -dc "$log" | wc -c) ;;
  fd377a585a00) bytes=$(xz -dc "$log" | wc -c) ;;
  28b52ffd*) bytes=$(zstd -dc "$log" | wc -c) ;;
esac

# lnav, headless: load the whole file and filter it, as a user would to find the errors.
lnav_home=$(mktemp -d)
trap 'rm -rf "$lnav_home"' EXIT
start=$(date +%s.%N)
HOME="$lnav_home" lnav -n -c ':filter-in ERROR' "$log" </dev/null >/dev/null
lnav_s=$(echo "$(date +%s.%N) - $start" | bc)
echo "lnav total_s=$lnav_s"

# shellcheck source=../scripts/lib/xvfb.sh
source "$root/scripts/lib/xvfb.sh"
start_xvfb
# The first client of a fresh display loads the GL stack: warm the display first.
"$build/bench/tab_load" /dev/null tab-end >/dev/null 2>&1 || true

declare -A total worst rss growth lines
pane="" page_down_worst=0 research_s=0 research_worst=0
# The "tab" run then searches the whole text again for a pattern (as after a rule change) and
# reports when the answer was in and the longest stall meanwhile.
research="elapsed=[0-9.]+s"
for mode in $modes; do
  if [ "$mode" = tab ]; then
    out=$(TAB_LOAD_PAGE_DOWN=1 TAB_LOAD_PANE=1 "$build/bench/tab_load" "$log" "$mode" "$research" 2>/dev/null)
    pane=$(echo "$out" | grep '^pane ' || true)
    page_down_worst=$(echo "$out" | sed -n 's/^page-down worst_ms=//p')
    research_s=$(echo "$out" | sed -n 's/^search answered_s=//p')
    research_worst=$(echo "$out" | sed -n 's/^search worst_ms=//p')
  else
    out=$("$build/bench/tab_load" "$log" "$mode" 2>/dev/null)
  fi
  line=$(echo "$out" | tail -1)
  echo "$line"
  for field in $line; do
    case $field in
      total_s=*) total[$mode]=${field#*=} ;;
      worst_ms=*) worst[$mode]=${field#*=} ;;
      rss_mb=*) rss[$mode]=${field#*=} ;;
      rss_growth_mb=*) growth[$mode]=${field#*=} ;;
      lines=*) lines[$mode]=${field#*=} ;;
    esac
  done
done

if [ "$modes" = tab-end ]; then
  # The end alone: its time and memory.
  awk -v l="$lnav_s" -v e="${total[tab-end]}" -v we="${worst[tab-end]}" -v g="${growth[tab-end]}" -v n="$bytes" 'BEGIN {
  printf "last lines shown    tab-end %.2f s / lnav %.2f s: ratio %.2f   (target <= 1)\n", e, l, e / l
  printf "longest stall       tab-end %.0f ms   (target <= 50 ms)\n", we
  printf "memory              tab-end %.0f MB resident more than before, %.3f MB per MB of text   (target <= 0.1 + 100 MB)\n", g, g * 1e6 / n
}'
  exit 0
fi
# Modes not run (TAB_LOAD_MODES) print as 0.
awk -v l="$lnav_s" -v e="${total[tab-end]:-0}" -v t="${total[tab]:-0}" -v f="${total[tab-follow]:-0}" \
    -v we="${worst[tab-end]:-0}" -v wt="${worst[tab]:-0}" -v wf="${worst[tab-follow]:-0}" \
    -v gt="${growth[tab]:-0}" -v n="$bytes" -v rs="$research_s" -v rw="$research_worst" -v pd="$page_down_worst" \
    -v pf="$(echo "$pane" | sed -n 's/.*filled_ms=\([0-9.]*\).*/\1/p')" \
    -v ps="$(echo "$pane" | sed -n 's/.*switched_ms=\([0-9.]*\).*/\1/p')" 'BEGIN {
  printf "last lines shown    tab-end %.2f s / lnav %.2f s: ratio %.2f   (target <= 1)\n", e, l, e / l
  printf "whole file read     tab %.2f s, tab-follow %.2f s / lnav: ratio %.2f, %.2f   (target <= 0.5)\n", t, f, t / l, f / l
  printf "longest stall       tab-end %.0f ms   tab %.0f ms   tab-follow %.0f ms   (target <= 50 ms)\n", we, wt, wf
  printf "memory               tab %.0f MB resident more than before, %.3f MB per MB of file   (target <= 0.1 + 100 MB)\n", gt, gt * 1e6 / n
  printf "Page Down held      longest stall %.0f ms (target <= 50 ms)\n", pd
  printf "re-search of it     answered after %.2f s (target <= 1.5), longest stall %.0f ms (target <= 50 ms)\n", rs, rw
  printf "matches pane        Error lines listed in %.0f ms (target <= 200 ms), Warning in %.0f ms (target <= 300 ms);\n", pf, ps
  printf "                    lnav loading and filtering in: %.2f s, ratio %.3f\n", l, pf / 1000 / l
}'
