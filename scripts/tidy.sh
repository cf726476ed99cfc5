#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the program's own sources, in parallel, with the compile commands of
# a built folder: tidy.sh [FOLDER], build/ by default. Prints the findings; fails when there are any.
# The tests are left out: their assertion macros give most of the time and none of the findings. Compiler
# warnings are errors there too, so the program's sources are kept warning-free under clang as well.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build}
root=$(pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy -p "$folder" -j"$(nproc)" -quiet \
    "^$root/(platform|app|plugins|engine|net|ui|addons|bench)/.*\.cpp\$" >"$log" 2>&1 || status=$?
# Keep the findings and their context, not the per-file command lines and counts.
sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -v -E '^(clang-tidy(-[0-9]+)? |[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed [0-9]+ warnings|Use -header-filter|Running clang-tidy|Enabled checks|$)' || true
exit "$status"
