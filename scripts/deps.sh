#!/usr/bin/env bash
# Installs the Debian packages that are missing, and only those.
#   deps.sh          what the build, the tests, the benchmarks, the fuzzers and the package check need
#   deps.sh --run    what the editor and the simulated unit need to build and run (scripts/run.sh)
#   deps.sh --list     with either: print the packages of the set and install nothing
#   deps.sh --missing  with either: print those of them that are not installed, and install nothing
set -euo pipefail
# Noto CJK draws the band editor's full-width ＋/－ and the Chinese table; DejaVu the arrows.
run_packages=(cmake g++ ninja-build pkg-config qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
              libgl1-mesa-dev libhidapi-dev libudev-dev fonts-dejavu-core fonts-noto-cjk)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev clang-format xvfb xdotool
               libxcb-damage0-dev libxcb-xtest0-dev
               ccache python3-scipy help2man lintian desktop-file-utils appstream file)
packages=("${run_packages[@]}" "${test_packages[@]}")
print=""
for arg in "$@"; do
    case "$arg" in
        --run) packages=("${run_packages[@]}") ;;
        --list | --missing) print="$arg" ;;
        *) echo "deps.sh: unknown option $arg (--run, --list, --missing)" >&2; exit 2 ;;
    esac
done
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
case "$print" in
    --list) echo "${packages[*]}"; exit 0 ;;
    --missing) echo "${missing[*]}"; exit 0 ;;
esac
if ((${#missing[@]})); then
    echo "Installing ${#missing[@]} packages: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
