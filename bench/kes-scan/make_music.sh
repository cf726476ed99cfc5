#!/usr/bin/env bash
# Makes synthetic "music" with the ffmpeg tool: pieces with their own tempo, melody, chords, timbre and
# tags, each encoded one or more ways.
#
#   make_music.sh test  OUTDIR   4 pieces of 48 s, each as MP3 320k, MP3 128k, FLAC, Ogg and an MP3 whose
#                                first 6 s are cut: <piece>.<variant>.<ext>
#   make_music.sh bench OUTDIR   40 pieces of 180-239 s, one file each, MP3, FLAC and Ogg in turn
set -euo pipefail

if (($# != 2)) || [[ $1 != test && $1 != bench ]]; then
    echo "usage: make_music.sh test|bench OUTDIR" >&2
    exit 2
fi
mode=$1
out=$2
mkdir -p "$out"

adjectives=(amber copper glass quiet silver hollow crimson velvet distant broken golden frozen
            restless painted narrow gentle)
nouns=(road tide harbor engine lantern orchard valley signal meadow river garden window)

# One piece: index, seconds, then the variants to encode.
piece() {
    local i=$1 seconds=$2
    shift 2
    # Everything below derives from the index, so a piece sounds the same on every run.
    local tempo melody root mulA mulC mulD seed harmonic
    tempo=$(awk -v i="$i" 'BEGIN { printf "%.3f", 1.6 + (i * 37 % 19) * 0.09 }')
    melody=$(awk -v i="$i" 'BEGIN { printf "%.2f", 190 * 2 ^ ((i * 5 % 17) / 12) }')
    root=$(awk -v i="$i" 'BEGIN { printf "%.2f", 65 * 2 ^ ((i * 7 % 13) / 12) }')
    mulA=$((i * 3 % 11 + 2))
    mulC=$((i * 5 % 7 + 1))
    mulD=$((i * 7 % 5 + 2))
    seed=$((i * 13 % 12))
    harmonic=$(awk -v i="$i" 'BEGIN { printf "%.2f", (i * 3 % 8) / 10 }')
    local expr="st(0,t*${tempo});st(1,floor(ld(0)));st(2,ld(0)-ld(1));"
    expr+="st(3,${melody}*pow(2,mod(ld(1)*${mulA}+floor(ld(1)/4)*${mulC}+${seed},12)/12));"
    expr+="st(4,${root}*pow(2,mod(floor(ld(1)/4)*${mulD}+${seed},12)/12));"
    expr+="0.32*exp(-4*ld(2))*(sin(2*PI*ld(3)*t)+${harmonic}*sin(4*PI*ld(3)*t))"
    expr+="+0.1*(sin(2*PI*ld(4)*t)+sin(2*PI*ld(4)*1.2599*t)+sin(2*PI*ld(4)*1.4983*t))"
    expr+="+0.3*exp(-25*ld(2))*sin(2*PI*55*t)*(1-mod(ld(1),2))"
    expr+="+0.05*exp(-40*ld(2))*(2*random(5)-1)"
    local name="${adjectives[i % ${#adjectives[@]}]}-${nouns[i * 5 % ${#nouns[@]}]}-$i"
    local title="${adjectives[i % ${#adjectives[@]}]^} ${nouns[i * 5 % ${#nouns[@]}]^} No. $i"
    local tags=(-metadata "title=$title" -metadata "artist=Synth Player $((i % 7))"
                -metadata "album=Generated $((i % 3))")
    local master="$out/.$name.wav"
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "aevalsrc='${expr}':s=44100:d=${seconds}" -ac 2 "$master"
    local variant
    for variant in "$@"; do
        case $variant in
        mp3-320) args=(-c:a libmp3lame -b:a 320k) ext=mp3 ;;
        mp3-192) args=(-c:a libmp3lame -b:a 192k) ext=mp3 ;;
        mp3-128) args=(-c:a libmp3lame -b:a 128k) ext=mp3 ;;
        flac) args=(-c:a flac) ext=flac ;;
        ogg) args=(-c:a libvorbis -q:a 5) ext=ogg ;;
        cut) args=(-ss 6 -c:a libmp3lame -b:a 192k) ext=mp3 ;;
        esac
        ffmpeg -nostdin -loglevel error -y -i "$master" "${args[@]}" "${tags[@]}" "$out/$name.$variant.$ext"
    done
    rm -f "$master"
}
export -f piece
export out
export adjectives_list="${adjectives[*]}" nouns_list="${nouns[*]}"

jobs=()
if [[ $mode == test ]]; then
    for i in 1 2 3 4; do
        jobs+=("$i 48 mp3-320 mp3-128 flac ogg cut")
    done
else
    variants=(mp3-192 flac ogg)
    for i in $(seq 1 40); do
        jobs+=("$i $((180 + i * 23 % 60)) ${variants[i % 3]}")
    done
fi
# Arrays do not survive export, so each job rebuilds the word lists.
printf '%s\n' "${jobs[@]}" | xargs -P 8 -L 1 bash -c \
    'adjectives=($adjectives_list); nouns=($nouns_list); piece "$@"' _
