/*
 * Holds one instance of each registered tagger class and sends a file's tag reads and writes to
 * whichever instance opened it. Init keeps the instances whose interface could be made, with two
 * feature bits each. Open stores the accepting instance in m_current, which GetField, SetField,
 * SetFields and Close all act on. SetFields uses the tagger's batch write when it has one and
 * otherwise writes field by field, putting earlier fields back after a refusal.
 */
#include "plugins/Taggers.h"

#include "app/Logger.h"
#include "plugins/Externals.h"

#include <algorithm>

namespace {

// The name is a fixed array of UTF-16 units; the length logged runs to the first NUL, or covers
// the whole array when it holds none.
void LogTagger(const PluginInfo& info, std::string_view closing) {
    CLogEntry log;
    log.Write("Tagger \"");
    log.WriteWide(
        {info.name, static_cast<size_t>(std::find(info.name, std::end(info.name), u'\0') - info.name)});
    log.Write("\"");
    log.Write(closing);
}

} // namespace

CTaggers::CTaggers() {
    Init();
}

CTaggers::~CTaggers() {
    m_current = nullptr;
    m_instances.clear(); // releases every instance; nothing is closed first
}

void CTaggers::Init() {
    // m_current points into m_instances, so it is cleared before the vector is emptied and
    // refilled.
    m_current = nullptr;
    m_instances.clear();
    std::vector<TaggerDescriptor> descriptors;
    CExternals::CopyTaggers(descriptors);
    m_instances.reserve(descriptors.size());
    for (const TaggerDescriptor& descriptor : descriptors) {
        LogTagger(descriptor.info, " init starting...");
        void* object = nullptr;
        // A class whose interface cannot be made is skipped, so its "init starting" line has no
        // "init complete" line after it.
        if (Failed(descriptor.module->getInterface(descriptor.info.classId, &object)) || object == nullptr) {
            continue;
        }
        m_instances.push_back({PluginPtr<ITagger>(static_cast<ITagger*>(object)),
                               (descriptor.info.features & kTaggerSetsFields) != 0,
                               (descriptor.info.features & kTaggerNamesLostItems) != 0});
        LogTagger(descriptor.info, " init complete");
    }
}

HResult CTaggers::Open(const char16_t* path) {
    Close();
    for (const Instance& instance : m_instances) {
        if (Succeeded(instance.tagger->vtbl->Open(instance.tagger.get(), path))) {
            // Instances are tried in registration order; once an earlier tagger accepts the file,
            // later ones never see it.
            m_current = &instance;
            return S_OK;
        }
    }
    return E_FAIL;
}

HResult CTaggers::GetField(TagFieldId field, char16_t* buffer) {
    if (m_current == nullptr) {
        return E_FAIL;
    }
    ITagger* tagger = m_current->tagger.get();
    return tagger->vtbl->GetField(tagger, field, buffer, kTagFieldCapacity);
}

HResult CTaggers::SetField(TagFieldId field, const char16_t* text, uint32_t length) {
    if (m_current == nullptr) {
        return E_FAIL;
    }
    ITagger* tagger = m_current->tagger.get();
    return tagger->vtbl->SetField(tagger, field, text, length);
}

HResult CTaggers::SetFields(const TagFieldText* fields, uint32_t count, uint32_t& refused) {
    // Set before any check, so every early return reports the whole file as not written and leaves
    // no stale lost item.
    refused = count;
    m_lost.clear();
    if (m_current == nullptr) {
        return E_FAIL;
    }
    if (count == 0) {
        return S_OK;
    }
    if (!m_current->setsFields) {
        return SetFieldsOneByOne(fields, count, refused);
    }
    ITagger* tagger = m_current->tagger.get();
    uint32_t index = count;
    const HResult result = tagger->vtbl->SetFields(tagger, fields, count, &index);
    // Only a failure whose index the tagger moved inside the range names a field. For example,
    // with count 3 a failure with index 1 gives refused 1, while an index left at 3 gives 3.
    refused = Failed(result) && index < count ? index : count;
    if (result == KES_E_TAGS_WOULD_LOSE && m_current->namesLostItems) {
        std::vector<char16_t> buffer(kTagFieldCapacity, 0);
        if (Succeeded(tagger->vtbl->GetLostItem(tagger, buffer.data(), kTagFieldCapacity))) {
            buffer.back() = 0;
            m_lost = buffer.data();
        }
    }
    return result;
}

HResult CTaggers::SetFieldsOneByOne(const TagFieldText* fields, uint32_t count, uint32_t& refused) {
    // What each field held, to put back when a later field is refused; a text that may have lost its end
    // cannot be put back as it was.
    std::vector<std::u16string> before(count);
    std::vector<bool> restorable(count);
    std::vector<char16_t> buffer(kTagFieldCapacity);
    for (uint32_t i = 0; i < count; ++i) {
        buffer.assign(kTagFieldCapacity, 0);
        restorable[i] = Succeeded(GetField(fields[i].field, buffer.data()));
        buffer.back() = 0;
        before[i] = buffer.data();
        // A text of kTagFieldCapacity minus 2 units or more may have been cut off by the buffer,
        // so it is not written back.
        restorable[i] = restorable[i] && before[i].size() + 2 < kTagFieldCapacity;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const HResult written = SetField(fields[i].field, fields[i].text, fields[i].length);
        if (Succeeded(written)) {
            continue;
        }
        // A refusal of the first field may be the file's (a locked file); after a field went in, it is the
        // field's, unless the system reported it (a full disk).
        refused = i == 0 || KesErrorNumber(written) != 0 ? count : i;
        bool whole = true;
        // Puts back fields i-1 down to 0. Field i was refused and the later ones were never
        // written. When i is 0 nothing was written, so the tagger's own result is returned. A
        // field that cannot be put back skips its write and makes the result
        // E_TAGS_WRITTEN_IN_PART.
        for (uint32_t k = i; k-- > 0;) {
            whole = restorable[k] &&
                    Succeeded(SetField(fields[k].field, before[k].c_str(),
                                       static_cast<uint32_t>(before[k].size()))) &&
                    whole;
        }
        return whole ? written : E_TAGS_WRITTEN_IN_PART;
    }
    return S_OK;
}

void CTaggers::Close() {
    if (m_current != nullptr) {
        ITagger* tagger = m_current->tagger.get();
        tagger->vtbl->Close(tagger);
        m_current = nullptr;
    }
}
