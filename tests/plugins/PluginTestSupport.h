#pragma once

#include "plugins/PluginApi.h"
#include "tests/support/TempFolder.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// A temporary program folder: the settings store and the log live in it, and the test plug-ins that a
// test installs are loaded from its "plugins" subfolder.
class PluginHostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Copies the built variant (wav, counter, multi, ...) into the plug-in folder as `fileName`.
    void Install(const std::string& variant, const std::string& fileName = {});
    void Load();
    std::string WriteFile(const std::string& name, const std::string& content) const;
    std::string ReadLog() const;
    // dlopen handle of an installed, loaded plug-in (not loaded again).
    void* LoadedHandle(const std::string& fileName) const;

    TempFolder m_folder{"kes-plugins"};
    std::string m_dir;
    std::string m_plugins;
};

// One record of the "Decoders" value.
void AppendDecoderRecord(std::vector<uint8_t>& value, const KesGuid& classId, std::u16string_view extensions,
                         uint8_t enabled);

// A "#syn" descriptor from key=value lines.
std::string Descriptor(const std::vector<std::string>& lines);

// A PCM WAV file: 16-bit (type 1) or float (type 2) interleaved samples given as doubles in [-1, 1] for
// float, or as integer values for 16-bit.
std::string WavBytes(uint16_t type, uint16_t channels, uint32_t rate, const std::vector<double>& samples);

std::u16string Wide(const std::string& text);
