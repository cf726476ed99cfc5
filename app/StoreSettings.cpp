/*
 * Implements the settings backend over CSettingsStore at m_storePath. Each call builds a store for
 * the path and does one Query or Set, so every read sees the file as it is on disk. Strings are
 * stored as UTF-16LE bytes of string type, integers as four little-endian bytes of int32 type, and
 * the "Decoders" data as binary. A value of the wrong type or size gets a logged site and the
 * caller's default. A missing value or a failed read gives the default with no entry here.
 */
#include "app/StoreSettings.h"

#include "app/Logger.h"
#include "app/SettingsStore.h"

using kes::settings::kDataName;
using kes::settings::LogTextFailure;

namespace {

// Any non-zero result counts as missing, whether the value is absent or the read failed.
bool Query(const std::string& path, std::string_view name, CSettingsStore::Value& value) {
    return CSettingsStore(path).Query(name, value) == 0;
}

int Set(const std::string& path, std::string_view name, uint32_t type, std::string bytes) {
    return CSettingsStore(path).Set(name, CSettingsStore::Value{type, std::move(bytes)});
}

} // namespace

std::u16string CStoreSettings::GetString(std::string_view name, std::u16string_view defaultValue) {
    static constexpr char kOp[] = "CConfig::GetString";
    CSettingsStore::Value first;
    if (!Query(m_storePath, name, first)) {
        return std::u16string(defaultValue);
    }
    // An odd byte count cannot be UTF-16; for example, a "hex(1)" value of 3 bytes is rejected
    // here.
    if (first.type != CSettingsStore::kTypeString || first.bytes.size() % 2 != 0) {
        LogTextFailure(kOp, 191, defaultValue);
        return std::u16string(defaultValue);
    }
    // Read again as the registry is read: another process may have changed the value meanwhile.
    CSettingsStore::Value second;
    if (!Query(m_storePath, name, second)) {
        return std::u16string(defaultValue);
    }
    // Only type and size are compared, and the bytes returned are those of the second read.
    if (second.type != first.type || second.bytes.size() != first.bytes.size()) {
        LogTextFailure(kOp, 195, defaultValue);
        return std::u16string(defaultValue);
    }
    // Pairs are read low byte first: 41 00 gives u'A'.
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

HResult CStoreSettings::SetString(std::string_view name, std::u16string_view value) {
    // No terminator is stored. An embedded NUL is kept in the store, but GetString cuts the text
    // there.
    std::string bytes(value.size() * 2, '\0');
    for (size_t i = 0; i < value.size(); ++i) {
        bytes[2 * i] = static_cast<char>(value[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(value[i] >> 8);
    }
    if (Set(m_storePath, name, CSettingsStore::kTypeString, std::move(bytes)) != 0) {
        LogFailure("CConfig::SetString", 224, E_FAIL);
        return E_FAIL;
    }
    return S_OK;
}

int32_t CStoreSettings::GetInt32(std::string_view name, int32_t defaultValue) {
    CSettingsStore::Value value;
    // A value that does not fit four bytes fails the read itself, which gives the default silently.
    if (!Query(m_storePath, name, value) || value.bytes.size() > 4) {
        return defaultValue;
    }
    // Only an int32 value of exactly 4 bytes is read. A 4-byte string value or a 2-byte int32
    // value is logged at site 124.
    if (value.type != CSettingsStore::kTypeInt32 || value.bytes.size() != 4) {
        LogFailure("CConfig::GetInt32", 124, defaultValue);
        return defaultValue;
    }
    uint32_t number = 0;
    for (size_t i = 0; i < 4; ++i) {
        // Bytes 2a 00 00 00 give 42, and ff ff ff ff gives -1 after the cast.
        number |= uint32_t{static_cast<unsigned char>(value.bytes[i])} << (8 * i);
    }
    return static_cast<int32_t>(number);
}

HResult CStoreSettings::SetInt32(std::string_view name, int32_t value) {
    // Negative values are kept as two's complement: -1 is stored as ff ff ff ff.
    const auto number = static_cast<uint32_t>(value);
    std::string bytes(4, '\0');
    for (size_t i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>(number >> (8 * i) & 0xFF);
    }
    if (Set(m_storePath, name, CSettingsStore::kTypeInt32, std::move(bytes)) != 0) {
        LogFailure("CConfig::SetInt32", 158, E_FAIL);
        return E_FAIL;
    }
    return S_OK;
}

bool CStoreSettings::GetData(std::vector<uint8_t>& data) {
    static constexpr char kOp[] = "CConfig::GetData";
    CSettingsStore::Value first;
    if (!Query(m_storePath, kDataName, first)) {
        return false;
    }
    if (first.type != CSettingsStore::kTypeBinary) {
        LogBoolFailure(kOp, 314, false);
        return false;
    }
    // An empty binary value returns true with empty data, without a second read.
    data.assign(first.bytes.size(), 0);
    if (data.empty()) {
        return true;
    }
    CSettingsStore::Value second;
    if (!Query(m_storePath, kDataName, second)) {
        return false;
    }
    // Only type and size are checked between the reads; the bytes copied are the second read's.
    if (second.type != first.type || second.bytes.size() != first.bytes.size()) {
        LogBoolFailure(kOp, 320, false);
        return false;
    }
    data.assign(second.bytes.begin(), second.bytes.end());
    return true;
}

HResult CStoreSettings::SetData(const uint8_t* data, size_t count) {
    // A count of 0 stores an empty binary value, and data is then never read.
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>(data[i]);
    }
    if (Set(m_storePath, kDataName, CSettingsStore::kTypeBinary, std::move(bytes)) != 0) {
        LogFailure("CConfig::SetData", 359, E_FAIL);
        return E_FAIL;
    }
    return S_OK;
}
