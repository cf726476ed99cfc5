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
import mutagen.aiff
import mutagen.apev2
import mutagen.flac
import mutagen.id3
import mutagen.mp3
import mutagen.mp4
import mutagen.oggopus
import mutagen.oggvorbis
import mutagen.wave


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


def id3v1_lines(path):
    """The ID3v1 block at the end of an MPEG file, field by field as its bytes stand."""
    with open(path, "rb") as f:
        f.seek(0, os.SEEK_END)
        if f.tell() < 128:
            return []
        f.seek(-min(f.tell(), 131), os.SEEK_END)
        block = f.read()
    # The middle of an APE tag's header ("APETAGEX") is none.
    if block[-128:-125] != b"TAG" or block[:8] == b"APETAGEX":
        return []
    block = block[-128:]
    # Version 1.1 keeps a track in the comment's last two bytes; texts are padded with NULs or blanks.
    v11 = block[125] == 0 and block[126] != 0
    text = lambda start, end: block[start:end].rstrip(b"\0 ").decode("latin-1")
    lines = ["v1:title=" + text(3, 33), "v1:artist=" + text(33, 63), "v1:album=" + text(63, 93),
             "v1:year=" + text(93, 97), "v1:comment=" + text(97, 125 if v11 else 127), "v1:genre=%d" % block[127]]
    return lines + (["v1:track=%d" % block[126]] if v11 else [])


def riff_lines(path):
    """A WAV or AIFF file's chunks (their ids in small letters, as readers take them), a WAV's INFO texts
    and an AIFF's own text chunks."""
    with open(path, "rb") as f:
        data = f.read()
    aiff = data.startswith(b"FORM")
    number = lambda at: struct.unpack(">I" if aiff else "<I", data[at:at + 4])[0]
    text = lambda start, end: data[start:end].split(b"\0")[0].decode("utf-8", "replace")
    chunks, texts, at = [], [], 12
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], number(at + 4)
        chunks.append(cid.decode("latin-1").strip().lower())
        if aiff and cid in (b"NAME", b"AUTH", b"ANNO", b"(c) "):
            texts.append("aiff:%s=%s" % (cid.decode().strip().lower(), text(at + 8, at + 8 + size)))
        if not aiff and cid == b"LIST" and data[at + 8:at + 12] == b"INFO":
            sub = at + 12
            while sub + 8 <= at + 8 + size:
                sid, ssize = data[sub:sub + 4], number(sub + 4)
                texts.append("info:%s=%s" % (sid.decode("latin-1").lower(), text(sub + 8, sub + 8 + ssize)))
                sub += 8 + ssize + (ssize & 1)
        at += 8 + size + (size & 1)
    return ["chunks=" + " ".join(sorted(chunks))] + texts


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
    if isinstance(audio, mutagen.flac.FLAC):
        try:
            lines += id3_lines(mutagen.id3.ID3(path))
        except mutagen.id3.ID3NoHeaderError:
            pass
    if isinstance(audio, (mutagen.mp3.MP3, mutagen.flac.FLAC)):
        lines += id3v1_lines(path)
    if isinstance(audio, (mutagen.wave.WAVE, mutagen.aiff.AIFF)):
        lines += riff_lines(path)
    try:
        lines += ["ape:%s=%s" % (k.lower(), v) for k, v in mutagen.apev2.APEv2(path).items()]
    except mutagen.apev2.error:
        pass
    return sorted(lines)


def opusenc(path, *args):
    """Encodes the WAV at `path` into Opus in its place, as the standard encoder does."""
    subprocess.run(["opusenc", "--quiet", *args, path, path + ".opus"], check=True)
    os.replace(path + ".opus", path)


def id3v23(path, frames, version=3, extended=b""):
    """Puts an ID3v2.3 tag of `frames` ((id, content) pairs, built byte by byte) before the audio of the
    MP3 at `path`, in place of the tag it has: forms no tool writes into a 2.3 tag. With `version` 2, a 2.2
    tag of three-letter frames; with `extended`, that extended header before the frames."""
    mutagen.id3.delete(path, delete_v1=False)
    if version == 2:
        body = b"".join(i + struct.pack(">I", len(c))[1:] + c for i, c in frames)
    else:
        body = b"".join(i + struct.pack(">IH", len(c), 0) + c for i, c in frames)
    body = extended + body + bytes(64)
    size = bytes((len(body) >> s) & 0x7F for s in (21, 14, 7, 0))
    with open(path, "rb") as f:
        audio = f.read()
    with open(path, "wb") as f:
        f.write(b"ID3" + bytes((version, 0, 0x40 if extended else 0)) + size + body + audio)


def wav_without_info(path):
    """Takes the INFO block (which ffmpeg writes) out of the WAV at `path`."""
    with open(path, "rb") as f:
        data = f.read()
    out, at = data[:12], 12
    while at + 8 <= len(data):
        size = struct.unpack("<I", data[at + 4:at + 8])[0]
        end = at + 8 + size + (size & 1)
        if data[at:at + 4] != b"LIST":
            out += data[at:end]
        at = end
    with open(path, "wb") as f:
        f.write(out[:4] + struct.pack("<I", len(out) - 8) + out[8:])


def id3v1(path, comment):
    """Appends a version 1.0 ID3v1 block to the MP3 at `path`, its comment filling all 30 bytes (as the MP3
    encoder writes a long one without a track)."""
    block = b"TAG" + b"Tagged title".ljust(30, b"\0") + bytes(30) + b"Tagged album".ljust(30, b"\0")
    block += b"2001" + comment[:30].ljust(30, b" ") + b"\xff"
    with open(path, "ab") as f:
        f.write(block)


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
                           "id3v1": id3v1, "m4a_gnre": m4a_gnre,
                           "wav_without_info": wav_without_info})


main()
