#!/usr/bin/env bash
# One pod log reader following many pods of the fake cluster API server, with kubectl on one of
# them as the per-stream reference (see bench/pod_streams.cpp).
# Usage: bench/pod_streams.sh [PODS (50)] [SECONDS (10)] [LINE_BYTES (200)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench-pods"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=ON -DCORVANE_BENCH=ON \
  -DCORVANE_WERROR=ON >/dev/null
ninja -C "$build" -j2 pod_streams >/dev/null
exec "$build/bench/pod_streams" "$@"
