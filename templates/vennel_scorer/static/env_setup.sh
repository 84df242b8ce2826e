# Sourced by the run scripts: make_env ENV_DIR makes a virtual environment
# over the interpreter's own packages (numpy, pandas, thrift: the wheels'
# dependencies, which pip checks) and installs the package's wheels
# (requirements.txt) into it, offline and private to its owner; a prepared
# environment is reused.
python=${VENNEL_PYTHON:-/usr/bin/python3}
make_env() {
  local env=$1
  if [ ! -f "$env/.ready" ]; then
    rm -rf "$env"
    # The environment is its owner's alone: pip writes the installed
    # package's model files under the umask, whatever mode the wheel holds.
    (
      umask 077
      "$python" -m venv --system-site-packages "$env"
      "$env/bin/pip" install --quiet --no-index --no-cache-dir -r requirements.txt
    )
    touch "$env/.ready"
  fi
  # shellcheck disable=SC1091
  source "$env/bin/activate"
}
