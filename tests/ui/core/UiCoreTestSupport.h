#pragma once

#include "app/Config.h"
#include "app/Translator.h"
#include "tests/app/TestFolder.h"

#include <fstream>
#include <string>

// Language files for tests: a UTF-8 file with its byte-order mark, header and entries.
inline void WriteLanguageFile(const std::string& folder, const std::string& name,
                              const std::string& entries) {
    std::ofstream out(folder + "/" + name + ".lng", std::ios::binary);
    out << "\xEF\xBB\xBF[" << name << "]\n" << entries;
}

// A few German texts, enough to see a language switch in the menus.
inline const char* GermanEntries() {
    return "MENU_FILES = \"&Dateien\"\nMENU_SCANNING = \"&Suchen\"\nMENU_EXIT = \"Beenden\"\n"
           "MENU_TOOLS = \"&Werkzeuge\"\nMENU_LANGUAGES = \"Sprachen\"\nMENU_HELP = \"&Hilfe\"\n"
           "MENU_NETWORK = \"&Netzwerk\"\nMENU_PAUSE = \"&Anhalten\"\nMENU_START_COMPARE = \"Start - "
           "Duplikate\"\n";
}

// The translator over a folder holding "Deutsch" and "English", English current.
class TwoLanguages {
public:
    TwoLanguages() {
        WriteLanguageFile(m_folder.Path(), "English", "");
        WriteLanguageFile(m_folder.Path(), "Deutsch", GermanEntries());
        CTranslator::InitAt(m_folder.Path());
        CTranslator::SetLanguage(u"English");
    }
    ~TwoLanguages() { CTranslator::ResetForTesting(); }
    TwoLanguages(const TwoLanguages&) = delete;
    TwoLanguages& operator=(const TwoLanguages&) = delete;

private:
    TempFolder m_folder;
};

// A portable settings store in a fresh folder, and the built-in English with no language files.
class SettingsAndEnglish {
public:
    SettingsAndEnglish() {
        CConfig::InitPortableAt(std::u16string(m_folder.Path().begin(), m_folder.Path().end()));
        CTranslator::InitAt(m_folder.Path());
    }
    ~SettingsAndEnglish() {
        CTranslator::ResetForTesting();
        CConfig::Close();
    }
    SettingsAndEnglish(const SettingsAndEnglish&) = delete;
    SettingsAndEnglish& operator=(const SettingsAndEnglish&) = delete;

private:
    TempFolder m_folder;
};
