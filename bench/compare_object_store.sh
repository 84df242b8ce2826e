#!/usr/bin/env bash
# Upload and download of one file (1 GiB by default) through the worker
# node's object-store client and through curl --aws-sigv4, against the same
# s3rver on 127.0.0.1. The file lives in a temporary folder that is removed
# at the end.
#
#   bench/compare_object_store.sh BUILD_DIR [MiB]
# BUILD_DIR holds object_store_bench (configure with -DVENNEL_BENCH=ON) and
# the s3rver the worker tests installed (test_servers/).
set -euo pipefail
build=${1:?build directory}
mib=${2:-1024}
work=$(mktemp -d)
trap 'kill "${s3pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT

node "$build/test_servers/node_modules/.bin/s3rver" -a 127.0.0.1 -p 0 -d "$work/s3" --silent >"$work/s3.out" 2>&1 &
s3pid=$!
for _ in $(seq 100); do
  port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/s3.out")
  [ -n "$port" ] && break
  sleep 0.1
done
endpoint="127.0.0.1:$port"
head -c "$((mib * 1048576))" /dev/urandom >"$work/file.bin"

"$build/bench/object_store_bench" "$endpoint" S3RVER S3RVER "$work/file.bin"

sig=(--aws-sigv4 "aws:amz:us-east-1:s3" --user S3RVER:S3RVER -H "x-amz-content-sha256: UNSIGNED-PAYLOAD")
curl -s -o /dev/null "${sig[@]}" -X PUT "http://$endpoint/bench" || true
start=$(date +%s.%N)
curl -sf -o /dev/null "${sig[@]}" -T "$work/file.bin" "http://$endpoint/bench/curl.bin"
mid=$(date +%s.%N)
curl -sf "${sig[@]}" -o "$work/curl.back" "http://$endpoint/bench/curl.bin"
end=$(date +%s.%N)
echo "curl upload $(echo "$mid - $start" | bc) s"
echo "curl download $(echo "$end - $mid" | bc) s"
