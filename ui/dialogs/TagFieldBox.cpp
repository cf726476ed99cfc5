/*
 * Turns a tag field's line edit read-only with the window's background and an explanatory tooltip,
 * or back to editable; calls that would not change the state do nothing.
 */
#include "ui/dialogs/TagFieldBox.h"

#include "app/Translator.h"
#include "ui/QtText.h"

#include <QLineEdit>

void LockTagFieldBox(QLineEdit& box, bool locked) {
    if (box.isReadOnly() == locked) {
        return;
    }
    box.setReadOnly(locked);
    box.setToolTip(locked ? ToQString(Translate(u"EDITOR_FIELD_TOO_LONG")) : QString());
    if (locked) {
        QPalette look = box.palette();
        look.setColor(QPalette::Base, look.color(QPalette::Window));
        box.setPalette(look);
    } else {
        box.setPalette(QPalette());
    }
}
