#pragma once

#include <cstddef>
#include <string>

// Damaged state files kept in hand beside "state.dat" as "state.dat.damaged.1", ".2" and so on: each
// damaged load keeps its own copy, so a later one never replaces an earlier one, and at most
// kKeptDamagedCopies stay, the oldest going first. A "state.dat.damaged" without a number (kept by an
// earlier version) counts as the oldest.
inline constexpr size_t kKeptDamagedCopies = 5;

// Renames the file at `path` to its next numbered copy and says in the log where it went, then removes
// the oldest copies beyond the limit, each named in the log. 0, or errno of the rename (ENOENT when
// there is no file at `path`).
int KeepDamagedCopy(const std::string& path);
