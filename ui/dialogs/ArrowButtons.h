#pragma once

class QToolButton;
class QWidget;

// The up and down buttons beside the decoders list and the criteria lists: an arrow image, with its
// grey form while the button is disabled, and no text. Disabled at first.
QToolButton* MakeArrowButton(bool up, int controlId, QWidget* parent);
