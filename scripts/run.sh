#!/usr/bin/env bash
# Installs what is missing, builds and starts the program. Arguments are passed to the program.
# Only the program and its plug-ins are built; scripts/test.sh builds the tests into the same folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
KES_TARGETS=kes_program scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec build/bin/kestrovane "$@"
