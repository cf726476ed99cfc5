#pragma once

class QLineEdit;

// A tag field box that shows a text which may have lost its end (MayBeCut) is locked: read-only, on the
// window's colour, with a tooltip that says why. Unlocking gives it back its ordinary look.
void LockTagFieldBox(QLineEdit& box, bool locked);
