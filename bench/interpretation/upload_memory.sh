#!/usr/bin/env bash
# The interpretation backend's memory for one uploaded table (3/PostFrame):
# a generated CSV of MIB MiB (four number columns and a three-level one)
# posted whole with its length, then again in chunks, each into a fresh
# interp-backend, and a chunked post to a backend whose body limit is half
# the table. Prints each answer's status and the backend's peak resident
# memory (VmHWM) beside the table's size in memory (8 bytes a number, the
# text column's bytes and offsets).
#
#   bench/interpretation/upload_memory.sh [BUILD_DIR] [MIB]
#
# BUILD_DIR (default build/test) is configured when it holds no build yet,
# and interp-backend built in it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build/test}")
mib=${2:-200}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target interp-backend -- -j 3 >/dev/null
work=$(mktemp -d /tmp/vennel_upload_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root"
rows=$(/usr/bin/python3 - "$work/root/table.csv" "$mib" <<'PY'
import random, sys
r = random.Random(1)
limit = int(sys.argv[2]) << 20
size = rows = 0
with open(sys.argv[1], "w") as f:
    f.write("x1,x2,x3,c,y\n")
    lines = []
    while size < limit:
        line = "%.6f,%.6f,%d,%s,%.4f\n" % (r.random(), r.random() * 100, r.randint(0, 1000), "abc"[rows % 3], r.random())
        lines.append(line)
        size += len(line)
        rows += 1
        if len(lines) >= 100000:
            f.write("".join(lines))
            lines = []
    f.write("".join(lines))
print(rows)
PY
)
post() {  # LIMIT CHUNKED: one backend, one upload; prints status and VmHWM
  local limit=$1 chunked=$2
  (umask 077 && echo "bench-token-0123456789abcdef" >"$work/token")
  rm -f "$work/port"
  "$build/interp-backend" --listen 127.0.0.1:0 --root "$work/root" --port-file "$work/port" \
    --token-file "$work/token" --body-limit "$limit" --request-limit 600 &
  local pid=$!
  for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
  local headers=(-H "Authorization: Bearer bench-token-0123456789abcdef" -H "Content-Type: text/csv")
  [ "$chunked" = 1 ] && headers+=(-H "Transfer-Encoding: chunked")
  local status
  status=$(curl -s -o "$work/answer" -w "%{http_code}" "${headers[@]}" --data-binary @"$work/root/table.csv" \
    "http://127.0.0.1:$(cat "$work/port")/3/PostFrame?destination_frame=f")
  local hwm
  hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  printf '%-34s status %s, peak resident %6.0f MB\n' "$3" "$status" "$(echo "$hwm / 1024" | bc -l)"
}
file_mb=$(echo "$(stat -c %s "$work/root/table.csv") / 1048576" | bc -l)
frame_mb=$(echo "$rows * (4 * 8 + 1 + 4) / 1048576" | bc -l)
printf 'table: %.0f MiB of CSV, %s rows; as a frame about %.0f MB; load %s\n' "$file_mb" "$rows" "$frame_mb" \
  "$(cut -d' ' -f1 /proc/loadavg)"
full=$((512 << 20))
post "$full" 0 "with its length"
post "$full" 1 "chunked"
post $(((mib << 20) / 2)) 1 "chunked, over a limit of half"
