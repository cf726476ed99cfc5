#pragma once

#include <cstdlib>
#include <string>

// 48 s of a little tune, mono at 22050 Hz, tagged with `title`, artist "Synth Player" and album
// "Generated"; the piece number changes tempo and melody, so different pieces never match. Made by the
// ffmpeg tool; false when it failed.
inline bool MakeTestTune(int piece, const std::string& path, const std::string& title) {
    const std::string expression = "st(0,t*" + std::to_string(1.5 + 0.3 * piece) +
                                   ");st(1,floor(ld(0)));st(2,ld(0)-ld(1));st(3,220*pow(2,mod(ld(1)*" +
                                   std::to_string(3 + 2 * piece) +
                                   "+1,12)/12));0.4*exp(-4*ld(2))*sin(2*PI*ld(3)*t)+0.1*sin(2*PI*82*t)";
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i \"aevalsrc='" + expression +
                                "':s=22050:d=48\" -ac 1 -metadata title=\"" + title +
                                "\" -metadata artist=\"Synth Player\" -metadata album=\"Generated\" \"" +
                                path + "\"";
    return std::system(command.c_str()) == 0;
}

// Whether the ffmpeg tool that makes the tunes is installed.
inline bool CanMakeTestTunes() {
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}
