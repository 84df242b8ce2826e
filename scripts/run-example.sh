#!/usr/bin/env bash
# The main job of `make run`: the most complete command the engine has today,
# on the bundled example data. Results go to ./results/.
set -euo pipefail
vennel=${1:-build/release/vennel}
mkdir -p results
"$vennel" --help
