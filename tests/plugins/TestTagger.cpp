// Test tagger plug-in on side-car text files. Class A keeps the tags of "<path>" in "<path>.tags", class B
// in "<path>.tags2"; a class accepts a file when its side-car exists. A side-car holds one "field=text"
// line per tag field (field numbers 1..7, UTF-8), "refuse=N" for a field N whose every text the file
// refuses, and "full=N" for a field N whose write fails as on a full disk. SetField rewrites the side-car at
// once. Class A writes several fields as one change (SetFields); class B is a plug-in built before that slot
// existed: its table ends with SetField. Every call is noted in a journal that tests read through
// KesTestTaggerJournal.

#include "platform/Text.h"
#include "plugins/PluginApi.h"
#include "tests/plugins/TestPluginIds.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002u);

// One tagger class: its id and display name, the suffix appended to the audio path to find its
// side-car, the letter that prefixes its journal entries, and the feature bits reported in its
// list entry.
struct ClassDef {
    KesGuid id;
    const char16_t* name;
    const char* suffix;
    const char* letter;
    uint32_t features;
};
// The order fixes the index ListGetInfo answers for. Only class A reports kTaggerSetsFields, and
// that bit picks the table GetInterface gives its instances.
const ClassDef kClasses[] = {
    {testids::kTaggerA, u"Side-car tags", ".tags", "A", kTaggerSetsFields},
    {testids::kTaggerB, u"Alternate side-car tags", ".tags2", "B", 0},
};

// Guards g_journal, which every instance of both classes appends to and KesTestTaggerJournal
// drains.
std::mutex g_journalLock;
std::string g_journal;

// Appends "<letter>:<text>;", so class A opening song.mp3 adds "A:open song.mp3;".
void Note(const ClassDef& c, const std::string& text) {
    std::lock_guard<std::mutex> guard(g_journalLock);
    g_journal += c.letter;
    g_journal += ':';
    g_journal += text;
    g_journal += ';';
}

// Keeps what follows the last slash. With no slash, rfind gives npos, npos + 1 wraps to 0 and the
// whole string comes back: "a/b.mp3" gives "b.mp3", and "b.mp3" stays "b.mp3".
std::string BaseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// One instance per GetInterface call. GetInterface sets cls before handing the pointer out; the
// other members describe the side-car loaded by the latest successful Open.
struct Tagger : ITagger {
    const ClassDef* cls = nullptr;
    std::string sidecar; // empty when nothing is open
    std::map<int32_t, std::string> fields;
    std::set<int32_t> refused;
    std::set<int32_t> full;

    // Rewrites the whole side-car from memory in the format Open reads, so refuse= and full=
    // markers survive a write. Field lines come out in ascending field number because std::map is
    // sorted. Success also requires fclose to succeed, since buffered write errors surface there.
    bool Save() const {
        std::FILE* file = std::fopen(sidecar.c_str(), "wb");
        if (file == nullptr) {
            return false;
        }
        for (const auto& [field, text] : fields) {
            std::fprintf(file, "%d=%s\n", field, text.c_str());
        }
        for (const int32_t field : refused) {
            std::fprintf(file, "refuse=%d\n", field);
        }
        for (const int32_t field : full) {
            std::fprintf(file, "full=%d\n", field);
        }
        return std::fclose(file) == 0;
    }
};

// Valid because every ITagger this plug-in hands out is created as a Tagger in GetInterface.
Tagger* Self(ITagger* self) {
    return static_cast<Tagger*>(self);
}

// Deletes at once with no reference count, so the caller must drop the pointer.
int32_t TaggerRelease(ITagger* self) {
    delete Self(self);
    return 0;
}

// A side-car that cannot be opened is how a class declines a file. The call fails and the instance
// keeps whatever it had open before.
int32_t TaggerOpen(ITagger* self, const char16_t* path) {
    Tagger* t = Self(self);
    const std::string native = kes::Utf16ToUtf8(path);
    const std::string sidecar = native + t->cls->suffix;
    std::FILE* file = std::fopen(sidecar.c_str(), "rb");
    if (file == nullptr) {
        Note(*t->cls, "open-fail " + BaseName(native));
        return kFail;
    }
    Note(*t->cls, "open " + BaseName(native));
    t->sidecar = sidecar;
    // State is cleared only after the side-car opened, so a new Open replaces an earlier file
    // without a Close in between.
    t->fields.clear();
    t->refused.clear();
    t->full.clear();
    char line[4096];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        const size_t eq = text.find('=');
        // Marker prefixes are tested before the generic split; otherwise "refuse=3" would become
        // field atoi("refuse") = 0. Lines without '=' are ignored, and a repeated field number
        // keeps the last line's text.
        if (text.rfind("refuse=", 0) == 0) {
            t->refused.insert(std::atoi(text.c_str() + 7));
        } else if (text.rfind("full=", 0) == 0) {
            t->full.insert(std::atoi(text.c_str() + 5));
        } else if (eq != std::string::npos) {
            t->fields[std::atoi(text.substr(0, eq).c_str())] = text.substr(eq + 1);
        }
    }
    std::fclose(file);
    return kOk;
}

// Journals even when nothing was open, and in that case reports kFail.
int32_t TaggerClose(ITagger* self) {
    Tagger* t = Self(self);
    Note(*t->cls, "close");
    const bool wasOpen = !t->sidecar.empty();
    t->sidecar.clear();
    t->fields.clear();
    t->refused.clear();
    t->full.clear();
    return wasOpen ? kOk : kFail;
}

// An absent field yields an empty string and success. Longer text is cut to capacity - 1 units and
// still terminated: capacity 4 with "Hello" gives "Hel".
int32_t TaggerGetField(ITagger* self, TagFieldId field, char16_t* buffer, uint32_t capacity) {
    Tagger* t = Self(self);
    if (t->sidecar.empty() || field < kTagTitle || field > kTagGenre || capacity == 0) {
        return kFail;
    }
    const auto it = t->fields.find(field);
    const std::u16string text = it == t->fields.end() ? u"" : kes::Utf8ToUtf16(it->second);
    const size_t units = std::min<size_t>(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), units * sizeof(char16_t));
    buffer[units] = 0;
    return kOk;
}

// The refuse check comes first, so a field in both sets fails with kFail rather than the disk-full
// code. SetField writes no journal entry, and memory keeps the new text even when Save fails.
int32_t TaggerSetField(ITagger* self, TagFieldId field, const char16_t* text, uint32_t length) {
    Tagger* t = Self(self);
    if (t->sidecar.empty() || field < kTagTitle || field > kTagGenre || t->refused.count(field) != 0) {
        return kFail;
    }
    if (t->full.count(field) != 0) {
        return KesSystemError(ENOSPC);
    }
    t->fields[field] = kes::Utf16ToUtf8(std::u16string_view(text, length));
    return t->Save() ? kOk : kFail;
}

int32_t TaggerSetFields(ITagger* self, const TagFieldText* fields, uint32_t count, uint32_t* refused) {
    Tagger* t = Self(self);
    Note(*t->cls, "set-fields " + std::to_string(count));
    // count means nothing was refused. A bad entry lowers it to that entry's index: fields {1, 9}
    // with count 2 report 1. A full field returns the disk-full code with the value left at count.
    if (refused != nullptr) {
        *refused = count;
    }
    if (t->sidecar.empty()) {
        return kFail;
    }
    // Every entry is validated before anything changes, so a refused or full field leaves memory
    // and the side-car untouched.
    for (uint32_t i = 0; i < count; ++i) {
        if (fields[i].field < kTagTitle || fields[i].field > kTagGenre ||
            t->refused.count(fields[i].field) != 0) {
            if (refused != nullptr) {
                *refused = i;
            }
            return kFail;
        }
        if (t->full.count(fields[i].field) != 0) {
            return KesSystemError(ENOSPC);
        }
    }
    // Restored when Save fails, so a failed write leaves the in-memory fields as they were before
    // the call.
    const std::map<int32_t, std::string> before = t->fields;
    for (uint32_t i = 0; i < count; ++i) {
        t->fields[fields[i].field] = kes::Utf16ToUtf8(std::u16string_view(fields[i].text, fields[i].length));
    }
    if (!t->Save()) {
        t->fields = before;
        return kFail;
    }
    return kOk;
}

// No GetLostItem: the class does not list kTaggerNamesLostItems, as a plug-in built before it.
const ITaggerVtbl kTaggerVtbl = {TaggerRelease,  TaggerOpen,      TaggerClose, TaggerGetField,
                                 TaggerSetField, TaggerSetFields, nullptr};

// The table of a plug-in built before SetFields: five slots.
struct OldTaggerVtbl {
    int32_t (*Release)(ITagger*);
    int32_t (*Open)(ITagger*, const char16_t*);
    int32_t (*Close)(ITagger*);
    int32_t (*GetField)(ITagger*, TagFieldId, char16_t*, uint32_t);
    int32_t (*SetField)(ITagger*, TagFieldId, const char16_t*, uint32_t);
};
// Class B's instances get this table through a cast in GetInterface, so its slots must keep the
// order of the first five ITaggerVtbl slots.
const OldTaggerVtbl kOldTaggerVtbl = {TaggerRelease, TaggerOpen, TaggerClose, TaggerGetField, TaggerSetField};

// Holds only its vtbl. The classes come from kClasses, so every list instance answers the same.
struct List : IPluginList {};

int32_t ListRelease(IPluginList* self) {
    delete static_cast<List*>(self);
    return 0;
}
int32_t ListGetCount(IPluginList*) {
    return static_cast<int32_t>(std::size(kClasses));
}
int32_t ListGetInfo(IPluginList*, uint32_t index, PluginInfo* info) {
    if (index >= std::size(kClasses)) {
        return kFail;
    }
    info->classId = kClasses[index].id;
    info->features = kClasses[index].features;
    const std::u16string_view name = kClasses[index].name;
    std::memcpy(info->name, name.data(), name.size() * sizeof(char16_t));
    return kOk;
}
const IPluginListVtbl kListVtbl = {ListRelease, ListGetCount, ListGetInfo};

} // namespace

// GUIDs are compared byte-wise: the list id first, then each class id. Any other id returns
// kNoInterface with *object already null. Each successful call allocates a new object, which its
// Release deletes.
KES_PLUGIN_EXPORT int32_t GetInterface(KesGuid id, void** object) {
    *object = nullptr;
    if (std::memcmp(&id, &kTaggerListId, sizeof id) == 0) {
        auto* list = new (std::nothrow) List;
        if (list == nullptr) {
            return kFail;
        }
        list->vtbl = &kListVtbl;
        *object = static_cast<IPluginList*>(list);
        return kOk;
    }
    for (const ClassDef& c : kClasses) {
        if (std::memcmp(&id, &c.id, sizeof id) == 0) {
            auto* tagger = new (std::nothrow) Tagger;
            if (tagger == nullptr) {
                return kFail;
            }
            // Only the layout of the first five slots is shared; the host reads no further without the
            // feature.
            tagger->vtbl = (c.features & kTaggerSetsFields) != 0
                               ? &kTaggerVtbl
                               : reinterpret_cast<const ITaggerVtbl*>(&kOldTaggerVtbl);
            tagger->cls = &c;
            *object = static_cast<ITagger*>(tagger);
            return kOk;
        }
    }
    return kNoInterface;
}

// Copies up to capacity - 1 bytes plus a terminator and returns the count copied. It clears the
// whole journal even when the copy was cut short, so entries past capacity are lost.
KES_PLUGIN_EXPORT uint32_t KesTestTaggerJournal(char* buffer, uint32_t capacity) {
    std::lock_guard<std::mutex> guard(g_journalLock);
    const auto units = static_cast<uint32_t>(std::min<size_t>(g_journal.size(), capacity - 1));
    std::memcpy(buffer, g_journal.data(), units);
    buffer[units] = 0;
    g_journal.clear();
    return units;
}
