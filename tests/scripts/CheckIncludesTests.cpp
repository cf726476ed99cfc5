// The include check on a small planted tree: each folder reaches only the folders below it, whether a
// project file is named with quotes or with angle brackets, and libraries stay allowed.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs a copy of the check over a tree holding only `file` with `line`; its exit status and output.
int CheckTree(const std::string& file, const std::string& line, std::string& out) {
    const TempFolder tree("kes-includes");
    fs::create_directories(fs::path(tree.Path()) / "scripts");
    fs::copy_file(KES_CHECK_INCLUDES, fs::path(tree.Path()) / "scripts" / "check_includes.sh");
    const fs::path planted = fs::path(tree.Path()) / file;
    fs::create_directories(planted.parent_path());
    std::ofstream(planted) << "#pragma once\n" << line << "\n";
    const std::string output = tree.Path() + "/out.txt";
    ChildProcess check({"bash", tree.Path() + "/scripts/check_includes.sh"}, ChildOptions::WritingTo(output));
    const int status = check.Wait(std::chrono::seconds(30));
    out = ReadChildOutput(output);
    return status;
}

TEST(CheckIncludesTest, EachFolderReachesOnlyTheFoldersBelowItHoweverTheFileIsNamed) {
    struct Case {
        const char* file;
        const char* line;
        bool passes;
    };
    for (const Case c : {
             Case{"engine/ports/Planted.h", "#include <engine/compare/Comparer.h>", false},
             Case{"engine/ports/Planted.h", "#include \"engine/compare/Comparer.h\"", false},
             Case{"engine/ports/Planted.h", "#include <platform/ResultCodes.h>", true},
             Case{"net/Planted.cpp", "#  include <ui/core/NetViewModel.h>", false},
             Case{"net/Planted.cpp", "#include <engine/ports/WorkItem.h>", true},
             Case{"net/Planted.cpp", "#include <asio/io_context.hpp>", true},
             Case{"ui/core/Planted.cpp", "#include <QWidget>", false},
             Case{"ui/Planted.cpp", "#include <QWidget>", true},
             Case{"addons/x/Planted.cpp", "#include <plugins/PluginApi.h>", true},
             Case{"addons/x/Planted.cpp", "#include <app/Logger.h>", false},
         }) {
        std::string out;
        EXPECT_EQ(c.passes ? 0 : 1, CheckTree(c.file, c.line, out)) << c.file << ": " << c.line << "\n"
                                                                    << out;
    }
}

} // namespace
