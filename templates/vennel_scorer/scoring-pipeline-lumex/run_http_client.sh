#!/usr/bin/env bash
# Example reason-code requests to the HTTP server (run_http_server.sh).
#
# Input record format:
$$record_format
set -e

$$score_samples

$$score_batch_samples
echo
