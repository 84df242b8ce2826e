# Sourced by the run scripts: make_env ENV_DIR makes a virtual environment
# over the interpreter's own packages (pandas, numpy, thrift) and installs
# the package's wheels into it, offline; a prepared environment is reused.
python=${VENNEL_PYTHON:-/usr/bin/python3}
make_env() {
  local env=$1
  if [ ! -f "$env/.ready" ]; then
    rm -rf "$env"
    "$python" -m venv --system-site-packages "$env"
    "$env/bin/pip" install --quiet --no-index --no-deps ./*.whl
    touch "$env/.ready"
  fi
  # shellcheck disable=SC1091
  source "$env/bin/activate"
}
