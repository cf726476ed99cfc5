/*
 * Builds the column chooser from the header's current state, one checkable item per slot of
 * `order`, with the file slot checked and disabled.
 */
#include "ui/core/ColumnMenu.h"

#include "app/Translator.h"

Menu ColumnChooserMenu(const IColumnHeader& header, std::span<const int32_t> order,
                       const char16_t* (*title)(int32_t slot)) {
    Menu menu;
    for (const int32_t slot : order) {
        MenuItem item;
        item.id = static_cast<uint32_t>(slot);
        item.text = Translate(title(slot));
        item.checkable = true;
        item.checked = slot == 0 || header.IsShown(slot);
        item.enabled = slot != 0;
        menu.items.push_back(std::move(item));
    }
    return menu;
}
