#pragma once

#include "platform/CrashCapture.h"
#include "platform/Files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

// Installs the crash handlers once per process and points the reporter at a script that reads the record
// and counts its starts, so no reporter window opens. Register it with AddGlobalTestEnvironment.
class CrashEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/kes-reporter-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        s_folder = pattern;
        const std::string script = s_folder + "/reporter.sh";
        std::ofstream(script) << "#!/bin/sh\ncat > /dev/null\necho start >> '" << s_folder << "/starts'\n";
        ::chmod(script.c_str(), 0700);
        ASSERT_EQ(InstallCrashHandlers(true), S_OK);
        SetCrashReporterPathForTesting(script.c_str());
    }
    void TearDown() override { std::filesystem::remove_all(s_folder); }

    static int Starts() {
        std::string text;
        kes::ReadWholeFile(s_folder + "/starts", text);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    static inline std::string s_folder;
};
