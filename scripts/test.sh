#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, runs clang-tidy over the program's sources; then again
# without Qt under AddressSanitizer and UndefinedBehaviorSanitizer, which also proves that the core libraries
# build without Qt.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== include check"
scripts/check_includes.sh
scripts/setup.sh
echo "== format check"
scripts/check_format.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== build and test: build/"
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

echo "== clang-tidy over build/'s compile commands"
scripts/tidy.sh build

echo "== build and test without Qt, with sanitizers: build-san/"
scripts/build.sh build-san -DCMAKE_BUILD_TYPE=Debug -DKES_WITH_GUI=OFF -DKES_BUILD_BENCH=OFF \
    "-DKES_SANITIZE=address;undefined"
# The leak checker's tracking of dynamic thread-local blocks misreads glibc 2.36's layout in some builds and
# crashes after a passing test; nothing here keeps heap pointers only in dynamic thread-local storage.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-san --output-on-failure -j"$jobs" --timeout 600 -LE nosan

echo "== build and test the thread tests with ThreadSanitizer: build-tsan/"
# Only the binaries whose tests carry the label "tsan" are built here.
tsan_targets=(app_slimrwlock_tests app_translator_race_tests engine_workers_race_tests net_users_race_tests
    net_node_connection_tests net_node_end_to_end_tests)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKES_WITH_GUI=OFF -DKES_BUILD_BENCH=OFF \
    -DKES_SANITIZE=thread >/dev/null
cmake --build build-tsan -j"$jobs" --target "${tsan_targets[@]}"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" --timeout 600 -L tsan
