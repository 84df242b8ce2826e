#!/usr/bin/env bash
# Runs tcp_server.py in its own environment ("tcp_server_env", made on first use).
set -euo pipefail
cd "$(dirname "$0")"
source ./env_setup.sh
make_env tcp_server_env
export PYTHONPATH=.
exec python tcp_server.py "$@"
