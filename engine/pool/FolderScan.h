#pragma once

#include "engine/pool/WorkHandlers.h"
#include "engine/ports/WorkSubmitter.h"
#include "platform/ResultCodes.h"

#include <cstdint>
#include <string>

// Lists one folder and queues a job for every entry through `pool`: a file job (compare or analyse a
// file) for every regular file and every link to one, and, with `recurse`, a folder job for every
// subfolder, which carries `group` and `recurse` on. There is no extension filter: the decoders decide
// later which files are audio. The program's own temporary copies (kes::IsOwnTemporaryName) are passed
// by, and a tag write's copy that is left over is removed and logged (kes::RemoveStaleTagCopy); a file
// that only begins like one is the user's and listed. Links to folders are never followed (no loops), and
// FIFOs, devices and sockets are passed by (a decoder would block on them). The stop state is checked
// before every entry.
//
// 0 listed; 0x8004000A stopped; 0x80004005 when `path` is missing or not a selectable folder
// (kes::IsSelectableFolder: a link to one or an unreadable one is refused; logged) or cannot be listed (not
// logged). A job the pool refuses is dropped and the listing goes on.
HResult ScanPath(IWorkSubmitter& pool, const std::u16string& path, int32_t group, bool recurse,
                 ScanMode mode);

// The folder followed by its separator (unless it is empty or ends in one) and an asterisk: the pattern
// of every entry. The part before the asterisk is the prefix of every entry's path.
std::u16string MakeFindPattern(const std::u16string& folder);
