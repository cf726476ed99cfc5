/*
 * Stores portable mode's settings as entries of section General in "config.ini". Each call forms
 * the file's path from the data folder, checks that it fits within CConfig::kShortPath units, then
 * makes one CIniFile read or write. Every failure becomes the caller's default, E_FAIL or false,
 * logged under a site number of its own. A missing entry is not logged.
 */
#include "app/IniSettings.h"

#include "app/Config.h"
#include "app/IniFile.h"
#include "app/Logger.h"
#include "app/Strings.h"
#include "platform/Text.h"

#include <algorithm>
#include <limits>

using kes::settings::kDataName;
using kes::settings::LogTextFailure;

namespace {

constexpr char kSection[] = "General";
// The data folder and the path of "config.ini" live in buffers of this many units, terminator included.
constexpr size_t kFolderCapacity = CConfig::kShortPath;

// The whole entry; false when it is missing or empty.
bool ReadIni(const std::string& path, std::string_view name, std::u16string& value) {
    // An entry that is present but empty counts as missing, so the caller returns its default; so
    // does any read error.
    std::string utf8;
    if (CIniFile(path).Read(kSection, name, utf8) != 0 || utf8.empty()) {
        return false;
    }
    value = kes::Utf8ToUtf16(utf8);
    return true;
}

} // namespace

int CIniSettings::FormPath(std::string& path) const {
    static constexpr std::u16string_view kFileName = u"config.ini";
    // Lengths count UTF-16 units plus the terminator. A folder of 249 units fits exactly with the
    // 10 units of "config.ini" (249 + 10 + 1 = 260); one of 255 units fails with 2, and one of 260
    // units with 1.
    if (m_folder.size() + 1 > kFolderCapacity) {
        return 1;
    }
    if (m_folder.size() + kFileName.size() + 1 > kFolderCapacity) {
        return 2;
    }
    path = kes::Utf16ToUtf8(m_folder);
    kes::AppendUtf8(path, kFileName);
    return 0;
}

std::u16string CIniSettings::GetString(std::string_view name, std::u16string_view defaultValue) {
    std::string path;
    if (const int misfit = FormPath(path); misfit != 0) {
        // The log entry carries the default that is returned.
        LogTextFailure("CConfig::GetString", misfit == 1 ? 175 : 176, defaultValue);
        return std::u16string(defaultValue);
    }
    std::u16string value;
    return ReadIni(path, name, value) ? value : std::u16string(defaultValue);
}

HResult CIniSettings::SetString(std::string_view name, std::u16string_view value) {
    static constexpr char kOp[] = "CConfig::SetString";
    std::string path;
    if (const int misfit = FormPath(path); misfit != 0) {
        LogFailure(kOp, misfit == 1 ? 216 : 217, E_FAIL);
        return E_FAIL;
    }
    // Any failure of the write, whether or not CIniFile logged it, is logged again here as site
    // 219.
    if (CIniFile(path).Write(kSection, name, kes::Utf16ToUtf8(value)) != 0) {
        LogFailure(kOp, 219, E_FAIL);
        return E_FAIL;
    }
    return S_OK;
}

int32_t CIniSettings::GetInt32(std::string_view name, int32_t defaultValue) {
    std::string path;
    if (const int misfit = FormPath(path); misfit != 0) {
        LogFailure("CConfig::GetInt32", misfit == 1 ? 113 : 114, defaultValue);
        return defaultValue;
    }
    std::u16string text;
    if (!ReadIni(path, name, text)) {
        return defaultValue;
    }
    // The entry was read into 128 units.
    return ParseDecimal(std::u16string_view(text).substr(0, 127));
}

HResult CIniSettings::SetInt32(std::string_view name, int32_t value) {
    static constexpr char kOp[] = "CConfig::SetInt32";
    std::string path;
    if (const int misfit = FormPath(path); misfit != 0) {
        LogFailure(kOp, misfit == 1 ? 148 : 149, E_FAIL);
        return E_FAIL;
    }
    // std::to_string writes plain decimal with a leading '-' for negatives, so -5 is stored as
    // "-5".
    if (CIniFile(path).Write(kSection, name, std::to_string(value)) != 0) {
        LogFailure(kOp, 153, E_FAIL);
        return E_FAIL;
    }
    return S_OK;
}

bool CIniSettings::GetData(std::vector<uint8_t>& data) {
    static constexpr char kOp[] = "CConfig::GetData";
    std::string path;
    if (const int misfit = FormPath(path); misfit != 0) {
        LogBoolFailure(kOp, misfit == 1 ? 279 : 280, false);
        return false;
    }
    std::u16string text;
    if (!ReadIni(path, kDataName, text)) {
        return false;
    }
    // Bytes converted before a bad digit stay; the rest are zero. A single trailing digit is ignored.
    data.assign(text.size() / 2, 0);
    // Two digits make one byte, high digit first, so "A5FF" gives {0xA5, 0xFF}.
    for (size_t i = 0; i < data.size(); ++i) {
        const int high = kes::HexDigitValue(text[2 * i]);
        if (high < 0) {
            LogBoolFailure(kOp, 295, false);
            return false;
        }
        const int low = kes::HexDigitValue(text[2 * i + 1]);
        if (low < 0) {
            LogBoolFailure(kOp, 301, false);
            return false;
        }
        data[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

HResult CIniSettings::SetData(const uint8_t* data, size_t count) {
    static constexpr char kOp[] = "CConfig::SetData";
    std::string path;
    if (const int misfit = FormPath(path); misfit != 0) {
        LogFailure(kOp, misfit == 1 ? 339 : 340, E_FAIL);
        return E_FAIL;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Digits are uppercase, high nibble first: {0xA5, 0x03} becomes "A503". With a count of 0 the
    // entry is written empty, which GetData then reports as missing.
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
