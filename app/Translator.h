#pragma once

#include "platform/ResultCodes.h"

#include <string>
#include <string_view>
#include <vector>

// Interface texts by translation key: the current language, then the built-in English, then the key.
// Languages are "Locale/*.lng" beside the program; only their headers are read by Init, and a language's
// entries are loaded the first time it is chosen.
//
// Threads: Translate, Get and GetDefault may run on any thread without a lock. A language is loaded
// completely before it is published, and a published language is never changed or freed before exit, so
// returned texts stay valid. Init runs before any other thread exists; SetLanguage belongs to the
// interface thread (it is serialised all the same).
class CTranslator {
public:
    // Lists the language files beside the program and loads the built-in English. E_FAIL only when the
    // program's folder is unknown; single files that fail are logged and left out.
    static HResult Init();
    // Init over another folder of language files (tests, and nothing else).
    static HResult InitAt(const std::string& localeFolder);

    // Appends the listed languages' names in list order; `current` is the current one's index or -1.
    static HResult GetLanguages(std::vector<std::u16string>& names, int& current);

    // Makes the listed language of that name (any letter case) current, loading it the first time.
    // E_FAIL when it is not listed or cannot be loaded; the current language then stays.
    static HResult SetLanguage(std::u16string_view name);

    // The text of `key` in the current language / in the built-in English, or null.
    static const char16_t* Get(const char16_t* key);
    static const char16_t* GetDefault(const char16_t* key);

    // Forgets every language and the built-in one. Only for tests, with no other thread running: it frees
    // texts that Translate handed out.
    static void ResetForTesting();
};

// The text for `key`; never null for a non-null key (the key itself when no language has it).
const char16_t* Translate(const char16_t* key);

// What a dialog does to each control's text when it opens. A text made only of "A"-"Z", "0"-"9" and "_"
// (starting with a letter) is replaced by its translation; "[KEY]rest" becomes the key's translation
// followed by "rest". Returns true and sets `translated` when the control's text is to be replaced;
// anything else is left alone. Lengths follow a 1000-character control-text buffer.
bool TranslateWindowText(std::u16string_view text, std::u16string& translated);
