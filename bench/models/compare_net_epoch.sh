#!/usr/bin/env bash
# One training epoch of the network model's loop (net_epoch_bench: ROWS x 100
# regression, 500-500-500, batch 512) against the same network in
# python3-torch 1.13 (bench/models/peer_net_epoch.py), on THREADS threads: prints
# both epoch times and the ratio ours / torch (target: <= 1.1), and our
# batch production's share (target: <= 10 %).
#
#   bench/models/compare_net_epoch.sh
#   ROWS=50000 THREADS=1 bench/models/compare_net_epoch.sh
#
# Settings (environment): ROWS (200000), THREADS (8), BUILD (build
# directory, default build/bench; configured and built here in Release).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
ROWS="${ROWS:-200000}"
THREADS="${THREADS:-8}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"

echo "== building net_epoch_bench and the network library (Release) in $BUILD" >&2
cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target net_epoch_bench vennel_torch -- -j 3 >/dev/null
ours=$("$BUILD/bench/net_epoch_bench" "$ROWS" "$THREADS" | grep -E '^(net_epoch|epoch|roofline)')
peer=$("$PYTHON" "$here/peer_net_epoch.py" "$ROWS" "$THREADS")
echo "ours:"; echo "$ours"
echo "torch:"; echo "$peer"
awk -v a="$(echo "$ours" | awk '$1 == "epoch" {print $2}')" -v b="$(echo "$peer" | awk '$1 == "epoch" {print $2}')" \
  'BEGIN { printf "epoch ratio ours / torch %.3f  (target <= 1.1)\n", a / b }'
