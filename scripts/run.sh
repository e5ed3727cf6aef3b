#!/usr/bin/env bash
# Builds the editor and the simulated unit, and nothing else, then starts the editor against the
# simulated unit inside it (no network attempt). The compiler's output goes to build/run.log.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(tessaly-editor tessaly-sim)
editor=(build/bin/tessaly-editor --simulate)
log=build/run.log

usage() {
    cat <<'EOF'
Usage: scripts/run.sh [--dry-run] [--help] [--] [editor options]

Installs the Debian packages the editor needs (only those missing; apt-get through sudo when not
root), builds the editor and the simulated unit into build/ (an existing build/ is used again) and
starts the editor against the simulated unit inside it: tessaly-editor --simulate.

  --dry-run   print the packages it would install, the targets it would build and the editor's
              command, and do nothing
  --help      print this text
  --          everything after it goes to the editor, even --help

Any other argument goes to the editor (see build/bin/tessaly-editor --help).
The tests, benchmarks and fuzz targets are built by scripts/test.sh.
EOF
}

dry=0
args=()
while (($#)); do
    case "$1" in
        --help | -h) usage; exit 0 ;;
        --dry-run) dry=1 ;;
        --) shift; args+=("$@"); break ;;
        *) args+=("$1") ;;
    esac
    shift
done

missing=$(scripts/deps.sh --run --missing)
configured=0
[ -f build/CMakeCache.txt ] && configured=1
# A build/ made here leaves out what only the tests need (GoogleTest is not installed for it);
# scripts/test.sh turns the tests, benchmarks and fuzz targets on again in the same build/.
configure=(cmake -S . -B build -G Ninja -DTESSALY_TESTS=OFF -DTESSALY_BENCHMARKS=OFF -DTESSALY_FUZZERS=OFF)
command -v ccache >/dev/null && configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
build=(cmake --build build --parallel "$(nproc)" --target "${targets[@]}")

if ((dry)); then
    echo "Packages: $(scripts/deps.sh --run --list)"
    echo "Would install: ${missing:-nothing, all are installed}"
    if ((configured)); then
        echo "Would configure: nothing, build/ is configured already"
    else
        echo "Would configure: ${configure[*]}"
    fi
    echo "Would build: ${targets[*]}"
    echo "Would build with: ${build[*]}"
    echo "Would start: ${editor[*]}${args[*]:+ ${args[*]}}"
    exit 0
fi

mkdir -p build
: >"$log"
failed() {
    printf '\n%s failed. The end of %s:\n' "$1" "$log" >&2
    tail -n 40 "$log" >&2
    exit 1
}

if [ -n "$missing" ]; then
    echo "Installing $(wc -w <<<"$missing") Debian packages: $missing"
    scripts/deps.sh --run >>"$log" 2>&1 || failed "Installing"
fi

if ((!configured)); then
    echo "Configuring build/ …"
    "${configure[@]}" >>"$log" 2>&1 || failed "Configuring"
fi

# Ninja's status line carries the counts; it is shown as one line that counts up (on a terminal)
# or as a line every tenth of the way (into a file), and the rest goes to the log.
echo "Building ${targets[*]} (the compiler's output goes to $log) …"
tty=0
[ -t 1 ] && tty=1
shown=-1
set +e
NINJA_STATUS='[%f/%t] ' "${build[@]}" 2>&1 | while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    # CMake's own check of build/ comes first and counts its own steps.
    [[ "$line" == *"Re-checking globbed"* || "$line" == *"Re-running CMake"* ]] && continue
    [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\]\  ]] || continue
    done_=${BASH_REMATCH[1]}
    total=${BASH_REMATCH[2]}
    if ((tty)); then
        printf '\rBuilding %d of %d …' "$done_" "$total"
    elif ((done_ * 10 / total != shown)); then
        shown=$((done_ * 10 / total))
        echo "Building $done_ of $total …"
    fi
done
rc=${PIPESTATUS[0]}
set -e
((tty)) && echo
((rc == 0)) || failed "Building"

echo "Starting the editor: ${editor[*]}${args[*]:+ ${args[*]}}"
exec "${editor[@]}" "${args[@]}"
