#pragma once

#include <QColor>
#include <QRect>

class QPainter;

// A frame of two rounded outlines filled with `fill`: `outer` on the rectangle's edge, `inner` one pixel
// in. Score bars and the progress pane use it. The painter's pen and brush are kept.
void DrawRoundFrame(QPainter& painter, const QRect& rect, const QColor& outer, const QColor& inner,
                    const QColor& fill);

// Fills `rect` from `top` at its top row to `bottom` at its bottom row.
void FillGradientV(QPainter& painter, const QColor& top, const QColor& bottom, const QRect& rect);
