#!/usr/bin/env bash
# Upload and download of one file (1 GiB by default) through the worker
# node's object-store client and through curl --aws-sigv4, against the same
# s3rver on 127.0.0.1, in pairs (ours, then curl) with the host's load after
# each pair. With FILES above 1 the data is split into that many files, sent
# one after another by each side (curl in one process, reusing its
# connection), as an experiment directory is. The files live in a temporary
# folder that is removed at the end.
#
#   bench/system/compare_object_store.sh BUILD_DIR [MiB [FILES [PAIRS]]]
# SERIAL=1 has our side hash each file just before sending it.
# BUILD_DIR holds object_store_bench (configure with -DVENNEL_BENCH=ON) and
# the s3rver the worker tests installed (test_servers/).
set -euo pipefail
build=${1:?build directory}
mib=${2:-1024}
nfiles=${3:-1}
pairs=${4:-1}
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
mkdir "$work/in" "$work/back"
if [ "$nfiles" -eq 1 ]; then
  head -c "$((mib * 1048576))" /dev/urandom >"$work/in/file.bin"
else
  head -c "$((mib * 1048576))" /dev/urandom >"$work/all.bin"
  split -n "$nfiles" -d -a 4 "$work/all.bin" "$work/in/part"
  rm "$work/all.bin"
fi
files=("$work"/in/*)
names=$(cd "$work/in" && ls | paste -sd, -)

sig=(--aws-sigv4 "aws:amz:us-east-1:s3" --user S3RVER:S3RVER -H "x-amz-content-sha256: UNSIGNED-PAYLOAD")
curl -s -o /dev/null "${sig[@]}" -X PUT "http://$endpoint/bench" || true
for pair in $(seq "$pairs"); do
  echo "pair $pair"
  "$build/bench/object_store_bench" ${SERIAL:+--serial} "$endpoint" S3RVER S3RVER "${files[@]}"
  start=$(date +%s.%N)
  (cd "$work/in" && curl -sf -o /dev/null "${sig[@]}" -T "{$names}" "http://$endpoint/bench/curl/")
  mid=$(date +%s.%N)
  (cd "$work/back" && curl -sf "${sig[@]}" -o "#1" "http://$endpoint/bench/curl/{$names}")
  end=$(date +%s.%N)
  echo "curl upload $(echo "$mid - $start" | bc) s"
  echo "curl download $(echo "$end - $mid" | bc) s"
  for f in "${files[@]}"; do cmp -s "$f" "$work/back/$(basename "$f")" || { echo "curl's copy of $f differs" >&2; exit 1; }; done
  rm -f "$work"/back/*
  uptime
done
