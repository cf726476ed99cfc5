/*
 * Checks CExternals, which loads the plug-in libraries in a folder, gathers their decoder and
 * tagger classes, and orders and enables the decoders from the value stored with CConfig::SetData.
 * The tests read the result through GetDecoderRows, CopyDecoders and CopyTaggers, and the log
 * through ReadLog. Cases that load plug-ins end with Shutdown, so the next Load starts with no
 * libraries held.
 */
#include "app/Config.h"
#include "platform/Text.h"
#include "plugins/Externals.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/plugins/TestPluginIds.h"

#include <cstring>
#include <filesystem>

namespace {

using namespace testids;

std::u16string NameOf(const PluginInfo& info) {
    return info.name;
}

// Lists the rows' names in the order GetDecoderRows returns them.
std::vector<std::u16string> RowNames() {
    std::vector<DecoderRow> rows;
    EXPECT_EQ(CExternals::GetDecoderRows(rows), 0);
    std::vector<std::u16string> names;
    for (const DecoderRow& row : rows) {
        names.push_back(NameOf(row.info));
    }
    return names;
}

// Matches class ids byte by byte and gives null when no descriptor has the id.
const DecoderDescriptor* Find(const std::vector<DecoderDescriptor>& all, const KesGuid& id) {
    for (const DecoderDescriptor& d : all) {
        if (std::memcmp(&d.info.classId, &id, sizeof id) == 0) {
            return &d;
        }
    }
    return nullptr;
}

// One record to write into the decoders value.
struct ConfiguredClass {
    KesGuid id;
    std::u16string extensions;
    uint8_t enabled;
};

using ExternalsTest = PluginHostTest;

// The "multi" plug-in offers merits 100, 200, 300, 400 and 1000 (the class that is off by default),
// registered in the order 200, 100, 1000, 400, 300.
TEST_F(ExternalsTest, OrdersDecodersBySettingsAndMerit) {
    // The cases show the rule: configured classes keep the user's order, and each unconfigured
    // class goes, by merit, just before the first configured class of lower merit, or last if
    // there is none. With records for 100 and 300, merits 1000, 400 and 200 all precede 100; with
    // 200 and 300, merit 100 comes last. Once a non-empty value is stored, the off-by-default
    // class is enabled even when no record names it.
    const struct {
        const char* what;
        bool stored;
        std::vector<ConfiguredClass> records;
        std::vector<std::u16string> order;
        std::vector<uint8_t> enabled;
    } cases[] = {
        {"no setting: merit order, one class off",
         false,
         {},
         {u"Off by default", u"Merit 400", u"Merit 300", u"Merit 200", u"Merit 100"},
         {0, 1, 1, 1, 1}},
        {"empty value counts as none",
         true,
         {},
         {u"Off by default", u"Merit 400", u"Merit 300", u"Merit 200", u"Merit 100"},
         {0, 1, 1, 1, 1}},
        {"configured against merit; unconfigured ones go before lower merits",
         true,
         {{kMerit100, u"", 1}, {kMerit300, u"", 1}},
         {u"Off by default", u"Merit 400", u"Merit 200", u"Merit 100", u"Merit 300"},
         {1, 1, 1, 1, 1}},
        {"unconfigured merit between two configured ones lands between them",
         true,
         {{kOffByDefault, u"", 1}, {kMerit300, u"", 0}, {kMerit100, u"", 1}},
         {u"Off by default", u"Merit 400", u"Merit 300", u"Merit 200", u"Merit 100"},
         {1, 1, 0, 1, 1}},
        {"unconfigured merit below every configured one comes last",
         true,
         {{kMerit200, u"", 1}, {kMerit300, u"", 1}},
         {u"Off by default", u"Merit 400", u"Merit 200", u"Merit 300", u"Merit 100"},
         {1, 1, 1, 1, 1}},
        {"every class configured: the user's order",
         true,
         {{kMerit100, u"", 1},
          {kMerit200, u"", 1},
          {kMerit300, u"", 1},
          {kMerit400, u"", 1},
          {kOffByDefault, u"", 1}},
         {u"Merit 100", u"Merit 200", u"Merit 300", u"Merit 400", u"Off by default"},
         {1, 1, 1, 1, 1}},
    };
    Install("multi");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CConfig::Close();
        ASSERT_EQ(CConfig::InitPortableAt(Wide(m_dir)), 0);
        if (c.stored) {
            std::vector<uint8_t> value;
            for (const ConfiguredClass& r : c.records) {
                AppendDecoderRecord(value, r.id, r.extensions, r.enabled);
            }
            ASSERT_EQ(CConfig::SetData(value.data(), value.size()), 0);
        }
        Load();
        EXPECT_EQ(RowNames(), c.order);
        std::vector<DecoderRow> rows;
        CExternals::GetDecoderRows(rows);
        std::vector<uint8_t> enabled;
        for (const DecoderRow& row : rows) {
            enabled.push_back(row.enabled);
            // Every row comes from the one library installed.
            EXPECT_EQ(std::u16string(row.fileName), u"kes_test_multi.so");
        }
        EXPECT_EQ(enabled, c.enabled);
        CExternals::Shutdown();
    }
}

// Builds one value of five records and stores it cut at different lengths.
TEST_F(ExternalsTest, ParsesDecodersValueRecordByRecord) {
    const std::u16string longList(250, u'x');
    std::vector<uint8_t> whole;
    AppendDecoderRecord(whole, MakeId(0xEE), u"not installed", 1); // uses no rank number
    AppendDecoderRecord(whole, kMerit100, u"syn", 0);
    AppendDecoderRecord(whole, kMerit200, longList, 1);
    AppendDecoderRecord(whole, kMerit300, u"", 1);
    // The offset where the kMerit400 record begins; the cut cases count bytes from here.
    const size_t threeRecords = whole.size();
    AppendDecoderRecord(whole, kMerit400, u"wav", 0);

    struct Expect {
        KesGuid id;
        int32_t rank;
        uint8_t enabled;
        std::u16string extensions;
    };
    // Ranks count down from 999999 in record order among installed classes, so the record for the
    // uninstalled class uses none. An extension list is kept to its first 199 units.
    const std::vector<Expect> firstThree = {
        {kMerit100, 999999, 0, u"syn"},
        {kMerit200, 999998, 1, longList.substr(0, 199)},
        {kMerit300, 999997, 1, u""},
    };
    const struct {
        const char* what;
        size_t cut; // bytes of the value kept
        Expect last;
    } cases[] = {
        {"whole value", whole.size(), {kMerit400, 999996, 0, u"wav"}},
        {"cut in the class id", threeRecords + 10, {kMerit400, 0, 1, u""}},
        {"cut in the length", threeRecords + 18, {kMerit400, 0, 1, u""}},
        {"cut in the extensions", threeRecords + 22, {kMerit400, 0, 1, u""}},
        {"cut before the enabled byte", whole.size() - 1, {kMerit400, 0, 1, u""}},
    };
    Install("multi");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(CConfig::SetData(whole.data(), c.cut), 0);
        Load();
        std::vector<DecoderDescriptor> all;
        uint32_t generation = 0;
        // Copies every descriptor together with the current settings generation.
        CExternals::CopyDecoders(all, generation);
        std::vector<Expect> expected = firstThree;
        expected.push_back(c.last);
        for (const Expect& e : expected) {
            const DecoderDescriptor* d = Find(all, e.id);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->rank, e.rank) << kes::Utf16ToUtf8(d->info.name);
            EXPECT_EQ(d->enabled, e.enabled) << kes::Utf16ToUtf8(d->info.name);
            EXPECT_EQ(std::u16string(d->info.extensions), e.extensions) << kes::Utf16ToUtf8(d->info.name);
        }
        CExternals::Shutdown();
    }
}

TEST_F(ExternalsTest, ReapplyReadsTheNewValueAndRaisesTheGeneration) {
    Install("multi");
    Load();
    const uint32_t before = CExternals::GetGeneration();
    std::vector<uint8_t> value;
    AppendDecoderRecord(value, kMerit100, u"", 1);
    ASSERT_EQ(CConfig::SetData(value.data(), value.size()), 0);
    ASSERT_EQ(CExternals::Reapply(), 0);
    // Reapply raises the generation by exactly one. Merit 100 then holds the top rank 999999, yet
    // the unconfigured higher merits still go before it.
    EXPECT_EQ(CExternals::GetGeneration(), before + 1);
    // A class that no record names keeps its flag: the one off by default stays off.
    EXPECT_EQ(RowNames(), (std::vector<std::u16string>{u"Off by default", u"Merit 400", u"Merit 300",
                                                       u"Merit 200", u"Merit 100"}));
    std::vector<DecoderDescriptor> all;
    uint32_t generation = 0;
    CExternals::CopyDecoders(all, generation);
    EXPECT_EQ(generation, before + 1);
    EXPECT_EQ(Find(all, kOffByDefault)->enabled, 0);
    EXPECT_EQ(Find(all, kMerit100)->rank, 999999);
}

TEST_F(ExternalsTest, FirstLibraryFoundKeepsADuplicateClass) {
    const struct {
        const char* wavName;
        const char* dupName;
        const char16_t* winner;
        const char16_t* winnerFile;
        const char* skipped;
    } cases[] = {
        {"a_wav.so", "b_dup.so", u"Test WAV", u"a_wav.so", "b_dup.so"},
        {"b_wav.so", "a_dup.so", u"Duplicate WAV", u"a_dup.so", "b_wav.so"},
    };
    // In both cases the library whose file name sorts first keeps the class, whichever plug-in it
    // is; the other is logged as skipped and unloaded.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wavName);
        std::filesystem::remove_all(m_plugins);
        std::filesystem::create_directory(m_plugins);
        Install("wav", c.wavName);
        Install("dup", c.dupName);
        Load();
        std::vector<DecoderRow> rows;
        CExternals::GetDecoderRows(rows);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(std::u16string(rows[0].info.name), c.winner);
        EXPECT_EQ(std::u16string(rows[0].fileName), c.winnerFile);
        EXPECT_NE(ReadLog().find("Skipped loading dll \"" + m_plugins + "/" + c.skipped + "\""),
                  std::string::npos);
        EXPECT_EQ(LoadedHandle(c.skipped), nullptr) << "a skipped library is freed";
        CExternals::Shutdown();
    }
}

TEST_F(ExternalsTest, PassesOverJunkLibraries) {
    // A file that is not a shared object and a file without a plug-in name; only the first is
    // tried.
    WriteFile("plugins/junk.so", "this is not a shared object\n");
    WriteFile("plugins/notes.txt", "not a plug-in name\n");
    // noexport has no entry point, and nolists has one but offers no class lists. Both are
    // unloaded, and only nolists is logged as skipped.
    Install("noexport");
    Install("nolists");
    Install("wav");
    Load();
    EXPECT_EQ(RowNames(), (std::vector<std::u16string>{u"Test WAV"}));

    const std::string log = ReadLog();
    const auto has = [&](const std::string& text) { return log.find(text) != std::string::npos; };
    const std::string folder = m_plugins + "/";
    for (const char* name : {"junk.so", "kes_test_noexport.so", "kes_test_nolists.so", "kes_test_wav.so"}) {
        EXPECT_TRUE(has("Loading dll \"" + folder + name + "\"")) << name;
    }
    EXPECT_FALSE(has("notes.txt"));
    // Unloadable and entry-less libraries leave only their "Loading" entry.
    for (const char* name : {"junk.so", "kes_test_noexport.so"}) {
        EXPECT_FALSE(has("Skipped loading dll \"" + folder + name)) << name;
        EXPECT_FALSE(has("Loaded dll \"" + folder + name)) << name;
    }
    EXPECT_TRUE(has("Skipped loading dll \"" + folder + "kes_test_nolists.so\""));
    EXPECT_TRUE(has("Loaded dll \"" + folder + "kes_test_wav.so\""));
    EXPECT_EQ(LoadedHandle("kes_test_nolists.so"), nullptr);
    EXPECT_EQ(LoadedHandle("kes_test_noexport.so"), nullptr);
    // The plug-in's own line: tabs and line ends become blanks.
    EXPECT_TRUE(has("\tTest decoder ready  \r\n"));
    // None of these libraries is logged as a failure.
    EXPECT_FALSE(has("failed"));
}

TEST_F(ExternalsTest, EmptyFolderAndOverlongFolder) {
    Load();
    EXPECT_TRUE(RowNames().empty());
    // A folder path of over a thousand characters and an empty path both fail with the same code.
    EXPECT_EQ(CExternals::InitFrom("/tmp/" + std::string(1030, 'x')), static_cast<HResult>(0x80004005u));
    EXPECT_EQ(CExternals::InitFrom(""), static_cast<HResult>(0x80004005u));
}

TEST_F(ExternalsTest, NullModuleOrListWritesAFailureEntry) {
    IPluginList list{};
    PluginModule module;
    uint32_t count = 7;
    EXPECT_EQ(CExternals::AddDecoders(nullptr, &list, count), static_cast<HResult>(0x80004003u));
    EXPECT_EQ(CExternals::AddTaggers(&module, nullptr, count), static_cast<HResult>(0x80004003u));
    // Both calls refuse null with the same code, set the count from 7 to 0, and write a failure
    // entry naming the method.
    EXPECT_EQ(count, 0u);
    const std::string log = ReadLog();
    EXPECT_NE(log.find("\tCExternals::AddDecoders:125 failed [-2147467261]\r\n"), std::string::npos);
    EXPECT_NE(log.find("\tCExternals::AddTaggers:154 failed [-2147467261]\r\n"), std::string::npos);
}

TEST_F(ExternalsTest, ShutdownFreesEverything) {
    Install("wav");
    Install("tagger");
    Load();
    EXPECT_NE(LoadedHandle("kes_test_wav.so"), nullptr);
    // After Shutdown no decoder rows or tagger descriptors remain, and the decoder library is
    // unloaded.
    EXPECT_EQ(CExternals::Shutdown(), 0);
    EXPECT_TRUE(RowNames().empty());
    std::vector<TaggerDescriptor> taggers;
    CExternals::CopyTaggers(taggers);
    EXPECT_TRUE(taggers.empty());
    // The tagger's C++ runtime symbols may pin it in memory, so only the decoder shows the unload.
    EXPECT_EQ(LoadedHandle("kes_test_wav.so"), nullptr);
}

} // namespace
