#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Damaged state files kept in hand beside "state.dat" as "state.dat.damaged.1", ".2" and so on: each
// damaged load keeps its own copy, so a later one never replaces an earlier one, and at most
// kKeptDamagedCopies stay, the oldest going first. A "state.dat.damaged" without a number (kept by an
// earlier version) counts as the oldest. When the numbers have run up to the largest one, the copies are
// numbered afresh from 1 in their order, so the next one never wraps around to the unnumbered name.
inline constexpr size_t kKeptDamagedCopies = 5;

// How the copy is made: the file renamed to it (a save is about to replace the file), or a second name
// linked to it (the file stays where it is, unchanged, for a load after a crash).
enum class CopyWay : uint8_t { Rename, Link };

// Gives the file at `path` its next numbered copy name and says in the log where it went, then removes
// the oldest copies beyond the limit, each named in the log. 0, or errno of the rename or link (ENOENT
// when there is no file at `path`). `copy`, when given, receives the copy's path.
int KeepDamagedCopy(const std::string& path, CopyWay way, std::string* copy = nullptr);
