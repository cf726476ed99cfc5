#!/usr/bin/env bash
# Builds the picture renderer and writes a PNG of every window, view, menu and dialog, filled with sample
# data, to build/screens/ (offscreen, no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

if [[ ! -f build/build.ninja ]]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j"$(nproc)" --target kes-screens kes_ffmpeg_decoder kes_taglib_tagger

# A few seconds of synthetic music for the spectrum window: a plucked melody over chords, a bass drum and
# a little noise, encoded as a stereo MP3 and a mono Ogg, so the pictures show what real files look like.
music=build/screens-music
if [[ ! -f $music/stereo.mp3 || ! -f $music/mono.ogg ]]; then
    mkdir -p "$music"
    expr="st(0,t*2.2);st(1,floor(ld(0)));st(2,ld(0)-ld(1));"
    expr+="st(3,262*pow(2,mod(ld(1)*7+floor(ld(1)/4)*3,12)/12));st(4,98*pow(2,mod(floor(ld(1)/4)*5,12)/12));"
    expr+="0.3*exp(-4*ld(2))*(sin(2*PI*ld(3)*t)+0.4*sin(4*PI*ld(3)*t)+0.2*sin(6*PI*ld(3)*t))"
    expr+="+0.08*(sin(2*PI*ld(4)*t)+sin(2*PI*ld(4)*1.2599*t)+sin(2*PI*ld(4)*1.4983*t))"
    expr+="+0.3*exp(-25*ld(2))*sin(2*PI*55*t)*(1-mod(ld(1),2))+0.04*exp(-30*ld(2))*(2*random(5)-1)"
    # The right channel a little brighter than the left, so the two plots differ.
    ffmpeg -nostdin -loglevel error -y -f lavfi \
        -i "aevalsrc='${expr}|${expr}+0.03*sin(2*PI*5200*t)*exp(-8*ld(2))':s=44100:d=12" \
        -c:a libmp3lame -b:a 192k "$music/stereo.mp3"
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "aevalsrc='${expr}':s=44100:d=12" \
        -c:a libvorbis -q:a 5 "$music/mono.ogg"
fi

# A song whose tags a search in the network could mend, for the answers dialog.
if [[ ! -f $music/track07.mp3 ]]; then
    ffmpeg -nostdin -loglevel error -y -i "$music/stereo.mp3" -c copy -metadata title="Northen Light" \
        -metadata artist="Fjord Quartet" -metadata date=2019 -metadata track=7 "$music/track07.mp3"
fi

# A song whose comment is longer than a field box, for the answers dialog's read-only field.
if [[ ! -f $music/track08-long-comment.mp3 ]]; then
    comment="Recorded in one take at the harbour hall. $(printf 'The tape ran on through the night. %.0s' {1..45})"
    ffmpeg -nostdin -loglevel error -y -i "$music/stereo.mp3" -c copy -metadata title="Northen Light" \
        -metadata artist="Fjord Quartet" -metadata comment="$comment" "$music/track08-long-comment.mp3"
fi

rm -rf build/screens
QT_QPA_PLATFORM=offscreen build/bin/kes-screens build/screens "$music"
echo "Pictures in build/screens/:"
ls build/screens
