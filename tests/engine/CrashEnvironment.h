#pragma once

#include "platform/CrashCapture.h"
#include "platform/Files.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

// Installs the crash handlers once per process and points the reporter at a script that reads the record
// and counts its starts, so no reporter window opens. Register it with AddGlobalTestEnvironment.
class CrashEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_FALSE(m_temp.Path().empty());
        s_folder = m_temp.Path();
        const std::string script = s_folder + "/reporter.sh";
        std::ofstream(script) << "#!/bin/sh\ncat > /dev/null\necho start >> '" << s_folder << "/starts'\n";
        ::chmod(script.c_str(), 0700);
        ASSERT_EQ(InstallCrashHandlers(true), S_OK);
        SetCrashReporterPathForTesting(script.c_str());
    }

    static int Starts() {
        std::string text;
        kes::ReadWholeFile(s_folder + "/starts", text);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    static inline std::string s_folder;

private:
    TempFolder m_temp{"kes-reporter"};
};
