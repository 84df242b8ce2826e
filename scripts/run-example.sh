#!/usr/bin/env bash
# The main job of `make run`: the most complete command the engine has today,
# on the bundled example data. Results go to ./results/.
set -euo pipefail
vennel=${1:-build/release/vennel}
mkdir -p results
# Import the bundled example, show its columns and types, and keep it as a frame file.
"$vennel" import examples/credit_data.csv -o results/credit_data.jay
echo "run-example: frame file written to results/credit_data.jay"
