#pragma once

#include "platform/ResultCodes.h"
#include "plugins/Externals.h"
#include "ui/core/options/ListMoves.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The Decoders options page without widgets: its own copy of the plug-in host's decoder rows, which the
// user switches on and off, reorders and gives extensions; nothing reaches the host before Apply.
// Interface thread only.
class CDecodersPageModel {
public:
    // The extensions field of a row holds this many characters and its terminator.
    static constexpr size_t kExtensionsLength = 199;
    enum Column : int { kName, kLibrary, kExtensions };

    // Takes the host's rows in its current decoding order.
    HResult Load();
    void SetRows(std::vector<DecoderRow> rows) { m_rows = std::move(rows); }
    const std::vector<DecoderRow>& Rows() const { return m_rows; }
    size_t RowCount() const { return m_rows.size(); }

    std::u16string Text(size_t row, Column column) const;
    bool IsEnabled(size_t row) const { return row < m_rows.size() && m_rows[row].enabled != 0; }
    void Toggle(size_t row);

    bool CanMoveUp(std::optional<size_t> selected) const { return ::CanMoveUp(m_rows, selected); }
    bool CanMoveDown(std::optional<size_t> selected) const { return ::CanMoveDown(m_rows, selected); }
    // Swap the row with its neighbour; the row's new place, or nullopt when it cannot move.
    std::optional<size_t> MoveUp(std::optional<size_t> selected) { return ::MoveUp(m_rows, selected); }
    std::optional<size_t> MoveDown(std::optional<size_t> selected) { return ::MoveDown(m_rows, selected); }

    // The text as typed, cut to the field.
    void SetExtensions(size_t row, std::u16string_view text);

    // The "Decoders" value for the rows in list order: per row the class id, a 32-bit little-endian
    // count of extension characters, those UTF-16LE characters and 1 or 0 for enabled.
    std::vector<uint8_t> BuildValue() const;
    // Stores the value and makes the host apply it to the next files decoded. The store logs its own
    // failure; the host is asked to re-read all the same, so it stays as the store holds it.
    HResult Apply() const;

private:
    std::vector<DecoderRow> m_rows;
};
