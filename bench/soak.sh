#!/usr/bin/env bash
# Long runs of the real program under Xvfb with the accessibility bus (as the end-to-end tests
# run it), printing their figures:
#   file-growth   a tab follows a file growing by 1 MB/s for 10 minutes: memory per MB shown
#   pods          a tab of 20 pods of the fake cluster for 10 minutes: memory per MB shown
#   tab-churn     200 file tabs opened and closed: descriptors, sockets, threads before/after
#   pod-churn     pod tabs opened and closed through the Pods dialog: the same, and the
#                 cluster's streams all closed
#   long-line     a 50 MB line that ends after a while: how long the window stops answering
#   big-file      a big log read back to its start: the slowest accessible answer meanwhile
# Usage: bench/soak.sh NAME   (settings through the environment, see each script's docstring)
# The program is a Release build in build/bench-soak, or $CORVANE_BINARY.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  file-growth) script="$root/bench/soak_file_growth.py" ;;
  pods) script="$root/bench/soak_pods.py"; export SOAK_RUN=${SOAK_RUN:-growth} ;;
  pod-churn) script="$root/bench/soak_pods.py"; export SOAK_RUN=churn ;;
  tab-churn) script="$root/tests/e2e/test_tab_churn.py"; export CORVANE_CHURN_TABS=${CORVANE_CHURN_TABS:-200} ;;
  long-line) script="$root/bench/long_line.py" ;;
  big-file) script="$root/bench/big_file_a11y.py" ;;
  *) sed -n '2,12p' "$0" >&2; exit 2 ;;
esac

"$root/scripts/setup"
binary=${CORVANE_BINARY:-}
if [ -z "$binary" ]; then
  build="$root/build/bench-soak"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF \
    -DCORVANE_BENCH=OFF -DCORVANE_WERROR=ON >/dev/null
  ninja -C "$build" -j2 corvane >/dev/null
  binary="$build/src/corvane"
fi
# Waits are long: a busy program answers late.
export CORVANE_E2E_TIMEOUT=${CORVANE_E2E_TIMEOUT:-120}
exec "$root/tests/e2e/run_e2e.sh" "$binary" "$script"
