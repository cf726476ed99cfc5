#pragma once

#include "engine/ports/PairRecord.h"
#include "engine/ports/StateParticipants.h"
#include "engine/ports/StateRecords.h"
#include "engine/state/FolderProof.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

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
// known to be that folder keeps its record: another folder at its path, none recorded, or one that looks
// the same on a file system where no file the save recorded is still there as it was (another drive
// mounted in the scanned one's place). Loader's thread.
class CRestoreFilter {
public:
    enum class Verdict : uint8_t {
        Keep,
        Drop,
        // A file of the record is missing from a folder not recorded yet: ask again once every folder
        // record is read (TakeFolderIds, then EndOfRecords).
        Wait,
    };

    explicit CRestoreFilter(IStateIgnores* ignores) : m_ignores(ignores) {}

    // A record with an empty path is damage: counted, and never restored.
    bool IsDamaged(const RestoredRecord& record);
    // What a FolderId record (or, `inDoubt`, a FolderInDoubt record) says; one with an empty folder is
    // damage.
    void NoteFolderId(std::u16string folder, FolderId id, bool inDoubt = false);
    // What a FolderWitness record says; one with an empty folder or name is damage.
    void NoteFolderWitness(std::u16string folder, FolderWitness witness);
    // An older file's FolderDevice record: the device alone cannot tell the folder from an empty mount
    // point on it, so its files are kept as when no folder is recorded. One with an empty folder is damage.
    void NoteFolderDevice(const std::u16string& folder);
    // The folders `other` has read (a read ahead of the rest of the file).
    void TakeFolderIds(CRestoreFilter& other);
    // Bytes that are no record, an analysis block of another size, a pair's scan without its pair:
    // damage too.
    void NoteNotRecord(uint64_t bytes) { m_notRecords += bytes; }
    void NoteOtherBlock() { ++m_otherBlocks; }
    void NoteLoneScan() { ++m_loneScans; }
    // Counts the record when it is left out (or kept in doubt); a Wait counts nothing yet.
    Verdict Judge(const RestoredRecord& record);
    // Every record was read: a folder whose device was not among them is in doubt.
    void EndOfRecords() { m_allRead = true; }

    // The file lost something that cannot be restored: it is kept aside before a save replaces it.
    bool FoundDamage() const {
        return m_notRecords > 0 || m_emptyPaths > 0 || m_otherBlocks > 0 || m_loneScans > 0;
    }
    // Records dropped as damaged, and bytes that are no record.
    uint64_t DamagedRecords() const { return m_emptyPaths + m_otherBlocks + m_loneScans; }
    uint64_t NotRecordBytes() const { return m_notRecords; }
    // One log line for each kind of record left out or kept in doubt.
    void Log() const;
    // The recorded proofs of the folders whose missing files were kept in doubt because what is at their
    // paths did not match them. Once every record is read.
    std::vector<SavedFolder> FoldersInDoubt() const;

private:
    enum class FileVerdict : uint8_t { Keep, Gone, InDoubt, Wait };
    FileVerdict JudgeFile(const std::u16string& path);
    Verdict JudgeFiles(const std::u16string& first, const std::u16string* second = nullptr);
    // Whether a folder recorded as seen on the file system saved as `device` is still there with a recorded
    // file in it as it was: then that file system is the one saved.
    bool IsFileSystemThere(uint64_t device);
    bool IsFolderThere(const std::u16string& folder, const FolderId& recorded);
    // Whether one of the files recorded in `folder` is still there as it was.
    bool IsWitnessThere(const std::u16string& folder);

    struct RecordedFolder {
        FolderId id;
        bool inDoubt = false;
    };

    IStateIgnores* const m_ignores;
    // Each path looked at once.
    std::unordered_map<std::u16string, FileLook> m_looks;
    std::unordered_map<std::u16string, RecordedFolder> m_folders;
    std::unordered_map<std::u16string, std::vector<FolderWitness>> m_witnesses;
    // What was found: each folder and file system looked at once.
    std::unordered_map<std::u16string, bool> m_foldersThere;
    std::unordered_map<uint64_t, bool> m_fileSystemsThere;
    bool m_allRead = false;
    // Folders whose proof did not match what is at their paths.
    std::set<std::u16string, std::less<>> m_unmatched;

    uint64_t m_notRecords = 0;
    uint64_t m_emptyPaths = 0;
    uint64_t m_otherBlocks = 0;
    uint64_t m_loneScans = 0;
    uint64_t m_ignored = 0;
    uint64_t m_gone = 0;
    uint64_t m_inDoubt = 0;
};
