#pragma once

#include "app/Config.h"
#include "engine/state/StateFile.h"
#include "platform/Text.h"
#include "tests/support/LogReader.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace kes::test {

using Bytes = std::vector<uint8_t>;

// Little-endian record bytes spelled out by hand, so the tests do not share the code under test.
class RecordBytes {
public:
    RecordBytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
        return *this;
    }
    RecordBytes& U64(uint64_t v) { return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32)); }
    RecordBytes& F32(float f) {
        uint32_t v = 0;
        static_assert(sizeof v == sizeof f);
        std::memcpy(&v, &f, sizeof v);
        return U32(v);
    }
    RecordBytes& Str(std::u16string_view s) {
        U32(static_cast<uint32_t>(s.size()));
        for (const char16_t c : s) {
            m_bytes.push_back(static_cast<uint8_t>(c & 0xFF));
            m_bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        return *this;
    }
    RecordBytes& Raw(std::initializer_list<uint8_t> bytes) {
        m_bytes.insert(m_bytes.end(), bytes);
        return *this;
    }
    RecordBytes& Raw(const Bytes& bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const Bytes& Get() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// The header every state file starts with: the magic text, then zeros up to 1024 bytes.
inline Bytes StateHeader() {
    Bytes header(1024, 0);
    const char magic[] = "KestrovaneState 1.4.1";
    std::copy(magic, magic + sizeof magic - 1, header.begin());
    return header;
}

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A data folder and a state file of its own for each test.
class StateFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_temp.Path().empty());
        m_folder = m_temp.Path();
        ASSERT_EQ(CConfig::InitPortableAt(Utf8ToUtf16(m_folder)), S_OK);
    }
    void TearDown() override {
        m_stateFile.Close();
        CConfig::Close();
    }

    std::string StatePath() const { return m_folder + "/state.dat"; }
    // The records of the file on disk (after its header).
    Bytes Records() const {
        const Bytes all = ReadBytes(StatePath());
        return all.size() < 1024 ? Bytes{} : Bytes(all.begin() + 1024, all.end());
    }
    void WriteState(const Bytes& records) const {
        Bytes all = StateHeader();
        all.insert(all.end(), records.begin(), records.end());
        WriteBytes(StatePath(), all);
    }
    std::string Logs() const { return ReadLogs(m_folder); }

    TempFolder m_temp{"kes-state"};
    std::string m_folder;
    // The engine's "state.dat", one per test.
    CStateFile m_stateFile;
};

} // namespace kes::test
