#!/usr/bin/env bash
# Fails when a folder includes a folder above it, or when a Qt-free folder includes Qt. Each folder may
# include only the prefixes listed for it; the first matching folder of the table applies, so nested
# folders come before their parents. tests/ and bench/ may include anything. A project file is checked
# whether it is included with quotes or with angle brackets.
set -euo pipefail
cd "$(dirname "$0")/.."

# Above the engine only its ports and the engine's own front are seen.
engine_front="engine/ports/ engine/Engine.h"
lower_layers="platform/ app/ plugins/ $engine_front net/"
# folder | allowed include prefixes
table=(
    "platform/|platform/"
    "app/|platform/ app/"
    "plugins/|platform/ app/ plugins/"
    # The engine's front and its ports are all that the layers above see, so they see nothing else of it.
    "engine/ports/|platform/ app/ engine/ports/"
    "engine/Engine.h|platform/ app/ engine/ports/"
    "engine/|platform/ app/ plugins/ engine/"
    "net/|platform/ app/ plugins/ $engine_front net/"
    "ui/core/|$lower_layers ui/core/"
    "ui/|$lower_layers ui/"
    # Each plug-in compiles the text conversion into itself, and the tagger the naming and locking of the
    # copies it writes, which the scan must know as the program's own.
    "addons/|addons/ plugins/PluginApi.h platform/Text.h platform/TemporaryCopies.h"
)
qt_free=(platform/ app/ plugins/ engine/ net/ ui/core/ addons/)
# What an include with angle brackets names of the project; anything else there is a library's.
project_folders='^(platform|app|plugins|engine|net|ui|addons|tests|bench|resources)/'

failed=0
while IFS= read -r file; do
    rules=""
    for entry in "${table[@]}"; do
        if [[ $file == "${entry%%|*}"* ]]; then
            rules=${entry#*|}
            break
        fi
    done
    [[ -n $rules ]] || continue
    checks_qt=0
    for folder in "${qt_free[@]}"; do
        [[ $file == "$folder"* ]] && checks_qt=1
    done
    while IFS= read -r line; do
        number=${line%%:*}
        text=${line#*:}
        target=""
        if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
            target=${BASH_REMATCH[1]}
        elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
            named=${BASH_REMATCH[1]}
            [[ $named =~ $project_folders ]] && target=$named
        fi
        if [[ -n $target ]]; then
            # An include without a folder names a file beside the includer, which is checked as such:
            # engine/Engine.h must not reach the engine's parts beside it either.
            [[ $target == */* ]] || target="${file%/*}/$target"
            allowed=0
            for prefix in $rules; do
                [[ $target == "$prefix"* ]] && allowed=1
            done
            if ((!allowed)); then
                echo "$file:$number: includes $target" >&2
                failed=1
            fi
        elif ((checks_qt)) && [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*|qt[A-Za-z]*/)[^\>]*\> ]]; then
            echo "$file:$number: includes Qt in a Qt-free folder" >&2
            failed=1
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find platform app plugins engine net ui addons -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) \
    2>/dev/null | sort)

if ((failed)); then
    echo "include check failed: each folder includes only the folders below it (scripts/check_includes.sh)" >&2
    exit 1
fi
echo "include check passed"
