#include "plugins/Taggers.h"

#include "app/Logger.h"
#include "plugins/Externals.h"

#include <algorithm>

namespace {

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
    m_current = nullptr;
    m_instances.clear();
    std::vector<TaggerDescriptor> descriptors;
    CExternals::CopyTaggers(descriptors);
    m_instances.reserve(descriptors.size());
    for (const TaggerDescriptor& descriptor : descriptors) {
        LogTagger(descriptor.info, " init starting...");
        void* object = nullptr;
        if (Failed(descriptor.module->getInterface(descriptor.info.classId, &object)) || object == nullptr) {
            continue;
        }
        m_instances.emplace_back(static_cast<ITagger*>(object));
        LogTagger(descriptor.info, " init complete");
    }
}

HResult CTaggers::Open(const char16_t* path) {
    Close();
    for (const PluginPtr<ITagger>& instance : m_instances) {
        if (Succeeded(instance->vtbl->Open(instance.get(), path))) {
            m_current = instance.get();
            return S_OK;
        }
    }
    return E_FAIL;
}

HResult CTaggers::GetField(TagFieldId field, char16_t* buffer) {
    if (m_current == nullptr) {
        return E_FAIL;
    }
    return m_current->vtbl->GetField(m_current, field, buffer, kTagFieldCapacity);
}

HResult CTaggers::SetField(TagFieldId field, const char16_t* text, uint32_t length) {
    if (m_current == nullptr) {
        return E_FAIL;
    }
    return m_current->vtbl->SetField(m_current, field, text, length);
}

void CTaggers::Close() {
    if (m_current != nullptr) {
        m_current->vtbl->Close(m_current);
        m_current = nullptr;
    }
}
