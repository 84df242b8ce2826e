#!/usr/bin/env bash
# Runs http_server.py in its own environment ("http_server_env", made on first use).
set -euo pipefail
cd "$(dirname "$0")"
source ./env_setup.sh
make_env http_server_env
export PYTHONPATH=.
exec python http_server.py "$@"
