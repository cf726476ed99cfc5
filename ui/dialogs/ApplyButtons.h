#pragma once

class QDialog;
class QDialogButtonBox;

// The "APPLY" (1, default) and "CANCEL" (2) buttons that end a dialog with accept and reject; their texts
// are keys for TranslateWidgetTree.
QDialogButtonBox* CreateApplyButtons(QDialog& dialog);
