/*
 * Fills tag-editor combo boxes from stored string-list settings or the sorted genre names, and
 * writes a box's items back to its setting. FillGenreCombo always reports S_OK;
 * SaveComboToStringList returns the store's result.
 */
#include "ui/StringListBoxes.h"

#include "ui/QtText.h"
#include "ui/core/Genres.h"
#include "ui/core/StringList.h"

#include <QComboBox>

HResult FillComboFromStringList(std::string_view setting, QComboBox& box) {
    for (const std::u16string& entry : StringListBoxEntries(setting)) {
        box.addItem(ToQString(entry));
    }
    return S_OK;
}

HResult SaveComboToStringList(const QComboBox& box, std::string_view setting) {
    std::vector<std::u16string> entries;
    // Every item the box holds, in order, is passed to the store.
    for (int i = 0; i < box.count(); ++i) {
        entries.push_back(FromQString(box.itemText(i)));
    }
    return SaveStringListBoxEntries(entries, setting);
}

HResult FillGenreCombo(QComboBox& box, bool withUnchanged) {
    for (const std::u16string_view name : SortedGenres()) {
        box.addItem(ToQString(name));
    }
    if (withUnchanged) {
        box.addItem(ToQString(UnchangedMarker()));
    }
    return S_OK;
}
