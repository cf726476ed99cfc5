#include "app/Config.h"

#include "app/IniFile.h"
#include "app/Logger.h"
#include "app/SettingsStore.h"
#include "platform/Folders.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>

namespace {

// The data folder and the path of "config.ini" live in buffers of this many units, terminator included.
constexpr size_t kFolderCapacity = CConfig::kShortPath;
constexpr char kSection[] = "General";
constexpr char kDataName[] = "Decoders";

struct ConfigState {
    std::mutex lock;
    CConfig::Mode mode = CConfig::Mode::None;
    std::u16string folder;
    std::string storePath;
};

ConfigState& State() {
    static ConfigState state;
    return state;
}

struct Snapshot {
    CConfig::Mode mode;
    std::u16string folder;
    std::string storePath;
};

Snapshot TakeSnapshot() {
    ConfigState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return {state.mode, state.folder, state.storePath};
}

void SetState(CConfig::Mode mode, std::u16string folder, std::string storePath) {
    ConfigState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.mode = mode;
    state.folder = std::move(folder);
    state.storePath = std::move(storePath);
}

// "Op:site failed [text]" for a failed string read, which prints the caller's default.
void LogTextFailure(const char* operation, int site, std::u16string_view text) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, ":%i failed [", site);
    CLogEntry log;
    log.Write(operation);
    log.Write(buffer);
    log.WriteWide(text);
    log.Write("]");
}

// Forms "<data folder>config.ini" within the 260-unit buffer: 0, or 1 when the folder does not fit and 2
// when the file name does not.
int FormIniPath(const std::u16string& folder, std::string& path) {
    static constexpr std::u16string_view kFileName = u"config.ini";
    if (folder.size() + 1 > kFolderCapacity) {
        return 1;
    }
    if (folder.size() + kFileName.size() + 1 > kFolderCapacity) {
        return 2;
    }
    path = kes::Utf16ToUtf8(folder);
    kes::AppendUtf8(path, kFileName);
    return 0;
}

// A profile file cannot hold a line break, and NUL ends a profile string; the rest of such a text would
// otherwise turn into lines and entries of its own.
std::u16string_view CutAtLineBreak(std::u16string_view text) {
    return text.substr(0, text.find_first_of(std::u16string_view(u"\r\n\0", 3)));
}

// Leading white space, an optional sign, then digits up to the first other character; no digits is 0.
int32_t ParseDecimal(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Saturate instead of overflowing; the bound is one past INT32_MAX so INT32_MIN still parses.
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'),
                                  int64_t{std::numeric_limits<int32_t>::max()} + 1);
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    return -1;
}

int WriteIni(const std::string& path, std::string_view name, std::u16string_view value) {
    return CIniFile(path).Write(kSection, name, kes::Utf16ToUtf8(value));
}

// The whole entry; false when it is missing or empty.
bool ReadIni(const std::string& path, std::string_view name, std::u16string& value) {
    std::string utf8;
    if (CIniFile(path).Read(kSection, name, utf8) != 0 || utf8.empty()) {
        return false;
    }
    value = kes::Utf8ToUtf16(utf8);
    return true;
}

bool QueryStore(const std::string& path, std::string_view name, CSettingsStore::Value& value) {
    return CSettingsStore(path).Query(name, value) == 0;
}

int SetStore(const std::string& path, std::string_view name, uint32_t type, std::string bytes) {
    return CSettingsStore(path).Set(name, CSettingsStore::Value{type, std::move(bytes)});
}

HResult InitPortable(std::u16string folder) {
    if (folder.empty() || folder.back() != u'/') {
        folder.push_back(u'/');
    }
    // The program's path is read into 260 units, so its folder with the closing '/' fits 259.
    if (folder.size() + 1 > kFolderCapacity) {
        LogFailure("CConfig::Init", 69, E_FAIL);
        return E_FAIL;
    }
    SetState(CConfig::Mode::Portable, folder, {});
    CLogger::SetFolder(folder);
    return S_OK;
}

} // namespace

HResult CConfig::Init(bool portable) {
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
    if (storePath.empty() || CSettingsStore(storePath).Open() != 0) {
        // Reads give their defaults and the log stays beside the program, but the data folder is known.
        SetState(Mode::None, folder, {});
        LogFailure("CConfig::Init", 86, E_FAIL);
        return E_FAIL;
    }
    SetState(Mode::PerUser, folder, std::move(storePath));
    CLogger::SetFolder(folder);
    return S_OK;
}

HResult CConfig::InitPortableAt(std::u16string_view folder) {
    SetState(Mode::None, {}, {});
    return InitPortable(std::u16string(folder));
}

void CConfig::ResetForTesting() {
    SetState(Mode::None, {}, {});
}

std::u16string CConfig::GetString(std::string_view name, std::u16string_view defaultValue) {
    static constexpr char kOp[] = "CConfig::GetString";
    if (name.empty()) {
        LogTextFailure(kOp, 169, defaultValue);
        return std::u16string(defaultValue);
    }
    const Snapshot snapshot = TakeSnapshot();
    if (snapshot.mode == Mode::Portable) {
        std::string path;
        if (const int misfit = FormIniPath(snapshot.folder, path); misfit != 0) {
            LogTextFailure(kOp, misfit == 1 ? 175 : 176, defaultValue);
            return std::u16string(defaultValue);
        }
        std::u16string value;
        return ReadIni(path, name, value) ? value : std::u16string(defaultValue);
    }
    if (snapshot.mode == Mode::PerUser) {
        CSettingsStore::Value first;
        if (!QueryStore(snapshot.storePath, name, first)) {
            return std::u16string(defaultValue);
        }
        if (first.type != CSettingsStore::kTypeString || first.bytes.size() % 2 != 0) {
            LogTextFailure(kOp, 191, defaultValue);
            return std::u16string(defaultValue);
        }
        // Read again as the registry is read: another process may have changed the value meanwhile.
        CSettingsStore::Value second;
        if (!QueryStore(snapshot.storePath, name, second)) {
            return std::u16string(defaultValue);
        }
        if (second.type != first.type || second.bytes.size() != first.bytes.size()) {
            LogTextFailure(kOp, 195, defaultValue);
            return std::u16string(defaultValue);
        }
        std::u16string value(second.bytes.size() / 2, u'\0');
        for (size_t i = 0; i < value.size(); ++i) {
            value[i] = static_cast<char16_t>(static_cast<unsigned char>(second.bytes[2 * i]) |
                                             static_cast<unsigned char>(second.bytes[2 * i + 1]) << 8);
        }
        // The text ends at its first NUL: a stored terminator, or one embedded by another writer.
        const size_t nul = value.find(u'\0');
        if (nul != std::u16string::npos) {
            value.resize(nul);
        }
        return value;
    }
    LogTextFailure(kOp, 203, defaultValue);
    return std::u16string(defaultValue);
}

HResult CConfig::SetString(std::string_view name, std::u16string_view value) {
    static constexpr char kOp[] = "CConfig::SetString";
    if (name.empty() || value.data() == nullptr) {
        LogFailure(kOp, 210, E_FAIL);
        return E_FAIL;
    }
    const Snapshot snapshot = TakeSnapshot();
    if (snapshot.mode == Mode::Portable) {
        std::string path;
        if (const int misfit = FormIniPath(snapshot.folder, path); misfit != 0) {
            LogFailure(kOp, misfit == 1 ? 216 : 217, E_FAIL);
            return E_FAIL;
        }
        if (WriteIni(path, name, CutAtLineBreak(value)) != 0) {
            LogFailure(kOp, 219, E_FAIL);
            return E_FAIL;
        }
        return S_OK;
    }
    if (snapshot.mode == Mode::PerUser) {
        std::string bytes(value.size() * 2, '\0');
        for (size_t i = 0; i < value.size(); ++i) {
            bytes[2 * i] = static_cast<char>(value[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(value[i] >> 8);
        }
        if (SetStore(snapshot.storePath, name, CSettingsStore::kTypeString, std::move(bytes)) != 0) {
            LogFailure(kOp, 224, E_FAIL);
            return E_FAIL;
        }
        return S_OK;
    }
    LogFailure(kOp, 228, E_FAIL);
    return E_FAIL;
}

int32_t CConfig::GetInt32(std::string_view name, int32_t defaultValue) {
    static constexpr char kOp[] = "CConfig::GetInt32";
    if (name.empty()) {
        LogFailure(kOp, 107, E_FAIL);
        return defaultValue;
    }
    const Snapshot snapshot = TakeSnapshot();
    if (snapshot.mode == Mode::Portable) {
        std::string path;
        if (const int misfit = FormIniPath(snapshot.folder, path); misfit != 0) {
            LogFailure(kOp, misfit == 1 ? 113 : 114, defaultValue);
            return defaultValue;
        }
        std::u16string text;
        if (!ReadIni(path, name, text)) {
            return defaultValue;
        }
        // The entry was read into 128 units.
        return ParseDecimal(std::u16string_view(text).substr(0, 127));
    }
    if (snapshot.mode == Mode::PerUser) {
        CSettingsStore::Value value;
        // A value that does not fit four bytes fails the read itself, which gives the default silently.
        if (!QueryStore(snapshot.storePath, name, value) || value.bytes.size() > 4) {
            return defaultValue;
        }
        if (value.type != CSettingsStore::kTypeInt32 || value.bytes.size() != 4) {
            LogFailure(kOp, 124, defaultValue);
            return defaultValue;
        }
        uint32_t number = 0;
        for (size_t i = 0; i < 4; ++i) {
            number |= uint32_t{static_cast<unsigned char>(value.bytes[i])} << (8 * i);
        }
        return static_cast<int32_t>(number);
    }
    LogFailure(kOp, 128, defaultValue);
    return defaultValue;
}

HResult CConfig::SetInt32(std::string_view name, int32_t value) {
    static constexpr char kOp[] = "CConfig::SetInt32";
    if (name.empty()) {
        LogFailure(kOp, 142, E_FAIL);
        return E_FAIL;
    }
    const Snapshot snapshot = TakeSnapshot();
    if (snapshot.mode == Mode::Portable) {
        std::string path;
        if (const int misfit = FormIniPath(snapshot.folder, path); misfit != 0) {
            LogFailure(kOp, misfit == 1 ? 148 : 149, E_FAIL);
            return E_FAIL;
        }
        if (CIniFile(path).Write(kSection, name, std::to_string(value)) != 0) {
            LogFailure(kOp, 153, E_FAIL);
            return E_FAIL;
        }
        return S_OK;
    }
    if (snapshot.mode == Mode::PerUser) {
        const auto number = static_cast<uint32_t>(value);
        std::string bytes(4, '\0');
        for (size_t i = 0; i < 4; ++i) {
            bytes[i] = static_cast<char>(number >> (8 * i) & 0xFF);
        }
        if (SetStore(snapshot.storePath, name, CSettingsStore::kTypeInt32, std::move(bytes)) != 0) {
            LogFailure(kOp, 158, E_FAIL);
            return E_FAIL;
        }
        return S_OK;
    }
    LogFailure(kOp, 162, E_FAIL);
    return E_FAIL;
}

bool CConfig::GetData(std::vector<uint8_t>& data) {
    static constexpr char kOp[] = "CConfig::GetData";
    const Snapshot snapshot = TakeSnapshot();
    if (snapshot.mode == Mode::Portable) {
        std::string path;
        if (const int misfit = FormIniPath(snapshot.folder, path); misfit != 0) {
            LogBoolFailure(kOp, misfit == 1 ? 279 : 280, false);
            return false;
        }
        std::u16string text;
        if (!ReadIni(path, kDataName, text)) {
            return false;
        }
        // Bytes converted before a bad digit stay; the rest are zero. A single trailing digit is ignored.
        data.assign(text.size() / 2, 0);
        for (size_t i = 0; i < data.size(); ++i) {
            const int high = HexDigit(text[2 * i]);
            if (high < 0) {
                LogBoolFailure(kOp, 295, false);
                return false;
            }
            const int low = HexDigit(text[2 * i + 1]);
            if (low < 0) {
                LogBoolFailure(kOp, 301, false);
                return false;
            }
            data[i] = static_cast<uint8_t>(high << 4 | low);
        }
        return true;
    }
    if (snapshot.mode == Mode::PerUser) {
        CSettingsStore::Value first;
        if (!QueryStore(snapshot.storePath, kDataName, first)) {
            return false;
        }
        if (first.type != CSettingsStore::kTypeBinary) {
            LogBoolFailure(kOp, 314, false);
            return false;
        }
        data.assign(first.bytes.size(), 0);
        if (data.empty()) {
            return true;
        }
        CSettingsStore::Value second;
        if (!QueryStore(snapshot.storePath, kDataName, second)) {
            return false;
        }
        if (second.type != first.type || second.bytes.size() != first.bytes.size()) {
            LogBoolFailure(kOp, 320, false);
            return false;
        }
        data.assign(second.bytes.begin(), second.bytes.end());
        return true;
    }
    LogBoolFailure(kOp, 326, false);
    return false;
}

HResult CConfig::SetData(const uint8_t* data, size_t count) {
    static constexpr char kOp[] = "CConfig::SetData";
    if (data == nullptr && count != 0) {
        LogFailure(kOp, 333, E_FAIL);
        return E_FAIL;
    }
    const Snapshot snapshot = TakeSnapshot();
    if (snapshot.mode == Mode::Portable) {
        std::string path;
        if (const int misfit = FormIniPath(snapshot.folder, path); misfit != 0) {
            LogFailure(kOp, misfit == 1 ? 339 : 340, E_FAIL);
            return E_FAIL;
        }
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string text(count * 2, '\0');
        for (size_t i = 0; i < count; ++i) {
            text[2 * i] = kDigits[data[i] >> 4];
            text[2 * i + 1] = kDigits[data[i] & 15];
        }
        if (CIniFile(path).Write(kSection, kDataName, text) != 0) {
            LogFailure(kOp, 354, E_FAIL);
            return E_FAIL;
        }
        return S_OK;
    }
    if (snapshot.mode == Mode::PerUser) {
        std::string bytes(count, '\0');
        for (size_t i = 0; i < count; ++i) {
            bytes[i] = static_cast<char>(data[i]);
        }
        if (SetStore(snapshot.storePath, kDataName, CSettingsStore::kTypeBinary, std::move(bytes)) != 0) {
            LogFailure(kOp, 359, E_FAIL);
            return E_FAIL;
        }
        return S_OK;
    }
    LogFailure(kOp, 363, E_FAIL);
    return E_FAIL;
}

HResult CConfig::GetWorkingPath(std::u16string_view fileName, std::u16string& path, size_t capacity) {
    static constexpr char kOp[] = "CConfig::GetWorkingPath";
    path.clear();
    if (fileName.empty()) {
        LogFailure(kOp, 236, E_INVALIDARG);
        return E_INVALIDARG;
    }
    const Snapshot snapshot = TakeSnapshot();
    if (snapshot.mode != Mode::Portable && snapshot.mode != Mode::PerUser) {
        LogFailure(kOp, 247, E_FAIL);
        return E_FAIL;
    }
    if (snapshot.folder.size() + 1 > capacity) {
        LogFailure(kOp, 241, E_FAIL);
        return E_FAIL;
    }
    if (snapshot.folder.size() + fileName.size() + 1 > capacity) {
        LogFailure(kOp, 242, E_FAIL);
        return E_FAIL;
    }
    path.reserve(snapshot.folder.size() + fileName.size());
    path.append(snapshot.folder).append(fileName);
    return S_OK;
}

std::u16string CConfig::GetDataFolder() {
    return TakeSnapshot().folder;
}

CConfig::Mode CConfig::GetMode() {
    return TakeSnapshot().mode;
}
