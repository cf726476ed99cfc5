#pragma once

#include "engine/ports/PairRecord.h"
#include "engine/ports/StateParticipants.h"
#include "engine/ports/StateRecords.h"
#include "engine/state/FolderProof.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>

// A compared-file mark (record 3).
struct CompareMark {
    std::u16string path;
    int32_t group = 0;
};

// One record of "state.dat" that a load acts on.
using RestoredRecord = std::variant<StateWorkItem, CompareMark, PairRecord, StateAnalysisData>;

// Decides which records a load restores and counts what it leaves out, for the log. Each record is
// checked for every reason in turn and counted under the first that holds: damage (an empty path), then
// the ignore lists, then a file deleted from the folder the scan saw. A missing file whose folder is not
// known to be that folder (another device, or none recorded) keeps its record. Loader's thread.
class CRestoreFilter {
public:
    enum class Verdict : uint8_t {
        Keep,
        Drop,
        // A file of the record is missing from a folder whose device is not read yet: ask again after
        // EndOfRecords.
        Wait,
    };

    explicit CRestoreFilter(IStateIgnores* ignores) : m_ignores(ignores) {}

    // A record with an empty path is damage: counted, and never restored.
    bool IsDamaged(const RestoredRecord& record);
    // What a FolderDevice record says; one with an empty folder is damage.
    void NoteFolderDevice(std::u16string folder, uint64_t device);
    // Bytes that are no record, an analysis block of another size: damage too.
    void NoteNotRecord(uint64_t bytes) { m_notRecords += bytes; }
    void NoteOtherBlock() { ++m_otherBlocks; }
    // Counts the record when it is left out (or kept in doubt); a Wait counts nothing yet.
    Verdict Judge(const RestoredRecord& record);
    // Every record was read: a folder whose device was not among them is in doubt.
    void EndOfRecords() { m_allRead = true; }

    // The file lost something that cannot be restored: it is kept aside before a save replaces it.
    bool FoundDamage() const { return m_notRecords > 0 || m_emptyPaths > 0 || m_otherBlocks > 0; }
    // One log line for each kind of record left out or kept in doubt.
    void Log() const;

private:
    enum class FileVerdict : uint8_t { Keep, Gone, InDoubt, Wait };
    FileVerdict JudgeFile(const std::u16string& path);
    Verdict JudgeFiles(const std::u16string& first, const std::u16string* second = nullptr);

    IStateIgnores* const m_ignores;
    // Each path looked at once.
    std::unordered_map<std::u16string, FileLook> m_looks;
    std::unordered_map<std::u16string, uint64_t> m_folderDevices;
    bool m_allRead = false;

    uint64_t m_notRecords = 0;
    uint64_t m_emptyPaths = 0;
    uint64_t m_otherBlocks = 0;
    uint64_t m_ignored = 0;
    uint64_t m_gone = 0;
    uint64_t m_inDoubt = 0;
};
