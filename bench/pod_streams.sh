#!/usr/bin/env bash
# One pod log reader following many pods of two containers of the fake cluster API server, every
# stream ended after 1000 lines, with kubectl on one of the same streams as the per-stream
# reference (see bench/pod_streams.cpp).
# Usage: bench/pod_streams.sh [PODS (20)] [SECONDS (10)] [LINE_BYTES (200)] [LINES_PER_SECOND (500)]
#        [HISTORY_SECONDS (0)] [PERIOD_MS (the program's cycle, 500; 0: no pause between cycles)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench-pods"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=ON -DCORVANE_BENCH=ON \
  -DCORVANE_WERROR=ON >/dev/null
ninja -C "$build" -j2 pod_streams >/dev/null
exec "$build/bench/pod_streams" "$@"
