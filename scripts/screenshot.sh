#!/usr/bin/env bash
# Takes the README's picture of the main window again (docs/main-window.png, or the file given):
# the real editor against the simulated unit inside it, once the unit's program has been read and
# the meters show its levels. Offscreen, so no display is needed; the editor runs with a scratch
# home and runtime folder, so neither an editor already running nor its settings come into it.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/main-window.png}")
[ -f build/CMakeCache.txt ] || { echo "No build/ yet: run scripts/run.sh (or scripts/build.sh) first." >&2; exit 1; }
cmake --build build --target tessaly-editor >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/run"
mkdir -p "$(dirname "$out")"
env HOME="$scratch" XDG_RUNTIME_DIR="$scratch/run" XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=offscreen \
    timeout 120 build/bin/tessaly-editor --simulate --no-discovery --screenshot "$out" </dev/null \
    >"$scratch/editor.log" 2>&1 || { cat "$scratch/editor.log" >&2; exit 1; }
echo "$out: $(file -b "$out" 2>/dev/null || wc -c <"$out")"
