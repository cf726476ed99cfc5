#pragma once

#include "platform/ResultCodes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Language files: "[Name]" header, ";" comments and KEY = "text" "more text" entries, in UTF-8 with a
// byte-order mark or in UTF-16 little-endian. Keys and texts are terminated in place inside the one text
// buffer of their language, so a look-up never copies.

// Bounds of a language file in bytes: more than 9, at most 0xFFFFF.
inline constexpr size_t kLanguageFileMinSize = 10;
inline constexpr size_t kLanguageFileMaxSize = 0xFFFFF;
// Only this much of each file is read when the languages are listed.
inline constexpr size_t kLanguageHeadSize = 1024;
// Language names longer than this are cut.
inline constexpr size_t kLanguageNameMax = 199;

inline bool IsTranslationKeyChar(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

struct TranslatorEntry {
    const char16_t* key;  // NUL-terminated inside the table's buffer
    const char16_t* text; // NUL-terminated inside the table's buffer
    uint32_t keyLength;
    uint32_t textLength;

    std::u16string_view Key() const { return {key, keyLength}; }
    std::u16string_view Text() const { return {text, textLength}; }
};

// Entry order: a shorter key first, keys of one length by code unit (unsigned 16-bit).
bool TranslatorKeyLess(std::u16string_view a, std::u16string_view b);

// The loaded entries of one language and the buffer they point into. Built once, never changed afterwards,
// so any thread may read a published table without a lock.
class LanguageTable {
public:
    LanguageTable() = default;
    LanguageTable(const LanguageTable&) = delete;
    LanguageTable& operator=(const LanguageTable&) = delete;
    // Moving a vector keeps its storage, so the entries stay valid.
    LanguageTable(LanguageTable&&) = default;
    LanguageTable& operator=(LanguageTable&&) = default;

    // Takes over a NUL-terminated text (from PrepareLanguageText) and parses it. E_INVALIDARG for no text
    // (logged as "CTranslator::Parse" site 205).
    HResult Parse(std::vector<char16_t> text);

    // The text of `key`, or null. A key defined twice yields its first definition.
    const char16_t* Find(std::u16string_view key) const;

    const std::vector<TranslatorEntry>& Entries() const { return m_entries; }

private:
    std::vector<char16_t> m_text;
    std::vector<TranslatorEntry> m_entries;
};

// Turns the raw bytes of a language file (or its first bytes) into NUL-terminated UTF-16: UTF-8 after the
// mark EF BB BF (invalid sequences become U+FFFD; 9 characters or fewer fail with site 144), otherwise
// UTF-16 little-endian with an optional leading FF FE dropped.
HResult PrepareLanguageText(std::string_view bytes, std::vector<char16_t>& text);

// The name between the first "[" and the next "]", trimmed of TAB, LF, CR and blanks and cut to
// kLanguageNameMax. A blank name is passed over and the search goes on after it. Looks only up to the
// first NUL.
std::optional<std::u16string> FindLanguageName(std::u16string_view text);

// Ignoring letter case as far as language names need it (ASCII, Latin-1, Greek and Cyrillic letters).
bool LanguageNamesEqual(std::u16string_view a, std::u16string_view b);
