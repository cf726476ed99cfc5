/*
 * Exercises CConfig in both storage modes through one parameterised fixture. SetUp points HOME and
 * the XDG variables into a fresh temporary folder, then starts either a portable config.ini under
 * a program folder or a per-user typed text store under the config folder; TearDown closes it.
 * Tests write the store file directly in the mode's syntax or go through the setters, then check
 * values, the stored text and the log entries in the data folder. Cases tagged with In run only in
 * the modes they name. Later tests rebuild the data folder at exact lengths to find buffer limits,
 * and edit the store from forked processes and threads.
 */
#include "TestFolder.h"
#include "app/Config.h"
#include "platform/Text.h"
#include "tests/support/RefusedFiles.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::string_literals;
using Mode = CConfig::Mode;

std::u16string U16(const std::string& utf8) {
    return kes::Utf8ToUtf16(utf8);
}

// A path of exactly `length` characters: `base` followed by folders of at most 200 characters.
std::string PathOfLength(const std::string& base, size_t length) {
    // Worked example: a 50-character base and length 300 leave 250, which adds a 200-character
    // folder (201 with its '/'). The remaining 49 then adds 48 more, ending at exactly 300.
    std::string path = base;
    while (path.size() < length) {
        const size_t left = length - path.size();
        // Leave room for one more "/x" rather than ending on a lone '/'.
        const size_t part = left > 201 ? std::min<size_t>(200, left - 3) : left - 1;
        path += "/" + std::string(part, 'd');
    }
    return path;
}

// Runs in both modes: the portable profile file and the per-user typed store.
class ConfigTest : public ::testing::TestWithParam<Mode> {
protected:
    // Every folder the store or its log may use is moved inside m_root before the store starts.
    void SetUp() override {
        ASSERT_FALSE(m_root.Path().empty());
        ::setenv("HOME", (m_root.Path() + "/home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_root.Path() + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root.Path() + "/config").c_str(), 1);
        if (Portable()) {
            std::filesystem::create_directory(m_root.Path() + "/program");
            m_dataFolder = m_root.Path() + "/program/";
            m_storePath = m_dataFolder + "config.ini";
            // In portable mode the program folder is itself the data folder, with config.ini
            // inside it.
            ASSERT_EQ(CConfig::InitPortableAt(U16(m_root.Path() + "/program")), S_OK);
        } else {
            m_dataFolder = m_root.Path() + "/data/Kestrovane/";
            m_storePath = m_root.Path() + "/config/Brennolt/Kestrovane.reg";
            // Per-user mode takes its data folder from XDG_DATA_HOME and its store from
            // XDG_CONFIG_HOME.
            ASSERT_EQ(CConfig::Init(false), S_OK);
        }
        // Both checks must pass before any test runs; the data folder is always reported with a
        // closing '/'.
        ASSERT_EQ(CConfig::GetMode(), GetParam());
        ASSERT_EQ(CConfig::GetDataFolder(), U16(m_dataFolder));
    }

    void TearDown() override {
        // HOME stays set; the next SetUp overwrites it.
        CConfig::Close();
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
    }

    bool Portable() const { return GetParam() == Mode::Portable; }

    // Replaces the whole store with `lines` in the mode's own syntax.
    void WriteStore(const std::string& lines) const {
        // The portable file needs its [General] section header before any line; per-user lines
        // stand alone. Either way the whole file is replaced.
        WriteTextFile(m_storePath, Portable() ? "[General]\n" + lines + "\n" : lines + "\n");
    }

    // A data folder (without its closing '/') of `length` characters, as the mode names it.
    std::string DataFolderOfLength(size_t length) const {
        // Per-user mode appends a fixed 11-character final folder. For 258, the base path is built
        // to 247 and that name completes it.
        return Portable() ? PathOfLength(m_root.Path() + "/long", length)
                          : PathOfLength(m_root.Path() + "/long", length - 11) + "/Kestrovane";
    }

    // Starts again with `folder` from DataFolderOfLength as the data folder.
    HResult InitAt(const std::string& folder) const {
        if (Portable()) {
            return CConfig::InitPortableAt(U16(folder));
        }
        ::setenv("XDG_DATA_HOME", folder.substr(0, folder.size() - 11).c_str(), 1);
        return CConfig::Init(false);
    }

    // Entries are searched under the fixture's own data folder, not one chosen later by InitAt.
    bool Logged(const std::string& entry) const { return LogHasEntry(m_dataFolder, entry); }

    TempFolder m_root;
    std::string m_dataFolder;
    std::string m_storePath;
};

INSTANTIATE_TEST_SUITE_P(BothModes, ConfigTest, ::testing::Values(Mode::Portable, Mode::PerUser),
                         [](const auto& param) {
                             return param.param == Mode::Portable ? "Portable" : "PerUser";
                         });

// Which mode a stored line is written for.
enum class In { Both, Portable, PerUser };

bool Applies(In in, Mode mode) {
    // Example: In::PerUser under Mode::Portable compares false with true, so the case is skipped;
    // In::Both always applies.
    return in == In::Both || (in == In::Portable) == (mode == Mode::Portable);
}

TEST_P(ConfigTest, StringReadsFollowTheStoredValue) {
    const struct {
        In in;
        std::string stored;
        std::u16string expected;
        std::string logged;
    } cases[] = {
        {In::Both, "", u"dflt", ""},
        {In::Portable, "Language=", u"dflt", ""},
        {In::PerUser, "Language=sz:", u"", ""},
        {In::Portable, "language =  English  ", u"English", ""},
        {In::PerUser, "language=sz:  English  ", u"  English  ", ""},
        {In::PerUser, "Language=sz:ab\\0cd", u"ab", ""},
        {In::PerUser, "Language=hex(1):410042", u"dflt", "CConfig::GetString:191 failed [dflt]"},
        {In::PerUser, "Language=dword:00000001", u"dflt", "CConfig::GetString:191 failed [dflt]"},
        {In::PerUser, "Language=binary:4100", u"dflt", "CConfig::GetString:191 failed [dflt]"},
    };
    for (const auto& c : cases) {
        if (!Applies(c.in, GetParam())) {
            continue;
        }
        WriteStore(c.stored);
        EXPECT_EQ(CConfig::GetString("Language", u"dflt"), c.expected) << c.stored;
        if (!c.logged.empty()) {
            EXPECT_TRUE(Logged(c.logged)) << c.stored;
        }
    }
    // The refused-type entry can appear only in per-user mode, since portable lines carry no type.
    EXPECT_EQ(ReadLogs(m_dataFolder).find(":191 ") != std::string::npos, !Portable());
}

TEST_P(ConfigTest, IntegerReadsFollowTheStoredValue) {
    const struct {
        In in;
        std::string stored;
        int32_t expected;
        std::string logged;
    } cases[] = {
        {In::Both, "", 7, ""},
        {In::Portable, "Width=", 7, ""},
        {In::Portable, "Width=42abc", 42, ""},
        {In::Portable, "Width=abc", 0, ""},
        {In::Portable, "Width=\t-12 3", -12, ""},
        {In::Portable, "Width=+5", 5, ""},
        {In::Portable, "Width=-2147483648", std::numeric_limits<int32_t>::min(), ""},
        {In::PerUser, "Width=dword:fffffff6", -10, ""},
        // A string of up to four bytes is read and refused; a longer one fails the read silently.
        {In::PerUser, "Width=sz:ab", 7, "CConfig::GetInt32:124 failed [7]"},
        {In::PerUser, "Width=sz:42abc", 7, ""},
        {In::PerUser, "Width=hex(4):2a00", 7, "CConfig::GetInt32:124 failed [7]"},
        {In::PerUser, "Width=binary:2a000000", 7, "CConfig::GetInt32:124 failed [7]"},
    };
    for (const auto& c : cases) {
        if (!Applies(c.in, GetParam())) {
            continue;
        }
        WriteStore(c.stored);
        EXPECT_EQ(CConfig::GetInt32("Width", 7), c.expected) << c.stored;
        if (!c.logged.empty()) {
            EXPECT_TRUE(Logged(c.logged)) << c.stored;
        }
    }
    // Only the two refused values wrote an entry.
    const std::string logs = ReadLogs(m_dataFolder);
    // Counts every occurrence of the tag, not just whether one exists.
    size_t count = 0;
    for (size_t at = logs.find("GetInt32:124"); at != std::string::npos;
         at = logs.find("GetInt32:124", at + 1)) {
        ++count;
    }
    // Three per-user cases log this tag: sz:ab, hex(4) and binary. Portable mode never does.
    EXPECT_EQ(count, Portable() ? 0u : 3u);
}

TEST_P(ConfigTest, DecodersReadsFollowTheStoredValue) {
    const struct {
        In in;
        std::string stored;
        bool result;
        std::vector<uint8_t> expected;
        std::string logged;
    } cases[] = {
        {In::Both, "", false, {0x55}, ""},
        {In::Portable, "Decoders=", false, {0x55}, ""},
        {In::Portable, "Decoders=0A0b0", true, {0x0A, 0x0B}, ""},
        {In::Portable, "Decoders=0A0BZ1", false, {0x0A, 0x0B, 0x00}, "CConfig::GetData:295 failed [false]"},
        {In::Portable,
         "Decoders=0A0B1Z00",
         false,
         {0x0A, 0x0B, 0x00, 0x00},
         "CConfig::GetData:301 failed [false]"},
        {In::PerUser, "Decoders=binary:0a0b0c", true, {0x0A, 0x0B, 0x0C}, ""},
        {In::PerUser, "Decoders=binary:", true, {}, ""},
        {In::PerUser, "Decoders=sz:0A0B", false, {0x55}, "CConfig::GetData:314 failed [false]"},
    };
    for (const auto& c : cases) {
        if (!Applies(c.in, GetParam())) {
            continue;
        }
        WriteStore(c.stored);
        std::vector<uint8_t> data{0x55};
        EXPECT_EQ(CConfig::GetData(data), c.result) << c.stored;
        EXPECT_EQ(data, c.expected) << c.stored;
        if (!c.logged.empty()) {
            EXPECT_TRUE(Logged(c.logged)) << c.stored;
        }
    }
}

TEST_P(ConfigTest, ValuesRoundTrip) {
    // The texts cover non-ASCII, a lone surrogate and a 20000-character value, and each must come
    // back unchanged.
    const std::u16string texts[] = {u"English", u"\u00dcn\u00efc\u00f6d\u00e9 \u2713 \U0001F3B5",
                                    u"name\xDC80with a raw byte", std::u16string(20000, u'x') + u"end"};
    for (const auto& text : texts) {
        ASSERT_EQ(CConfig::SetString("Folders", text), S_OK);
        // Written as "Folders" and read as "FOLDERS", so lookups must ignore case.
        EXPECT_EQ(CConfig::GetString("FOLDERS", u"dflt"), text);
    }
    for (const int32_t value :
         {0, -1, 42, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        ASSERT_EQ(CConfig::SetInt32("Width", value), S_OK);
        EXPECT_EQ(CConfig::GetInt32("width", 7), value);
    }
    std::vector<uint8_t> blob(6000);
    for (size_t i = 0; i < blob.size(); ++i) {
        // Byte i holds i*7 modulo 256; for example, i=40 gives 280, stored as 24.
        blob[i] = static_cast<uint8_t>(i * 7);
    }
    ASSERT_EQ(CConfig::SetData(blob.data(), blob.size()), S_OK);
    std::vector<uint8_t> data;
    EXPECT_TRUE(CConfig::GetData(data));
    EXPECT_EQ(data, blob);

    // An empty blob is a value in the typed store but an empty entry in the profile file.
    ASSERT_EQ(CConfig::SetData(nullptr, 0), S_OK);
    // Only per-user mode reports the empty blob as a successful read.
    EXPECT_EQ(CConfig::GetData(data), !Portable());

    // Names ignore case: one value, not two.
    ASSERT_EQ(CConfig::SetString("Language", u"A"), S_OK);
    ASSERT_EQ(CConfig::SetString("LANGUAGE", u"B"), S_OK);
    EXPECT_EQ(CConfig::GetString("language", u""), u"B");
    std::string stored = ReadTextFile(m_storePath);
    // Lowercases ASCII letters only, so any spelling of the name is found. Equal find and rfind
    // positions mean exactly one line holds it.
    std::transform(stored.begin(), stored.end(), stored.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    EXPECT_EQ(stored.find("language="), stored.rfind("language=")) << stored;
}

TEST_P(ConfigTest, StoredFormIsPlainText) {
    const uint8_t bytes[] = {0x0A, 0xFF, 0x00, 0xc3};
    ASSERT_EQ(CConfig::SetData(bytes, sizeof bytes), S_OK);
    ASSERT_EQ(CConfig::SetInt32("Width", -5), S_OK);
    ASSERT_EQ(CConfig::SetString("Language", u"Fran\u00e7ais"), S_OK);
    // The s suffix keeps the NUL and "cd" inside the string; a plain literal would end at the NUL.
    ASSERT_EQ(CConfig::SetString("Text", u"ab\0cd"s), S_OK);
    // Entries keep the order in which they were first set. Portable mode writes uppercase hex and
    // plain numbers under [General]. Per-user mode writes typed prefixes, lowercase hex, -5 as
    // dword fffffffb, and the NUL as an escaped \0.
    EXPECT_EQ(ReadTextFile(m_storePath),
              Portable() ? "[General]\nDecoders=0AFF00C3\nWidth=-5\nLanguage=Fran\xC3\xA7"
                           "ais\nText=ab\n"
                         : "Decoders=binary:0aff00c3\nWidth=dword:fffffffb\nLanguage=sz:Fran\xC3\xA7"
                           "ais\n"
                           "Text=sz:ab\\0cd\n");
    // Both give the text up to the NUL: a profile file cannot hold it, the typed store cuts at it on reading.
    EXPECT_EQ(CConfig::GetString("Text", u""), u"ab");
}

TEST_P(ConfigTest, LineBreaksNeverMakeEntries) {
    // The text holds a CRLF and then "Width=99\", which could pass for a new entry if it were
    // written raw.
    const std::u16string text = u"first line\r\nWidth=99\\";
    ASSERT_EQ(CConfig::SetInt32("Width", -5), S_OK);
    ASSERT_EQ(CConfig::SetString("HelperComments", text), S_OK);
    // A profile file keeps the first line only; the typed store keeps the text whole.
    EXPECT_EQ(CConfig::GetString("HelperComments", u""), Portable() ? u"first line" : text);
    // Width keeps -5, so nothing in the text became an entry.
    EXPECT_EQ(CConfig::GetInt32("Width", 0), -5);
}

TEST_P(ConfigTest, WorkingPathsHonourTheirBufferSizes) {
    std::u16string path;
    // The same name resolves inside the data folder under both the long limit and the default one.
    ASSERT_EQ(CConfig::GetWorkingPath(u"cache.dat", path, CConfig::kLongPath), S_OK);
    EXPECT_EQ(path, U16(m_dataFolder + "cache.dat"));
    ASSERT_EQ(CConfig::GetWorkingPath(u"state.dat", path), S_OK);
    EXPECT_EQ(path, U16(m_dataFolder + "state.dat"));
    // An empty name is refused with E_INVALIDARG and logged with tag 236.
    EXPECT_EQ(CConfig::GetWorkingPath(u"", path), E_INVALIDARG);
    EXPECT_TRUE(Logged("CConfig::GetWorkingPath:236 failed [-2147024809]"));

    // "ignores2.list" is 13 characters: after a folder of 246 it fills the 260 form exactly.
    for (const size_t folderLength : {246u, 247u, 255u}) {
        SCOPED_TRACE(folderLength);
        // folderLength counts the closing '/'; the folder passed on does not.
        const std::string folder = DataFolderOfLength(folderLength - 1);
        ASSERT_EQ(InitAt(folder), S_OK);
        ASSERT_EQ(CConfig::GetDataFolder(), U16(folder + "/"));
        ASSERT_EQ(CConfig::GetWorkingPath(u"ignores2.list", path, CConfig::kLongPath), S_OK);
        EXPECT_EQ(path, U16(folder + "/ignores2.list"));
        const HResult shortForm = CConfig::GetWorkingPath(u"ignores2.list", path, CConfig::kShortPath);
        // With a 246-character folder, 246+13 gives a 259-character path, which passes the short
        // form. At 247 the path reaches 260 and fails, the output is left empty, and the entry
        // goes to the new data folder's log.
        if (folderLength == 246) {
            EXPECT_EQ(shortForm, S_OK);
        } else {
            EXPECT_EQ(shortForm, E_FAIL);
            EXPECT_TRUE(path.empty());
            EXPECT_TRUE(LogHasEntry(folder, "CConfig::GetWorkingPath:242 failed [-2147467259]"));
        }
    }
    // Beside a folder of 255 characters "config.ini" cannot be named in 260.
    if (Portable()) {
        // The data folder is now 255 characters with its '/'. config.ini adds 10 more, giving 265,
        // so reads give defaults and writes fail, logged in that folder.
        EXPECT_EQ(CConfig::GetString("Language", u"dflt"), u"dflt");
        EXPECT_EQ(CConfig::SetString("Language", u"x"), E_FAIL);
        EXPECT_EQ(CConfig::GetInt32("Width", 3), 3);
        const std::string folder = DataFolderOfLength(254);
        EXPECT_TRUE(LogHasEntry(folder, "CConfig::GetString:176 failed [dflt]"));
        EXPECT_TRUE(LogHasEntry(folder, "CConfig::SetString:217 failed [-2147467259]"));
        EXPECT_TRUE(LogHasEntry(folder, "CConfig::GetInt32:114 failed [3]"));
    }
}

TEST_P(ConfigTest, DataFolderMustFitItsBuffer) {
    const struct {
        size_t length; // of the data folder without its closing '/'
        HResult result;
        std::string logged;
    } cases[] = {
        {259, E_FAIL,
         Portable() ? "CConfig::Init:69 failed [-2147467259]" : "CConfig::Init:83 failed [-2147467259]"},
        {260, E_FAIL,
         Portable() ? "CConfig::Init:69 failed [-2147467259]" : "CConfig::Init:81 failed [-2147467259]"},
        {258, S_OK, ""},
    };
    // A failed start leaves the log where it was.
    std::string logFolder = m_dataFolder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string folder = DataFolderOfLength(c.length);
        // 258 characters without the '/' (259 with it) is the longest folder that starts; 259 and
        // 260 fail. Per-user logs a different tag for each failure, while portable logs tag 69 for
        // both.
        EXPECT_EQ(InitAt(folder), c.result);
        EXPECT_EQ(CConfig::GetMode(), c.result == S_OK ? GetParam() : Mode::None);
        if (c.result == S_OK) {
            EXPECT_EQ(CConfig::GetDataFolder(), U16(folder + "/"));
            logFolder = folder;
        } else {
            EXPECT_TRUE(LogHasEntry(logFolder, c.logged));
            // A failed start clears both the data folder and the mode.
            EXPECT_TRUE(CConfig::GetDataFolder().empty());
        }
    }
    // Without XDG_DATA_HOME and HOME, per-user mode cannot name a data folder. Init fails with tag
    // 79, and GetWorkingPath then fails with tag 247, both logged in the last folder that started.
    if (!Portable()) {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("HOME");
        EXPECT_EQ(CConfig::Init(false), E_FAIL);
        EXPECT_TRUE(LogHasEntry(logFolder, "CConfig::Init:79 failed [-2147467259]"));
        std::u16string path;
        EXPECT_EQ(CConfig::GetWorkingPath(u"cache.dat", path), E_FAIL);
        EXPECT_TRUE(LogHasEntry(logFolder, "CConfig::GetWorkingPath:247 failed [-2147467259]"));
    }
}

TEST_P(ConfigTest, ChangesOnDiskAreSeen) {
    ASSERT_EQ(CConfig::SetString("Language", u"one"), S_OK);
    EXPECT_EQ(CConfig::GetString("Language", u""), u"one");
    // An edit in place, of the same size, right after the read.
    WriteStore(Portable() ? "Language=two" : "Language=sz:two");
    // "one" and "two" have the same length and are written right after a read, so the new value
    // must be seen even though the file size is unchanged.
    EXPECT_EQ(CConfig::GetString("Language", u""), u"two");

    // Another process writing through its own copy of the store.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // After fork the child has its own copy of CConfig's state; the parent must still see both
    // values it wrote.
    if (child == 0) {
        const bool ok =
            CConfig::SetString("Language", u"three") == S_OK && CConfig::SetInt32("Width", 12) == S_OK;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(CConfig::GetString("Language", u""), u"three");
    EXPECT_EQ(CConfig::GetInt32("Width", 0), 12);
}

TEST_P(ConfigTest, AStoreThatIsNoRegularFileOrTooLargeGivesDefaultsAndIsKept) {
    // Each mode logs its own store operation; the error code is appended per kind.
    const std::string op = Portable() ? "CIniFile::Read:1 failed" : "CSettingsStore::Query:1 failed";
    const std::string writeOp = Portable() ? "CIniFile::Write:1 failed" : "CSettingsStore::Set:1 failed";
    for (const RefusedFile& kind : RefusedFiles()) {
        SCOPED_TRACE(kind.name);
        std::filesystem::remove(m_storePath);
        // Every refused kind is made with a 16 MiB (16777216-byte) size.
        kind.make(m_storePath, 16u << 20);
        // symlink_status looks at a link itself rather than at what it points to.
        const auto type = std::filesystem::symlink_status(m_storePath).type();
        const std::string code = " [" + std::to_string(kind.error) + "]";
        EXPECT_EQ(CConfig::GetString("Language", u"dflt"), u"dflt");
        EXPECT_TRUE(Logged(op + code));
        EXPECT_NE(CConfig::SetString("Language", u"new"), S_OK);
        EXPECT_TRUE(Logged(writeOp + code));
        // The file's type must stay the same, so a failed write never replaces the refused store.
        EXPECT_EQ(std::filesystem::symlink_status(m_storePath).type(), type) << "the store was replaced";
    }
    std::filesystem::remove(m_storePath);
}

TEST_P(ConfigTest, ConcurrentWritersLoseNoValue) {
    // Threads write as writers 0 to 3 and processes as writers 4 and 5, each 20 names: 120 names
    // in all.
    constexpr int kProcesses = 2;
    constexpr int kThreads = 4;
    constexpr int kValues = 20;
    const auto writeAll = [](int writer) {
        bool ok = true;
        for (int i = 0; i < kValues; ++i) {
            const std::string name = "W" + std::to_string(writer) + "_" + std::to_string(i);
            // ok sits on the right so every iteration still runs after a failure. Writer 5 at i=19
            // stores 5019.
            ok = CConfig::SetInt32(name, writer * 1000 + i) == S_OK && ok;
            ok = CConfig::GetInt32(name, -1) == writer * 1000 + i && ok;
        }
        return ok;
    };
    // Processes first: forking while threads run could copy a held lock.
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::_exit(writeAll(kThreads + p) ? 0 : 1);
        }
        children.push_back(child);
    }
    std::vector<std::thread> threads;
    // Uses char, not bool: vector<bool> packs bits, so threads setting neighbouring results would
    // share bytes.
    std::vector<char> results(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] { results[static_cast<size_t>(t)] = writeAll(t) ? 1 : 0; });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(std::count(results.begin(), results.end(), 1), kThreads);
    // The parent re-reads every name only after all writers have finished, so no value may have
    // been lost.
    for (int writer = 0; writer < kThreads + kProcesses; ++writer) {
        for (int i = 0; i < kValues; ++i) {
            const std::string name = "W" + std::to_string(writer) + "_" + std::to_string(i);
            EXPECT_EQ(CConfig::GetInt32(name, -1), writer * 1000 + i) << name;
        }
    }
}

} // namespace
