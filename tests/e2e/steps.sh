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
# The work folder of a script: WORK_DIR when given (kept), else a fresh
# folder named for the script (keep=0: it goes once every step has passed).
#   work_dir NAME [WORK_DIR]   sets W (absolute) and keep
work_dir() {
  if [ -n "${2:-}" ]; then
    W=$2
    keep=1
  else
    W=$(mktemp -d "${TMPDIR:-/tmp}/vennel_$1_XXXXXX")
    keep=0
  fi
  mkdir -p "$W"
  W=$(realpath "$W")
}
