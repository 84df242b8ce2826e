# Sourced by the end-to-end scripts: the interpreter their checks run on
# (Debian's, with pandas and numpy), their step and failure lines, and the
# experiments' disk limit.
PY=/usr/bin/python3
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
step() { echo "== $*"; }
# The experiments' disk check would tie these runs to the host's free space
# (5 GB by default); a tiny experiment needs a few megabytes.
export TORVANE_DISK_LIMIT_GB=${TORVANE_DISK_LIMIT_GB:-0}
