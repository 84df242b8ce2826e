#!/usr/bin/env bash
# Runs example_client.py in its own environment ("tcp_client_env", made on first use).
set -euo pipefail
cd "$(dirname "$0")"
source ./env_setup.sh
make_env tcp_client_env
export PYTHONPATH=.
python example_client.py "$@"
