/*
 * Process-wide settings access: Init or InitPortableAt picks a mode, a data folder and a backend
 * (an INI file beside the program or a per-user settings store), and the getters and setters
 * forward to that backend. The mode, folder and backend sit in one mutex-guarded state; each call
 * copies them under the lock and then works on the copy outside it, so a concurrent Init never
 * pulls a backend out from under a running call. Every Init variant first resets to mode None, so
 * a failed Init leaves no earlier backend behind. Without a backend the reads return their
 * defaults and the writes fail, each logging its site.
 */
#include "app/Config.h"

#include "app/IniSettings.h"
#include "app/Logger.h"
#include "app/SettingsStore.h"
#include "app/StoreSettings.h"
#include "platform/Folders.h"
#include "platform/Text.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace {

// The data folder lives in a buffer of this many units, terminator included.
constexpr size_t kFolderCapacity = CConfig::kShortPath;

struct ConfigState {
    std::mutex lock;
    CConfig::Mode mode = CConfig::Mode::None;
    std::u16string folder;
    // The backend of the mode; none in mode None.
    std::shared_ptr<ISettingsBackend> backend;
};

ConfigState& State() {
    // A function-local static is initialised on first use in a thread-safe way, so the state
    // exists even for calls made before Init.
    static ConfigState state;
    return state;
}

struct Snapshot {
    CConfig::Mode mode;
    std::u16string folder;
    std::shared_ptr<ISettingsBackend> backend;
};

// A copy taken under the lock: a call keeps its backend even when Init runs meanwhile.
Snapshot TakeSnapshot() {
    ConfigState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return {state.mode, state.folder, state.backend};
}

void SetState(CConfig::Mode mode, std::u16string folder, std::shared_ptr<ISettingsBackend> backend) {
    ConfigState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.mode = mode;
    state.folder = std::move(folder);
    state.backend = std::move(backend);
}

HResult InitPortable(std::u16string folder) {
    // An empty folder becomes "/" here rather than failing.
    if (folder.empty() || folder.back() != u'/') {
        folder.push_back(u'/');
    }
    // The program's path is read into 260 units, so its folder with the closing '/' fits 259.
    if (folder.size() + 1 > kFolderCapacity) {
        LogFailure("CConfig::Init", 69, E_FAIL);
        return E_FAIL;
    }
    // The logger is moved to the folder only after the state is set, and only on success.
    SetState(CConfig::Mode::Portable, folder, std::make_shared<CIniSettings>(folder));
    CLogger::SetFolder(folder);
    return S_OK;
}

} // namespace

void kes::settings::LogTextFailure(const char* operation, int site, std::u16string_view text) {
    char buffer[32];
    // With site 169 the logged line reads as the operation name, then ":169 failed [", then the
    // text, then "]".
    std::snprintf(buffer, sizeof buffer, ":%i failed [", site);
    CLogEntry log;
    log.Write(operation);
    log.Write(buffer);
    log.WriteWide(text);
    log.Write("]");
}

HResult CConfig::Init(bool portable) {
    // The reset comes first so that every failure return below leaves mode None without a backend.
    SetState(Mode::None, {}, {});
    if (portable) {
        const std::string programFolder = kes::ProgramFolder();
        if (programFolder.empty()) {
            LogFailure("CConfig::Init", 69, E_FAIL);
            return E_FAIL;
        }
        return InitPortable(kes::Utf8ToUtf16(programFolder));
    }

    const std::string dataHome = kes::UserDataHome();
    if (dataHome.empty()) {
        LogFailure("CConfig::Init", 79, E_FAIL);
        return E_FAIL;
    }
    std::u16string folder = kes::Utf8ToUtf16(dataHome);
    if (folder.back() != u'/') {
        folder.push_back(u'/');
    }
    // The capacity is checked twice: once before the folder is created, then again after the
    // closing '/' is added, because that extra unit can be the one that no longer fits.
    folder += u"Kestrovane";
    if (folder.size() + 1 > kFolderCapacity) {
        LogFailure("CConfig::Init", 81, E_FAIL);
        return E_FAIL;
    }
    // A folder that cannot be created shows up later, when its files are opened.
    kes::CreateFolders(kes::Utf16ToUtf8(folder));
    folder.push_back(u'/');
    if (folder.size() + 1 > kFolderCapacity) {
        LogFailure("CConfig::Init", 83, E_FAIL);
        return E_FAIL;
    }

    const std::string configHome = kes::UserConfigHome();
    std::string storePath = configHome.empty() ? std::string() : configHome + "/Brennolt/Kestrovane.reg";
    // The store is opened once as a probe, through a temporary that is gone before the backend is
    // built; a missing config home fails the same way.
    if (storePath.empty() || CSettingsStore(storePath).Open() != 0) {
        // Reads give their defaults and the log stays beside the program, but the data folder is known.
        SetState(Mode::None, folder, {});
        LogFailure("CConfig::Init", 86, E_FAIL);
        return E_FAIL;
    }
    SetState(Mode::PerUser, folder, std::make_shared<CStoreSettings>(std::move(storePath)));
    CLogger::SetFolder(folder);
    return S_OK;
}

HResult CConfig::InitPortableAt(std::u16string_view folder) {
    SetState(Mode::None, {}, {});
    // The view is copied into a string because InitPortable appends the closing '/' to its own
    // copy.
    return InitPortable(std::u16string(folder));
}

void CConfig::Close() {
    SetState(Mode::None, {}, {});
}

std::u16string CConfig::GetString(std::string_view name, std::u16string_view defaultValue) {
    static constexpr char kOp[] = "CConfig::GetString";
    if (name.empty()) {
        // The default text is written into the log so that the failing read can be identified.
        kes::settings::LogTextFailure(kOp, 169, defaultValue);
        return std::u16string(defaultValue);
    }
    const Snapshot snapshot = TakeSnapshot();
    if (!snapshot.backend) {
        kes::settings::LogTextFailure(kOp, 203, defaultValue);
        return std::u16string(defaultValue);
    }
    return snapshot.backend->GetString(name, defaultValue);
}

HResult CConfig::SetString(std::string_view name, std::u16string_view value) {
    static constexpr char kOp[] = "CConfig::SetString";
    // A view with null data is rejected even when empty, while an empty value with valid data is
    // passed on.
    if (name.empty() || value.data() == nullptr) {
        LogFailure(kOp, 210, E_FAIL);
        return E_FAIL;
    }
    const Snapshot snapshot = TakeSnapshot();
    if (!snapshot.backend) {
        LogFailure(kOp, 228, E_FAIL);
        return E_FAIL;
    }
    return snapshot.backend->SetString(name, value);
}

int32_t CConfig::GetInt32(std::string_view name, int32_t defaultValue) {
    static constexpr char kOp[] = "CConfig::GetInt32";
    if (name.empty()) {
        LogFailure(kOp, 107, E_FAIL);
        return defaultValue;
    }
    const Snapshot snapshot = TakeSnapshot();
    if (!snapshot.backend) {
        LogFailure(kOp, 128, defaultValue);
        return defaultValue;
    }
    return snapshot.backend->GetInt32(name, defaultValue);
}

HResult CConfig::SetInt32(std::string_view name, int32_t value) {
    static constexpr char kOp[] = "CConfig::SetInt32";
    if (name.empty()) {
        LogFailure(kOp, 142, E_FAIL);
        return E_FAIL;
    }
    const Snapshot snapshot = TakeSnapshot();
    if (!snapshot.backend) {
        LogFailure(kOp, 162, E_FAIL);
        return E_FAIL;
    }
    return snapshot.backend->SetInt32(name, value);
}

bool CConfig::GetData(std::vector<uint8_t>& data) {
    const Snapshot snapshot = TakeSnapshot();
    if (!snapshot.backend) {
        // Without a backend the vector is left as the caller passed it.
        LogBoolFailure("CConfig::GetData", 326, false);
        return false;
    }
    return snapshot.backend->GetData(data);
}

HResult CConfig::SetData(const uint8_t* data, size_t count) {
    static constexpr char kOp[] = "CConfig::SetData";
    // A null pointer with a count of zero is allowed and reaches the backend.
    if (data == nullptr && count != 0) {
        LogFailure(kOp, 333, E_FAIL);
        return E_FAIL;
    }
    const Snapshot snapshot = TakeSnapshot();
    if (!snapshot.backend) {
        LogFailure(kOp, 363, E_FAIL);
        return E_FAIL;
    }
    return snapshot.backend->SetData(data, count);
}

HResult CConfig::GetWorkingPath(std::u16string_view fileName, std::u16string& path, size_t capacity) {
    static constexpr char kOp[] = "CConfig::GetWorkingPath";
    // The path is cleared first, so every failure return leaves it empty.
    path.clear();
    if (fileName.empty()) {
        LogFailure(kOp, 236, E_INVALIDARG);
        return E_INVALIDARG;
    }
    const Snapshot snapshot = TakeSnapshot();
    // Only mode matters here: mode None fails even when a data folder is known.
    if (snapshot.mode != Mode::Portable && snapshot.mode != Mode::PerUser) {
        LogFailure(kOp, 247, E_FAIL);
        return E_FAIL;
    }
    if (snapshot.folder.size() + 1 > capacity) {
        LogFailure(kOp, 241, E_FAIL);
        return E_FAIL;
    }
    // The capacity counts a terminator: with a folder of 10 units and a name of 5, a capacity of
    // 16 passes and 15 fails.
    if (snapshot.folder.size() + fileName.size() + 1 > capacity) {
        LogFailure(kOp, 242, E_FAIL);
        return E_FAIL;
    }
    path.reserve(snapshot.folder.size() + fileName.size());
    path.append(snapshot.folder).append(fileName);
    return S_OK;
}

std::u16string CConfig::GetDataFolder() {
    // The folder may be non-empty even in mode None, after the store failed to open.
    return TakeSnapshot().folder;
}

CConfig::Mode CConfig::GetMode() {
    return TakeSnapshot().mode;
}
