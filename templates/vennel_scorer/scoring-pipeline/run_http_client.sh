#!/usr/bin/env bash
# Example requests to the package's HTTP scoring server (run_http_server.sh).
#
# Input record format:
$$record_format
set -e

$$score_samples

$$score_batch_samples
echo
