#!/usr/bin/env bash
# Builds the picture renderer and writes a PNG of every window, view, menu and dialog, filled with sample
# data, to build/screens/ (offscreen, no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

if [[ ! -f build/build.ninja ]]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j"$(nproc)" --target kes-screens
rm -rf build/screens
QT_QPA_PLATFORM=offscreen build/bin/kes-screens build/screens
echo "Pictures in build/screens/:"
ls build/screens
