#pragma once

#include "app/SettingsBackend.h"

// Portable mode's backend: section "General" of "config.ini" in the data folder. Texts are stored as UTF-8
// up to their first line break or NUL, numbers in decimal, the raw value in hexadecimal digits.
class CIniSettings final : public ISettingsBackend {
public:
    // `folder` is the data folder, ending with '/'.
    explicit CIniSettings(std::u16string folder) : m_folder(std::move(folder)) {}

    std::u16string GetString(std::string_view name, std::u16string_view defaultValue) override;
    HResult SetString(std::string_view name, std::u16string_view value) override;
    int32_t GetInt32(std::string_view name, int32_t defaultValue) override;
    HResult SetInt32(std::string_view name, int32_t value) override;
    bool GetData(std::vector<uint8_t>& data) override;
    HResult SetData(const uint8_t* data, size_t count) override;

private:
    // Forms the path of "config.ini": 0, or 1 when the folder does not fit its buffer and 2 when the file
    // name does not.
    int FormPath(std::string& path) const;

    const std::u16string m_folder;
};
