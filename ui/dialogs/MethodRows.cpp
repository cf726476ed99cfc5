/*
 * Builds one compare method's row in a grid and keeps it in step: a check box, a slider from 0 to
 * 100, and a label with the slider's percentage. A MethodRow only points at its widgets, so copies
 * taken into signal lambdas refresh the same controls.
 */
#include "ui/dialogs/MethodRows.h"

#include "ui/QtText.h"
#include "ui/WidgetHelpers.h"
#include "ui/core/options/Percent.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>

// PercentText turns the slider position into the label's text.
void MethodRow::Refresh() const {
    const bool on = box->isChecked();
    slider->setEnabled(on);
    label->setEnabled(on);
    label->setText(ToQString(PercentText(slider->value())));
}

// The widgets are created without a parent; adding them to the grid gives them its widget as
// parent.
MethodRow AddMethodRow(QGridLayout& grid, int row, const char* key, int boxId, int sliderId, int labelId) {
    MethodRow controls;
    controls.box = new QCheckBox(QString::fromLatin1(key));
    controls.slider = new QSlider(Qt::Horizontal);
    // The range matches the 0..100 positions that PercentPosition and PercentFraction convert.
    controls.slider->setRange(0, 100);
    controls.label = new QLabel;
    // Room for "100%" whatever the position, so the slider does not jump.
    controls.label->setMinimumWidth(TextWidth(controls.label->font(), QStringLiteral("100%")) + 6);
    controls.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    NameControl(*controls.box, boxId);
    NameControl(*controls.slider, sliderId);
    NameControl(*controls.label, labelId);
    grid.addWidget(controls.box, row, 0);
    grid.addWidget(controls.slider, row, 1);
    grid.addWidget(controls.label, row, 2);
    // Column 1 takes the spare width, so the slider grows. Setting it again for every row changes
    // nothing.
    grid.setColumnStretch(1, 1);
    return controls;
}
