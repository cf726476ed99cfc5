// Translate on several threads while languages are switched: run under ThreadSanitizer (label "tsan").
#include "LanguageTestFiles.h"
#include "app/Logger.h"
#include "app/Translator.h"
#include "platform/Text.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using kes_test::Utf8WithBom;

TEST(TranslatorRaceTest, TranslateWhileLanguagesChange) {
    const kes_test::ScratchFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    CLogger::SetFolder(kes::Utf8ToUtf16(folder.Path()));
    const std::vector<std::u16string> keys = {u"MENU_START", u"MENU_STOP", u"RESULTS_FILE", u"NET_FIND"};
    std::string a = "[A]\n";
    std::string b = "[B]\n";
    for (const auto& key : keys) {
        const std::string narrow = kes::Utf16ToUtf8(key);
        // File a gives each key the text "a KEY". File b splits "b KEY" into two quoted pieces on
        // one line, so its texts exist only after the pieces are joined.
        a += narrow + " = \"a " + narrow + "\"\n";
        b += narrow + " = \"b \" \"" + narrow + "\"\n";
    }
    folder.Write("Locale/a.lng", Utf8WithBom(a));
    folder.Write("Locale/b.lng", Utf8WithBom(b));
    // Header only: choosing it again must not reload it under the readers.
    folder.Write("Locale/c.lng", Utf8WithBom("[C]\n; nothing translated\n"));

    CTranslator::ResetForTesting();
    ASSERT_EQ(CTranslator::InitAt(folder.Path() + "/Locale"), S_OK);
    std::vector<const char16_t*> english;
    for (const auto& key : keys) {
        // The English pointers are kept so that a reader can accept built-in text by identity,
        // before any language is set.
        english.push_back(CTranslator::GetDefault(key.c_str()));
        ASSERT_NE(english.back(), nullptr);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            size_t i = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                const size_t k = i++ % keys.size();
                const char16_t* text = Translate(keys[k].c_str());
                const std::u16string_view view(text);
                // A text is right if it is the built-in English pointer or the A or B translation.
                // Anything else counts as wrong.
                if (text != english[k] && view != u"a " + keys[k] && view != u"b " + keys[k]) {
                    wrong.fetch_add(1);
                }
            }
        });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([w] {
            // C has no entries and c names the same language in another case. This makes writers
            // keep re-choosing the current or an empty language while readers translate.
            const char16_t* names[] = {u"A", u"B", u"C", u"c"};
            for (int i = 0; i < 3000; ++i) {
                // The two writers start one name apart, so they switch to different languages at
                // the same time.
                EXPECT_EQ(CTranslator::SetLanguage(names[(i + w) % 4]), S_OK);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    // Readers stop only after every switch has finished, so they overlap all of them.
    stop = true;
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    CTranslator::ResetForTesting();
}

} // namespace
