// Small pieces every window builds itself from.
#pragma once

#include <QLabel>
#include <QRect>
#include <QString>
#include <QWidget>

// A label showing `text` at (x, y), as large as its text; `pixelSize` > 0 gives it an Arial
// font of that size (bold when asked), otherwise it takes its parent's font.
QLabel* NewLabel(QWidget* parent, const QString& text, int x, int y, int pixelSize = 0,
                 bool bold = false);
// A label in a fixed box, never lower than a line of the font the machine gives it.
QLabel* NewLabel(QWidget* parent, const QString& text, const QRect& place);

// Puts `window` in the middle of `owner`; nothing without an owner.
void CentreOnOwner(QWidget* window, const QWidget* owner);
