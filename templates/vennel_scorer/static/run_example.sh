#!/usr/bin/env bash
# Runs example.py in its own environment ("env", made on first use).
set -euo pipefail
cd "$(dirname "$0")"
source ./env_setup.sh
make_env env
export PYTHONPATH=.
python example.py "$@"
