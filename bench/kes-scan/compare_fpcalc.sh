#!/usr/bin/env bash
# Times kes-scan (default threads, fresh temporary cache) against fpcalc run 8 at a time on the same
# folder of encodings.
#   compare_fpcalc.sh KES_SCAN [FOLDER]   FOLDER is made by "make_music.sh bench" when it does not exist
set -euo pipefail

if (($# < 1 || $# > 2)); then
    echo "usage: compare_fpcalc.sh KES_SCAN [FOLDER]" >&2
    exit 2
fi
scan=$(realpath "$1")
folder=${2:-/tmp/kes-scan-bench-music}
if [[ ! -d $folder ]]; then
    "$(dirname "$0")/make_music.sh" bench "$folder"
fi
export folder
hyperfine --warmup 1 --runs 10 -N "$scan $folder" \
    "bash -c 'find \"\$folder\" -type f -print0 | xargs -0 -P8 -n1 fpcalc >/dev/null'"
