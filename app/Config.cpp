// Placeholder store kept in memory until the real one lands; only the data folder is real.
#include "app/Config.h"

#include "app/Logger.h"
#include "platform/Folders.h"
#include "platform/Text.h"

#include <map>
#include <mutex>

namespace {
std::mutex g_lock;
CConfig::Mode g_mode = CConfig::Mode::None;
std::u16string g_folder;
std::map<std::string, std::u16string> g_strings;
std::map<std::string, int32_t> g_ints;
std::vector<uint8_t> g_data;
bool g_hasData = false;
} // namespace

HResult CConfig::Init(bool portable) {
    std::string folder = portable ? kes::ProgramFolder() : kes::UserDataHome() + "/Kestrovane";
    if (!portable) {
        kes::CreateFolders(folder);
    }
    return InitPortableAt(kes::Utf8ToUtf16(folder));
}

HResult CConfig::InitPortableAt(std::u16string_view folder) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_mode = Mode::Portable;
    g_folder = folder;
    if (g_folder.empty() || g_folder.back() != u'/') {
        g_folder.push_back(u'/');
    }
    CLogger::SetFolder(g_folder);
    return S_OK;
}

void CConfig::ResetForTesting() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_mode = Mode::None;
    g_folder.clear();
    g_strings.clear();
    g_ints.clear();
    g_data.clear();
    g_hasData = false;
}

std::u16string CConfig::GetString(std::string_view name, std::u16string_view defaultValue) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_strings.find(std::string(name));
    return it == g_strings.end() || it->second.empty() ? std::u16string(defaultValue) : it->second;
}

HResult CConfig::SetString(std::string_view name, std::u16string_view value) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_strings[std::string(name)] = std::u16string(value);
    return S_OK;
}

int32_t CConfig::GetInt32(std::string_view name, int32_t defaultValue) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_ints.find(std::string(name));
    return it == g_ints.end() ? defaultValue : it->second;
}

HResult CConfig::SetInt32(std::string_view name, int32_t value) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_ints[std::string(name)] = value;
    return S_OK;
}

bool CConfig::GetData(std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> guard(g_lock);
    data = g_data;
    return g_hasData;
}

HResult CConfig::SetData(const uint8_t* data, size_t count) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_data.assign(data, data + count);
    g_hasData = true;
    return S_OK;
}

HResult CConfig::GetWorkingPath(std::u16string_view fileName, std::u16string& path, size_t capacity) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (fileName.empty()) {
        return E_INVALIDARG;
    }
    if (g_mode == Mode::None || g_folder.size() + fileName.size() >= capacity) {
        return E_FAIL;
    }
    path = g_folder;
    path += fileName;
    return S_OK;
}

std::u16string CConfig::GetDataFolder() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_folder;
}

CConfig::Mode CConfig::GetMode() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_mode;
}
