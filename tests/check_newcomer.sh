#!/usr/bin/env bash
# A newcomer's first steps: scripts/run.sh answers --help, its dry run names exactly the programs it
# builds (the editor and the simulated unit, never a test, benchmark or fuzz target), and the
# README's folder table names every folder at the top of the checkout, under src/ and one level
# further down (src/ui/window...), and no folder that is gone.
# Usage: check_newcomer.sh <source folder>. Exits 77 (skipped) outside a git checkout.
set -uo pipefail
src=${1:?source folder}
cd "$src" || exit 1
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# --help: the usage, and nothing done.
help=$(scripts/run.sh --help 2>&1) || fail "scripts/run.sh --help exits $?"
grep -q '^Usage: scripts/run.sh' <<<"$help" || fail "scripts/run.sh --help prints no usage: $help"
grep -q -- '--dry-run' <<<"$help" || fail "scripts/run.sh --help does not name --dry-run"

# --dry-run: the targets, listed and in the build command, are the two programs and only those.
dry=$(scripts/run.sh --dry-run 2>&1) || fail "scripts/run.sh --dry-run exits $?: $dry"
listed=$(sed -n 's/^Would build: //p' <<<"$dry")
command=$(sed -n 's/^Would build with: //p' <<<"$dry")
built=$(sed -n 's/.* --target //p' <<<"$command")
expected="tessaly-editor tessaly-sim"
[ "$(tr ' ' '\n' <<<"$listed" | sort | xargs)" = "$expected" ] ||
    fail "scripts/run.sh --dry-run lists \"$listed\", not \"$expected\""
[ "$built" = "$listed" ] || fail "scripts/run.sh would build \"$built\" but lists \"$listed\""
grep -q '^Packages: ' <<<"$dry" || fail "scripts/run.sh --dry-run names no packages"
grep -q '^Would start: build/bin/tessaly-editor --simulate' <<<"$dry" ||
    fail "scripts/run.sh --dry-run does not start the editor on the simulated unit: $dry"
# What only the tests need is not installed for the editor.
for p in libgtest-dev libgmock-dev libbenchmark-dev clang lintian help2man xvfb; do
    grep -qw -- "$p" <<<"$(sed -n 's/^Packages: //p' <<<"$dry")" && fail "scripts/run.sh installs $p"
done

# The folder table: its first column, `folder` in backticks.
files=$(git -c safe.directory="$src" ls-files 2>/dev/null) || { echo "not a git checkout: skipped"; exit 77; }
# src/ itself stands in the table as its folders and their folders, one row each.
folders=$( (grep '/' <<<"$files" | cut -d/ -f1 | grep -vx src; grep '^src/[^/]*/' <<<"$files" | cut -d/ -f1-2
    grep '^src/[^/]*/[^/]*/' <<<"$files" | cut -d/ -f1-3) | sort -u)
# shellcheck disable=SC2016 # the backticks are the table's own
# The table is the one headed "| folder | what |", up to the first line that is no table row.
table=$(awk '/^\| folder \| what \|/ { on = 1; next } on && !/^\|/ { on = 0 } on' README.md |
    sed -n 's/^| `\([^`]*\)` |.*/\1/p' | sort -u)
[ -n "$table" ] || fail "README.md has no folder table"
for f in $folders; do
    grep -qxF "$f" <<<"$table" || fail "README.md's folder table does not name \`$f\`"
done
for f in $table; do
    grep -qxF "$f" <<<"$folders" || fail "README.md's folder table names \`$f\`, which git does not hold"
done

((failures == 0)) || exit 1
echo "run.sh and the README's folder table: all checks passed"
