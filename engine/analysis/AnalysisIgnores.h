#pragma once

#include "app/AvlMap.h"
#include "app/SlimRwLock.h"
#include "engine/ports/PathIgnores.h"
#include "platform/ResultCodes.h"

#include <cstdint>
#include <string>
#include <string_view>

// The files that the user told later analyses to pass over, with their own reader/writer lock. Paths are
// compared exactly, as everywhere on this system. Safe from any thread: lookups take the lock shared,
// changes, loading and saving take it exclusively.
//
// The list file is UTF-16LE: U+FEFF, then one line per path in the set's order: '"', the path, '"', CR LF.
// A path holding a quote stays in the set for this run but is not written.
class CAnalysisIgnores final : public IPathIgnores {
public:
    // A path that is already present.
    static constexpr HResult kAlreadyPresent = static_cast<HResult>(0x80040002u);

    CAnalysisIgnores() = default;
    CAnalysisIgnores(const CAnalysisIgnores&) = delete;
    CAnalysisIgnores& operator=(const CAnalysisIgnores&) = delete;

    bool Contains(std::u16string_view path);
    // 0; kAlreadyPresent (no log entry); 0x80004005 for an empty path; 0x8007000E when memory runs out.
    HResult Add(std::u16string_view path) override;
    // Adds every complete quoted path of the list file at `file` (native) to the set, which is not
    // emptied first. 0, or 0x80004005 when the file is missing or unreadable.
    HResult Load(const std::string& file);
    // Replaces the list file at `file` atomically: a failed or short write keeps the previous list.
    // 0 or 0x80004005, with the system's reason in `error` when given (0 on success).
    HResult Save(const std::string& file, int* error = nullptr);
    void Clear();

    // The list file's bytes for the set as it stands.
    std::string Encode();
    // Adds the complete quoted paths of `bytes` (a list file); a quote without its closing one ends the
    // scan and a trailing odd byte is ignored. 0, or 0x8007000E when memory runs out.
    HResult Decode(std::string_view bytes);

private:
    struct PathOrder {
        static int Compare(const std::u16string& a, const std::u16string& b) { return a.compare(b); }
        static int CompareKey(std::u16string_view key, const std::u16string& item) {
            return key.compare(item);
        }
    };

    // Callers hold the exclusive lock.
    HResult Insert(std::u16string_view path);
    std::string EncodeLocked() const;

    SlimRwLock m_lock;
    CAvlMap<std::u16string, PathOrder> m_paths;
};
