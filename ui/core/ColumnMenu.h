#pragma once

#include "ui/core/ColumnLayout.h"
#include "ui/core/Menu.h"

#include <cstdint>
#include <span>

// A list header's column chooser: one item per slot of `order` (id = slot), titled by the translation of
// `title(slot)`, checked when shown. The file slot (0) is always shown, so it is checked and greyed.
Menu ColumnChooserMenu(const IColumnHeader& header, std::span<const int32_t> order,
                       const char16_t* (*title)(int32_t slot));
