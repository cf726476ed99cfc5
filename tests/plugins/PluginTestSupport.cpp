/*
 * Gives each plug-in test its own temporary program folder, with the settings store opened there
 * and a "plugins" subfolder that the externals registry loads from. A test calls Install for each
 * plug-in variant it needs, then Load, and TearDown shuts the registry down before the config
 * closes. The free functions build byte images that tests write as files: "Decoders" value
 * records, "#syn" descriptors and small WAV files.
 */
#include "tests/plugins/PluginTestSupport.h"

#include "app/Config.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "plugins/Externals.h"
#include "tests/support/LogReader.h"

#include <cstring>
#include <dlfcn.h>
#include <filesystem>

void PluginHostTest::SetUp() {
    ASSERT_FALSE(m_folder.Path().empty());
    m_dir = m_folder.Path();
    m_plugins = m_dir + "/plugins";
    std::filesystem::create_directory(m_plugins);
    ASSERT_EQ(CConfig::InitPortableAt(kes::Utf8ToUtf16(m_dir)), 0);
}

void PluginHostTest::TearDown() {
    CExternals::Shutdown();
    CConfig::Close();
}

void PluginHostTest::Install(const std::string& variant, const std::string& fileName) {
    const std::string source =
        std::string(KES_TEST_PLUGIN_DIR) + "/" + variant + "/kes_test_" + variant + ".so";
    const std::string target =
        m_plugins + "/" + (fileName.empty() ? "kes_test_" + variant + ".so" : fileName);
    // The default copy options report an error if the target exists, so installing the same file
    // name twice throws.
    std::filesystem::copy_file(source, target);
}

void PluginHostTest::Load() {
    ASSERT_EQ(CExternals::InitFrom(m_plugins), 0);
}

std::string PluginHostTest::WriteFile(const std::string& name, const std::string& content) const {
    const std::string path = m_dir + "/" + name;
    // EXPECT rather than ASSERT, because the function returns a value; the path is returned even
    // if the write failed.
    EXPECT_EQ(kes::ReplaceFileAtomically(path, content), 0);
    return path;
}

std::string PluginHostTest::ReadLog() const {
    return ReadLogs(m_dir);
}

void* PluginHostTest::LoadedHandle(const std::string& fileName) const {
    // RTLD_NOLOAD returns null for a library that is not already loaded and never loads it.
    void* handle = ::dlopen((m_plugins + "/" + fileName).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        ::dlclose(handle); // NOLOAD raised the count; the registry's reference keeps it loaded
    }
    return handle;
}

void AppendDecoderRecord(std::vector<uint8_t>& value, const KesGuid& classId, std::u16string_view extensions,
                         uint8_t enabled) {
    // Record layout: the GUID's bytes in memory order, a 4-byte little-endian count of UTF-16
    // units, each unit low byte first, then the enabled byte. For u"wav" the count is 03 00 00 00
    // and the text is 77 00 61 00 76 00.
    const auto* id = reinterpret_cast<const uint8_t*>(&classId);
    value.insert(value.end(), id, id + sizeof classId);
    const auto units = static_cast<uint32_t>(extensions.size());
    for (int shift = 0; shift < 32; shift += 8) {
        value.push_back(static_cast<uint8_t>(units >> shift));
    }
    for (char16_t c : extensions) {
        value.push_back(static_cast<uint8_t>(c));
        value.push_back(static_cast<uint8_t>(c >> 8));
    }
    value.push_back(enabled);
}

std::string Descriptor(const std::vector<std::string>& lines) {
    std::string text = "#syn\n";
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

namespace {
void Put(std::string& out, uint32_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) {
        // Little-endian: the lowest byte goes out first, and at most the low `bytes` bytes of
        // value are kept.
        out.push_back(static_cast<char>(value >> (8 * k)));
    }
}
} // namespace

std::string WavBytes(uint16_t type, uint16_t channels, uint32_t rate, const std::vector<double>& samples) {
    const uint32_t sampleBytes = type == kSampleFloat ? 4 : 2;
    const auto dataBytes = static_cast<uint32_t>(samples.size() * sampleBytes);
    std::string out = "RIFF";
    // 36 counts "WAVE" (4), the fmt chunk header and body (8 + 16) and the data chunk header (8).
    // Four 16-bit samples give dataBytes 8 and a RIFF size of 44.
    Put(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    Put(out, 16, 4);
    Put(out, type == kSampleFloat ? 3 : 1, 2);
    Put(out, channels, 2);
    Put(out, rate, 4);
    // Byte rate. For stereo 16-bit at 44100 Hz it is 44100 * 2 * 2 = 176400.
    Put(out, rate * channels * sampleBytes, 4);
    Put(out, channels * sampleBytes, 2);
    Put(out, sampleBytes * 8, 2);
    out += "data";
    Put(out, dataBytes, 4);
    for (double s : samples) {
        if (type == kSampleFloat) {
            const auto f = static_cast<float>(s);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            Put(out, bits, 4);
        } else {
            // Converting to int16 truncates toward zero, so 0.7 becomes 0. Callers pass whole
            // sample values.
            Put(out, static_cast<uint16_t>(static_cast<int16_t>(s)), 2);
        }
    }
    return out;
}

std::u16string Wide(const std::string& text) {
    return kes::Utf8ToUtf16(text);
}
