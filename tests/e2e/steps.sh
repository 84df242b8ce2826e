# Sourced by the end-to-end scripts: the interpreter their checks run on
# (Debian's, with pandas and numpy) and their step and failure lines.
PY=/usr/bin/python3
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
step() { echo "== $*"; }
