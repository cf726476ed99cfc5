#pragma once

class QCheckBox;
class QGridLayout;
class QLabel;
class QSlider;

// A compare method's row on the General page and in the automark dialog: its check box, a 0..100
// slider and the slider's "N%" label, named after their control ids.
struct MethodRow {
    QCheckBox* box = nullptr;
    QSlider* slider = nullptr;
    QLabel* label = nullptr;

    // The slider and its label are usable exactly while the box is ticked; the label follows the slider.
    void Refresh() const;
};

MethodRow AddMethodRow(QGridLayout& grid, int row, const char* key, int boxId, int sliderId, int labelId);
