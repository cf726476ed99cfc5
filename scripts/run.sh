#!/usr/bin/env bash
# Installs what is missing, builds and starts the program. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec build/bin/kestrovane "$@"
