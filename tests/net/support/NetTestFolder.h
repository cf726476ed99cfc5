#pragma once

#include "app/Config.h"
#include "platform/Text.h"
#include "tests/app/TestFolder.h"
#include "tests/net/support/TestRecords.h"

#include <gtest/gtest.h>

// A portable data folder with a test server key installed as the key records are checked against.
class NetFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CConfig::InitPortableAt(kes::Utf8ToUtf16(m_folder.Path())), S_OK);
        m_server.Install();
    }
    void TearDown() override { CConfig::Close(); }

    std::string DataPath(const std::string& name) const { return m_folder.Path() + "/" + name; }
    bool HasLogEntry(const std::string& text) const { return LogHasEntry(m_folder.Path(), text); }

    TempFolder m_folder;
    TestServerKey m_server;
};
