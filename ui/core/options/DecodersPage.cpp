/*
 * Edits a private copy of the decoder rows and turns that copy into the stored "Decoders" value.
 * Load fills the rows from the host, and the edit methods change only the copy. Apply builds the
 * byte value, stores it and asks the host to apply it again.
 */
#include "ui/core/options/DecodersPage.h"

#include "app/Config.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

// The low byte comes first: 5 becomes 05 00 00 00.
void AppendLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

template <size_t N> std::u16string_view FieldText(const char16_t (&field)[N]) {
    size_t length = 0;
    // The loop stops at the first terminator, or at N when the field has none, so a field without
    // a terminator is never read past its end.
    while (length < N && field[length] != 0) {
        ++length;
    }
    return {field, length};
}

} // namespace

HResult CDecodersPageModel::Load() {
    return CExternals::GetDecoderRows(m_rows);
}

std::u16string CDecodersPageModel::Text(size_t row, Column column) const {
    if (row >= m_rows.size()) {
        return {};
    }
    const DecoderRow& r = m_rows[row];
    switch (column) {
    case kName:
        return std::u16string(FieldText(r.info.name));
    case kLibrary:
        return std::u16string(FieldText(r.fileName));
    case kExtensions:
        return std::u16string(FieldText(r.info.extensions));
    }
    return {};
}

void CDecodersPageModel::Toggle(size_t row) {
    if (row < m_rows.size()) {
        // Any nonzero flag counts as on and becomes 0.
        m_rows[row].enabled = m_rows[row].enabled != 0 ? 0 : 1;
    }
}

void CDecodersPageModel::SetExtensions(size_t row, std::u16string_view text) {
    if (row >= m_rows.size()) {
        return;
    }
    auto& field = m_rows[row].info.extensions;
    static_assert(std::size(PluginInfo{}.extensions) > kExtensionsLength);
    const size_t kept = std::min(text.size(), kExtensionsLength);
    // Clearing the whole field first leaves a terminator after the kept text, because the field is
    // longer than kExtensionsLength.
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy_n(text.data(), kept, field);
}

std::vector<uint8_t> CDecodersPageModel::BuildValue() const {
    std::vector<uint8_t> value;
    for (const DecoderRow& row : m_rows) {
        // The 16 id bytes are copied in memory order. A row with the extensions "mp3" adds 16 + 4
        // + 6 + 1 = 27 bytes.
        const auto* id = reinterpret_cast<const uint8_t*>(&row.info.classId);
        static_assert(sizeof row.info.classId == 16);
        value.insert(value.end(), id, id + sizeof row.info.classId);
        const std::u16string_view extensions = FieldText(row.info.extensions);
        AppendLe32(value, static_cast<uint32_t>(extensions.size()));
        for (const char16_t unit : extensions) {
            value.push_back(static_cast<uint8_t>(unit & 0xFF));
            value.push_back(static_cast<uint8_t>(unit >> 8));
        }
        value.push_back(row.enabled != 0 ? 1 : 0);
    }
    return value;
}

HResult CDecodersPageModel::Apply() const {
    const std::vector<uint8_t> value = BuildValue();
    const HResult stored = CConfig::SetData(value.data(), value.size());
    const HResult applied = CExternals::Reapply();
    // A store failure takes precedence over the host's result.
    return Failed(stored) ? stored : applied;
}
