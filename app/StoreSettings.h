#pragma once

#include "app/SettingsBackend.h"

// Per-user mode's backend: the typed store (CSettingsStore) at `storePath`, strings as UTF-16LE, integers as
// four little-endian bytes, the raw value as it is. Reads that could race another process's write read the
// value twice, as the registry is read.
class CStoreSettings final : public ISettingsBackend {
public:
    explicit CStoreSettings(std::string storePath) : m_storePath(std::move(storePath)) {}

    std::u16string GetString(std::string_view name, std::u16string_view defaultValue) override;
    HResult SetString(std::string_view name, std::u16string_view value) override;
    int32_t GetInt32(std::string_view name, int32_t defaultValue) override;
    HResult SetInt32(std::string_view name, int32_t value) override;
    bool GetData(std::vector<uint8_t>& data) override;
    HResult SetData(const uint8_t* data, size_t count) override;

private:
    const std::string m_storePath;
};
