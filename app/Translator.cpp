#include "app/Translator.h"

#include "app/BuiltinLanguage.h"
#include "app/LanguageFile.h"
#include "app/Logger.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Language file paths longer than this are passed over when the folder is listed.
constexpr size_t kMaxLanguagePath = 1023;
// A control's text is read into a buffer of this many characters, terminator included.
constexpr size_t kControlTextBuffer = 1000;

struct LanguageRecord {
    std::string path;
    std::u16string name;
    // Set once, before the record is first published as current; never replaced, so a language that has
    // no entries is not read again while other threads look texts up in it.
    std::unique_ptr<const LanguageTable> table;
};

struct TranslatorState {
    std::vector<std::unique_ptr<LanguageRecord>> languages; // changed only by Init
    LanguageTable builtin;                                  // filled by Init
    std::atomic<const LanguageRecord*> current{nullptr};
    std::mutex setLock; // serialises SetLanguage; readers never take it
};

// Constructed at its first use, which start-up makes early (ConstructProcessObjects), so that its
// destruction at exit comes in the place start-up gives it among the process-wide objects.
TranslatorState& Globals() {
    static TranslatorState state;
    return state;
}

// Sites of one reading operation, in the order: no path, cannot open, too large, too small, read failed,
// text preparation failed.
struct ReadSites {
    const char* operation;
    int sites[6];
};
constexpr ReadSites kHeadSites{"CTranslator::LoadHead", {61, 64, 67, 68, 73, 77}};
constexpr ReadSites kLoadSites{"CTranslator::Load", {86, 89, 92, 93, 98, 102}};

HResult Fail(const ReadSites& where, int step, HResult code) {
    LogFailure(where.operation, where.sites[step], code);
    return code;
}

// Reads at most `limit` bytes of a language file and prepares its text.
HResult ReadLanguageText(const std::string& path, size_t limit, const ReadSites& where,
                         std::vector<char16_t>& text) {
    if (path.empty()) {
        return Fail(where, 0, E_INVALIDARG);
    }
    // Non-blocking so that a FIFO named like a language file cannot hang start-up; it is refused below.
    kes::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!fd.IsValid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return Fail(where, 1, E_FAIL);
    }
    const auto size = static_cast<size_t>(info.st_size);
    if (size > kLanguageFileMaxSize) {
        return Fail(where, 2, E_OUTOFMEMORY);
    }
    if (size < kLanguageFileMinSize) {
        return Fail(where, 3, E_FAIL);
    }
    const size_t wanted = std::min(size, limit);
    std::string bytes(wanted, '\0');
    if (kes::ReadAll(fd.Get(), bytes.data(), wanted) != 0) {
        return Fail(where, 4, E_FAIL);
    }
    if (Failed(PrepareLanguageText(bytes, text))) {
        return Fail(where, 5, E_FAIL);
    }
    return S_OK;
}

HResult ParseHead(const std::string& path, std::u16string_view text) {
    if (path.empty() || text.empty()) {
        LogFailure("CTranslator::ParseHead", 160, E_INVALIDARG);
        return E_INVALIDARG;
    }
    std::optional<std::u16string> name = FindLanguageName(text);
    if (!name) {
        return E_FAIL;
    }
    for (const auto& listed : Globals().languages) {
        if (LanguageNamesEqual(listed->name, *name)) {
            LogText("Language duplicate: " + kes::Utf16ToUtf8(*name));
            LogFailure("CTranslator::ParseHead", 188, E_UNEXPECTED);
            return E_UNEXPECTED;
        }
    }
    auto record = std::make_unique<LanguageRecord>();
    record->path = path;
    record->name = std::move(*name);
    Globals().languages.push_back(std::move(record));
    return S_OK;
}

HResult LoadHead(const std::string& path) {
    std::vector<char16_t> text;
    const HResult hr = ReadLanguageText(path, kLanguageHeadSize, kHeadSites, text);
    if (Failed(hr)) {
        return hr;
    }
    return ParseHead(path, std::u16string_view(text.data(), text.size()));
}

HResult Load(const LanguageRecord& record, std::unique_ptr<const LanguageTable>& table) {
    std::vector<char16_t> text;
    HResult hr = ReadLanguageText(record.path, kLanguageFileMaxSize, kLoadSites, text);
    if (Failed(hr)) {
        return hr;
    }
    auto loaded = std::make_unique<LanguageTable>();
    hr = loaded->Parse(std::move(text));
    if (Failed(hr)) {
        return hr;
    }
    table = std::move(loaded);
    return S_OK;
}

HResult LoadDefault() {
    const std::span<const unsigned char> resource = BuiltinEnglishLanguage();
    if (resource.empty()) {
        LogFailure("CTranslator::LoadDefault", 112, E_FAIL);
        return E_FAIL;
    }
    std::vector<char16_t> text;
    HResult hr = PrepareLanguageText(
        std::string_view(reinterpret_cast<const char*>(resource.data()), resource.size()), text);
    if (Failed(hr)) {
        return hr;
    }
    LanguageTable table;
    hr = table.Parse(std::move(text));
    if (Failed(hr)) {
        return hr;
    }
    Globals().builtin = std::move(table);
    return S_OK;
}

// Names order by their common length only, so "English" and "English (UK)" keep their discovery order.
// Not a strict weak ordering, hence a plain stable insertion sort instead of the library's sorts.
void SortLanguages(std::vector<std::unique_ptr<LanguageRecord>>& list) {
    auto less = [](const std::u16string& a, const std::u16string& b) {
        const size_t n = std::min(a.size(), b.size());
        return std::u16string_view(a).substr(0, n) < std::u16string_view(b).substr(0, n);
    };
    for (size_t i = 1; i < list.size(); ++i) {
        size_t j = i;
        while (j > 0 && less(list[i]->name, list[j - 1]->name)) {
            --j;
        }
        std::rotate(list.begin() + static_cast<ptrdiff_t>(j), list.begin() + static_cast<ptrdiff_t>(i),
                    list.begin() + static_cast<ptrdiff_t>(i) + 1);
    }
}

// "*.lng" in any letter case ("French.LNG"), as a language folder is matched where names ignore case.
bool HasLanguageExtension(std::string_view name) {
    constexpr std::string_view kExtension = ".lng";
    if (name.size() < kExtension.size()) {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - kExtension.size());
    return std::equal(tail.begin(), tail.end(), kExtension.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

std::u16string_view KeyView(const char16_t* key) {
    return std::u16string_view(key);
}

} // namespace

HResult CTranslator::Init() {
    const std::string program = kes::ProgramFolder();
    if (program.empty()) {
        return E_FAIL;
    }
    return InitAt(program + "/Locale");
}

HResult CTranslator::InitAt(const std::string& localeFolder) {
    if (localeFolder.empty()) {
        return E_FAIL;
    }
    // The system lists a folder in no particular order; taking the names in ordinal order makes the
    // first of two same-named languages a stable choice.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(localeFolder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (HasLanguageExtension(name)) {
                names.emplace_back(name);
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = localeFolder + "/" + name;
        if (path.size() > kMaxLanguagePath) {
            continue;
        }
        LoadHead(path);
    }
    SortLanguages(Globals().languages);
    LoadDefault();
    return S_OK;
}

HResult CTranslator::GetLanguages(std::vector<std::u16string>& names, int& current) {
    current = -1;
    const LanguageRecord* active = Globals().current.load(std::memory_order_acquire);
    for (const auto& record : Globals().languages) {
        if (record.get() == active) {
            current = static_cast<int>(names.size());
        }
        names.push_back(record->name);
    }
    return S_OK;
}

HResult CTranslator::SetLanguage(std::u16string_view name) {
    std::lock_guard<std::mutex> guard(Globals().setLock);
    LanguageRecord* found = nullptr;
    for (const auto& record : Globals().languages) {
        if (LanguageNamesEqual(record->name, name)) {
            found = record.get();
            break;
        }
    }
    if (found == nullptr) {
        LogFailure("CTranslator::SetLanguage", 341, E_FAIL);
        return E_FAIL;
    }
    if (found == Globals().current.load(std::memory_order_relaxed)) {
        return S_OK;
    }
    if (!found->table && Failed(Load(*found, found->table))) {
        LogFailure("CTranslator::SetLanguage", 334, E_FAIL);
        return E_FAIL;
    }
    // Release: a reader that sees the record sees its whole table.
    Globals().current.exchange(found, std::memory_order_acq_rel);
    return S_OK;
}

const char16_t* CTranslator::Get(const char16_t* key) {
    if (key == nullptr) {
        LogFailure("CTranslator::Get", 348, 0);
        return nullptr;
    }
    const LanguageRecord* record = Globals().current.load(std::memory_order_acquire);
    return record != nullptr ? record->table->Find(KeyView(key)) : nullptr;
}

const char16_t* CTranslator::GetDefault(const char16_t* key) {
    if (key == nullptr) {
        LogFailure("CTranslator::GetDefault", 364, 0);
        return nullptr;
    }
    return Globals().builtin.Find(KeyView(key));
}

void CTranslator::ResetForTesting() {
    std::lock_guard<std::mutex> guard(Globals().setLock);
    Globals().current.store(nullptr, std::memory_order_release);
    Globals().languages.clear();
    Globals().builtin = LanguageTable();
}

const char16_t* Translate(const char16_t* key) {
    if (const char16_t* text = CTranslator::Get(key)) {
        return text;
    }
    if (const char16_t* text = CTranslator::GetDefault(key)) {
        return text;
    }
    return key;
}

bool TranslateWindowText(std::u16string_view text, std::u16string& translated) {
    constexpr size_t maxText = kControlTextBuffer - 1;
    text = text.substr(0, std::min(text.size(), maxText));
    if (text.empty()) {
        return false;
    }
    const char16_t first = text.front();
    if (first >= u'A' && first <= u'Z') {
        if (!std::all_of(text.begin(), text.end(), IsTranslationKeyChar)) {
            return false;
        }
        translated = Translate(std::u16string(text).c_str());
        return true;
    }
    if (first != u'[') {
        return false;
    }
    size_t close = 1;
    while (close < text.size() && IsTranslationKeyChar(text[close])) {
        ++close;
    }
    if (close >= text.size() || text[close] != u']') {
        return false;
    }
    const std::u16string key(text.substr(1, close - 1));
    std::u16string_view value(Translate(key.c_str()));
    translated.assign(value.substr(0, std::min(value.size(), maxText)));
    translated.append(text.substr(close + 1));
    translated.resize(std::min(translated.size(), maxText));
    return true;
}
