#!/usr/bin/env bash
# Builds and runs every test; the last line is the summary.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh || { echo "SUMMARY: build failed"; exit 1; }
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --timeout 600 -j "$(nproc)" </dev/null
rc=$?
total=$(ctest --test-dir build -N | sed -n 's/^Total Tests: //p')
if [ $rc -eq 0 ]; then
    echo "SUMMARY: all ${total} tests passed"
else
    echo "SUMMARY: some of ${total} tests FAILED"
fi
exit $rc
