#!/usr/bin/env bash
# Configures and builds one build folder: build.sh FOLDER [cmake options...]
# KES_TARGETS, when set, names the targets to build instead of all of them.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=$1
shift
cmake -S . -B "$folder" -G Ninja "$@" >/dev/null
targets=()
if [[ -n ${KES_TARGETS:-} ]]; then
    read -r -a names <<<"$KES_TARGETS"
    targets=(--target "${names[@]}")
fi
cmake --build "$folder" -j"$(nproc)" "${targets[@]}"
