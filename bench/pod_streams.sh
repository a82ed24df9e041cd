#!/usr/bin/env bash
# One pod log reader following many pods of two containers of the fake cluster API server, every
# stream ended after 1000 lines, with kubectl on one of the same streams as the per-stream
# reference (see bench/pod_streams.cpp).
# Usage: bench/pod_streams.sh [PODS (20)] [SECONDS (10)] [LINE_BYTES (200)] [LINES_PER_SECOND (500)]
#        [HISTORY_SECONDS (0)] [PERIOD_MS (the program's cycle, 500; 0: no pause between cycles)]
#    or: bench/pod_streams.sh replicas
#        three replicas whose tab opens on 10 s of interleaved history, then 30 s of live lines, each
#        stream ended by the server after its history and every 10 s while live (3 30 200 100 10)
set -euo pipefail
if [ "${1:-}" = replicas ]; then set -- 3 30 200 100 10; fi
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench-pods"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=ON -DCORVANE_BENCH=ON \
  -DCORVANE_WERROR=ON >/dev/null
ninja -C "$build" -j2 pod_streams >/dev/null
exec "$build/bench/pod_streams" "$@"
