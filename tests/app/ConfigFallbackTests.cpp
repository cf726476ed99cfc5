// A binary of its own, in a folder of its own: a failed start writes its log beside the program, and no
// earlier test may have handed the log a folder.
#include "TestFolder.h"
#include "app/Config.h"
#include "platform/Folders.h"
#include "platform/Text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// XDG_CONFIG_HOME points below a regular file, so the store cannot be made. Init returns E_FAIL,
// each read below gives back its default, and each other call returns E_FAIL.
TEST(ConfigFallbackTest, UnusableStoreGivesDefaultsAndLogsBesideTheProgram) {
    const std::string programFolder = kes::ProgramFolder();
    ASSERT_FALSE(programFolder.empty());
    // Removing older logs means every entry found later was written by this run.
    std::filesystem::remove_all(programFolder + "/logs");

    TempFolder root;
    // The regular file "file" becomes a parent folder of XDG_CONFIG_HOME, which cannot work.
    WriteTextFile(root.Path() + "/file", "not a folder");
    ::setenv("HOME", (root.Path() + "/home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root.Path() + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root.Path() + "/file/config").c_str(), 1);

    EXPECT_EQ(CConfig::Init(false), E_FAIL);
    // A failed start leaves no mode set.
    EXPECT_EQ(CConfig::GetMode(), CConfig::Mode::None);
    // The data folder is known and made even though the store is not usable.
    const std::string dataFolder = root.Path() + "/data/Kestrovane/";
    EXPECT_EQ(CConfig::GetDataFolder(), kes::Utf8ToUtf16(dataFolder));
    struct stat st {};
    ASSERT_EQ(::stat(dataFolder.c_str(), &st), 0);
    // Only the owner may read, write or enter the data folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const uint8_t byte = 1;
    std::vector<uint8_t> data{9};
    std::u16string path;
    EXPECT_EQ(CConfig::GetString("Language", u"dflt"), u"dflt");
    EXPECT_EQ(CConfig::GetString("", u"none"), u"none");
    EXPECT_EQ(CConfig::SetString("Language", u"x"), E_FAIL);
    EXPECT_EQ(CConfig::SetString("Language", std::u16string_view()), E_FAIL);
    EXPECT_EQ(CConfig::GetInt32("Width", 31), 31);
    EXPECT_EQ(CConfig::GetInt32("", 31), 31);
    EXPECT_EQ(CConfig::SetInt32("Width", 1), E_FAIL);
    EXPECT_EQ(CConfig::SetInt32("", 1), E_FAIL);
    // The failed read leaves the caller's vector exactly as it was.
    EXPECT_FALSE(CConfig::GetData(data));
    EXPECT_EQ(data, std::vector<uint8_t>{9});
    EXPECT_EQ(CConfig::SetData(&byte, 1), E_FAIL);
    // A null pointer with a nonzero size is refused the same way.
    EXPECT_EQ(CConfig::SetData(nullptr, 1), E_FAIL);
    EXPECT_EQ(CConfig::GetWorkingPath(u"cache.dat", path, CConfig::kLongPath), E_FAIL);
    EXPECT_EQ(CConfig::GetWorkingPath(u"state.dat", path), E_FAIL);

    // Each entry names the method and a tag. The bracket holds the default a read handed back,
    // "false" for GetData, or the code a write returned.
    const char* entries[] = {
        "CConfig::Init:86 failed [-2147467259]",
        "CConfig::GetString:203 failed [dflt]",
        "CConfig::GetString:169 failed [none]",
        "CConfig::SetString:228 failed [-2147467259]",
        "CConfig::SetString:210 failed [-2147467259]",
        "CConfig::GetInt32:128 failed [31]",
        "CConfig::GetInt32:107 failed [-2147467259]",
        "CConfig::SetInt32:162 failed [-2147467259]",
        "CConfig::SetInt32:142 failed [-2147467259]",
        "CConfig::GetData:326 failed [false]",
        "CConfig::SetData:363 failed [-2147467259]",
        "CConfig::SetData:333 failed [-2147467259]",
        "CConfig::GetWorkingPath:247 failed [-2147467259]",
    };
    for (const char* entry : entries) {
        EXPECT_TRUE(LogHasEntry(programFolder, entry)) << entry;
    }
    // With no usable store the log goes beside the program, never into the data folder that was
    // made.
    EXPECT_FALSE(std::filesystem::exists(dataFolder + "logs"));
}

} // namespace
