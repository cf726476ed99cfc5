#pragma once

#include <taglib/tiostream.h>

// Whether every atom on the way to an MP4 file's tags lies within the atom that holds it, and the top ones
// within the file. The library trusts these sizes when it saves: an atom that claims more than the file
// holds makes it build padding of that size in memory, up to gigabytes, before a byte is written.
bool Mp4AtomsFit(TagLib::IOStream& stream);
