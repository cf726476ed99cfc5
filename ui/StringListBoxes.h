#pragma once

#include "platform/ResultCodes.h"

#include <string_view>

class QComboBox;

// The field boxes of the tag editors and the converter over their history settings.

// Adds the history's items, then the unchanged marker.
HResult FillComboFromStringList(std::string_view setting, QComboBox& box);
// Stores every entry but the last (the unchanged marker).
HResult SaveComboToStringList(const QComboBox& box, std::string_view setting);
// Adds the genre names in sorted order, then the unchanged marker when asked for.
HResult FillGenreCombo(QComboBox& box, bool withUnchanged);
