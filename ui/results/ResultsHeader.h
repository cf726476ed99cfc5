/*
 * Adapts a Qt header view to the column layout's interface. It translates between logical slots
 * and positions, and positions count only the visible sections in visual order. Every answer reads
 * the header's current state, so results change as sections are moved or hidden. Only a reference
 * to the header is held, so the header must outlive this object.
 */
#pragma once

#include "ui/core/results/ResultsColumns.h"

#include <QHeaderView>

// The list's header as the column layout sees it: slots are the table's columns; positions count only
// the shown sections.
class CResultsHeaderColumns final : public IColumnHeader {
public:
    explicit CResultsHeaderColumns(QHeaderView& header) : m_header(header) {}

    bool IsShown(int32_t slot) const override { return !m_header.isSectionHidden(slot); }
    int32_t SlotAt(int32_t position) const override {
        for (int visual = 0; visual < m_header.count(); ++visual) {
            const int slot = m_header.logicalIndex(visual);
            // The count drops only on visible sections. For example, position 1 with visual order
            // [hidden A, B, C] skips A, passes B and returns C. Past the last visible section the
            // loop ends with -1.
            if (!m_header.isSectionHidden(slot) && position-- == 0) {
                return slot;
            }
        }
        return -1;
    }
    int32_t Position(int32_t slot) const override {
        if (m_header.isSectionHidden(slot)) {
            return -1;
        }
        int32_t position = 0;
        for (int visual = 0; visual < m_header.visualIndex(slot); ++visual) {
            position += !m_header.isSectionHidden(m_header.logicalIndex(visual));
        }
        return position;
    }
    int32_t Width(int32_t slot) const override { return m_header.sectionSize(slot); }
    void Show(int32_t slot, int32_t width, int32_t after) override {
        m_header.setSectionHidden(slot, false);
        m_header.resizeSection(slot, width);
        const int from = m_header.visualIndex(slot);
        int to = m_header.count() - 1;
        if (after >= 0) {
            const int anchor = m_header.visualIndex(after);
            // Moving right, the section goes to the anchor's own visual index, because taking it
            // out first shifts the anchor left by one. Moving left, it goes just after the anchor.
            // With no anchor it goes last.
            to = from < anchor ? anchor : anchor + 1;
        }
        m_header.moveSection(from, to);
    }
    void Hide(int32_t slot) override { m_header.setSectionHidden(slot, true); }

private:
    QHeaderView& m_header;
};
