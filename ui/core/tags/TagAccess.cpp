#include "ui/core/tags/TagAccess.h"

#include "app/Translator.h"
#include "plugins/Taggers.h"
#include "ui/core/FileList.h"

#include <array>

HResult CTaggerAccess::Open(std::u16string_view path) {
    const std::u16string terminated(path);
    return m_taggers.Open(terminated.c_str());
}

HResult CTaggerAccess::GetField(TagFieldId field, std::u16string& text) {
    std::array<char16_t, kTagFieldCapacity> buffer{};
    const HResult result = m_taggers.GetField(field, buffer.data());
    if (Failed(result)) {
        text.clear();
        return result;
    }
    buffer.back() = 0;
    text = buffer.data();
    return result;
}

HResult CTaggerAccess::SetField(TagFieldId field, std::u16string_view text) {
    // An empty text still hands the plug-in a valid pointer.
    return m_taggers.SetField(field, text.empty() ? u"" : text.data(), static_cast<uint32_t>(text.size()));
}

void CTaggerAccess::Close() {
    m_taggers.Close();
}

bool MayBeCut(std::u16string_view text) {
    return text.size() + 2 >= kTagFieldCapacity;
}

std::u16string TagsNotWrittenMessage(const std::vector<std::u16string>& paths) {
    return ListedFiles(Translate(u"TAGS_NOT_WRITTEN"), paths);
}
