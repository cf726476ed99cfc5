"""A reader of audio tags that shares no code with the tagger, for the tagger's tests.

    tag_lines.py lines OUT FILE... writes one line per item of each FILE's tags to OUT, an empty line after
                                   each file; by meaning: a value stored in another valid form reads the same
    tag_lines.py tag FILE CODE     runs CODE (Python) with `path` and the mutagen modules, to tag FILE as
                                   that library does
"""

import hashlib
import os
import struct
import subprocess
import sys

import mutagen
import mutagen.apev2
import mutagen.flac
import mutagen.id3
import mutagen.mp4
import mutagen.oggopus
import mutagen.oggvorbis


def short(data):
    return "sha1:" + hashlib.sha1(data).hexdigest()


def id3_lines(tags):
    lines = []
    for frame in tags.values():
        key = frame.HashKey
        if isinstance(frame, mutagen.id3.TCON):
            value = "/".join(frame.genres)
        elif isinstance(frame, mutagen.id3.POPM):
            value = "%s %d %d" % (frame.email, frame.rating, getattr(frame, "count", 0))
        elif isinstance(frame, mutagen.id3.APIC):
            value = "%s %d %s %s" % (frame.mime, frame.type, frame.desc, short(frame.data))
        elif isinstance(frame, (mutagen.id3.TIPL, mutagen.id3.TMCL)):
            value = "/".join("%s:%s" % tuple(p) for p in frame.people)
        elif hasattr(frame, "text"):
            value = "/".join(str(t) for t in frame.text)
        else:
            value = short(frame._writeData())
        lines.append("%s=%s" % (key, value))
    return lines


def lines_of(path):
    lines = []
    audio = mutagen.File(path)
    tags = audio.tags if audio is not None else None
    if isinstance(tags, mutagen.id3.ID3):
        lines += id3_lines(tags)
    elif isinstance(tags, mutagen.mp4.MP4Tags):
        for key, values in tags.items():
            texts = []
            for value in values:
                if isinstance(value, (bytes, mutagen.mp4.MP4Cover)):
                    texts.append(short(bytes(value)))
                elif isinstance(value, tuple):
                    texts.append("%d/%d" % value)
                else:
                    texts.append(str(value))
            lines.append("%s=%s" % (key, "/".join(texts)))
    elif tags is not None:
        for key, value in tags.items():
            lines.append("%s=%s" % (key.lower(), value if isinstance(value, str) else "/".join(value)))
    if isinstance(audio, mutagen.flac.FLAC):
        lines += ["picture=%s" % short(p.data) for p in audio.pictures]
    try:
        lines += ["ape:%s=%s" % (k.lower(), v) for k, v in mutagen.apev2.APEv2(path).items()]
    except mutagen.apev2.error:
        pass
    return sorted(lines)


def opusenc(path, *args):
    """Encodes the WAV at `path` into Opus in its place, as the standard encoder does."""
    subprocess.run(["opusenc", "--quiet", *args, path, path + ".opus"], check=True)
    os.replace(path + ".opus", path)


def id3v23(path, frames):
    """Puts an ID3v2.3 tag of `frames` ((id, content) pairs, built byte by byte) before the audio of the
    MP3 at `path`, in place of the tag it has: forms no tool writes into a 2.3 tag."""
    mutagen.id3.delete(path, delete_v1=False)
    body = b"".join(i + struct.pack(">IH", len(c), 0) + c for i, c in frames) + bytes(64)
    size = bytes((len(body) >> s) & 0x7F for s in (21, 14, 7, 0))
    with open(path, "rb") as f:
        audio = f.read()
    with open(path, "wb") as f:
        f.write(b"ID3\x03\x00\x00" + size + body + audio)


def m4a_gnre(path, number):
    """Gives the M4A at `path` the standard-genre atom, which the tagging library reads but does not write:
    written as a tempo, then renamed."""
    tags = mutagen.mp4.MP4(path)
    tags["tmpo"] = [number]
    tags.save()
    with open(path, "rb") as f:
        data = bytearray(f.read())
    at = data.index(b"tmpo")
    data[at:at + 4] = b"gnre"
    data[at + 15] = 0  # the data atom's type: implicit, as the standard atom has it
    with open(path, "wb") as f:
        f.write(data)


def main():
    if sys.argv[1] == "lines":
        with open(sys.argv[2], "w", encoding="utf-8") as out:
            for path in sys.argv[3:]:
                out.write("".join(line + "\n" for line in lines_of(path)) + "\n")
    else:
        exec(sys.argv[3], {"path": sys.argv[2], "mutagen": mutagen, "opusenc": opusenc, "id3v23": id3v23,
                           "m4a_gnre": m4a_gnre})


main()
