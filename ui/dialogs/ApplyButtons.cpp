/*
 * Adds Apply and Cancel buttons to a new button box owned by the dialog, and ties them to the
 * dialog's accept and reject.
 */
#include "ui/dialogs/ApplyButtons.h"

#include "ui/WidgetHelpers.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

QDialogButtonBox* CreateApplyButtons(QDialog& dialog) {
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* apply = buttons->addButton(QStringLiteral("APPLY"), QDialogButtonBox::AcceptRole);
    NameControl(*apply, 1);
    apply->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("CANCEL"), QDialogButtonBox::RejectRole);
    NameControl(*cancel, 2);
    // accept is virtual, so a dialog that overrides it, as CConvertDlg does, runs its own version
    // on Apply.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}
