#!/usr/bin/env bash
# Builds the editor and starts it against the built-in simulated unit (no network discovery).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
exec build/bin/tessaly-editor --simulate "$@"
