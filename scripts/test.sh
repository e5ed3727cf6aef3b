#!/usr/bin/env bash
# Builds and runs every test; the last line is the summary.
set -uo pipefail
cd "$(dirname "$0")/.."
# Everything on, whatever scripts/run.sh configured in this build/ before.
scripts/build.sh -DTESSALY_TESTS=ON -DTESSALY_BENCHMARKS=ON -DTESSALY_FUZZERS=ON ||
    { echo "SUMMARY: build failed"; exit 1; }

# The tree keeps its own format: a difference fails the run (and names the file).
format_rc=0
git ls-files 'src/*.cpp' 'src/*.h' 'sim/*.cpp' 'sim/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
    'fuzz/*.cpp' 'fuzz/*.h' | xargs clang-format --dry-run --Werror || format_rc=1
export QT_QPA_PLATFORM=offscreen
# Twice as many tests as cores: the tests against the simulated unit spend most of their time
# waiting out the unit's replies and time-outs, not computing.
ctest --test-dir build --output-on-failure --timeout 600 -j "$((2 * $(nproc)))" </dev/null
rc=$?
total=$(ctest --test-dir build -N | sed -n 's/^Total Tests: //p')
total=$((total + 1))
if [ $format_rc -ne 0 ]; then
    echo "Format check FAILED: run clang-format -i on the files named above"
    rc=1
fi

# The Debian package: built, unpacked into a scratch root and checked file by file, with lintian.
scripts/check_package.sh </dev/null || { echo "Package check FAILED"; rc=1; }
total=$((total + 1))

# The link's threads once more under ThreadSanitizer: closing an engine in the middle of a
# delivery must neither race nor deadlock; and the whole editor over USB, whose input reports,
# writes and removal meet on the HID device from the worker and the main thread; and the network
# engine, whose worker and the main thread share the sockets' data path. Qt itself is not
# instrumented: scripts/tsan_qt.supp leaves out what happens inside its own threads. A test that
# runs itself again in a private network starts a process while threads run, after which the
# sanitizer would end the test at its next thread (die_after_fork=0 lets it go on; the program
# started runs instrumented on its own).
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
tsan_tests=(test_transport_core test_serial_link test_usb_sim test_net_link)
if cmake -S . -B build-tsan -G Ninja -DTESSALY_TSAN=ON "${launcher[@]}" >/dev/null &&
   cmake --build build-tsan --parallel "$(nproc)" --target "${tsan_tests[@]}"; then
    for t in "${tsan_tests[@]}"; do
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$PWD/scripts/tsan_qt.supp" \
            build-tsan/bin/"$t" </dev/null \
            > "build-tsan/$t.log" 2>&1 || { echo "ThreadSanitizer: $t FAILED"; tail -50 "build-tsan/$t.log"; rc=1; }
        total=$((total + 1))
    done
else
    echo "ThreadSanitizer build failed"
    rc=1
fi

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer (the fuzz targets
# carry both already; benchmarks are left out). Any report fails the run.
if cmake -S . -B build-asan -G Ninja -DTESSALY_SANITIZE=ON -DTESSALY_BENCHMARKS=OFF -DTESSALY_FUZZERS=OFF \
         "${launcher[@]}" >/dev/null &&
   cmake --build build-asan --parallel "$(nproc)" >build-asan/build.log 2>&1; then
    ASAN_OPTIONS="abort_on_error=1:detect_leaks=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        ctest --test-dir build-asan --output-on-failure --timeout 900 -j "$(nproc)" </dev/null ||
        { echo "AddressSanitizer/UndefinedBehaviorSanitizer run FAILED"; rc=1; }
    total=$((total + $(ctest --test-dir build-asan -N | sed -n 's/^Total Tests: //p')))
else
    echo "Sanitizer build failed"; tail -30 build-asan/build.log
    rc=1
fi

if [ $rc -eq 0 ]; then
    echo "SUMMARY: all ${total} tests passed"
else
    echo "SUMMARY: some of ${total} tests FAILED"
fi
exit $rc
