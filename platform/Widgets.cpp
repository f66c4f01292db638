/*
 * Builds labels at fixed positions and centres one window on another.
 */
#include "Widgets.h"

#include <algorithm>

QLabel* NewLabel(QWidget* parent, const QString& text, int x, int y, int pixelSize, bool bold) {
  auto* label = new QLabel(text, parent);
  if (pixelSize > 0) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
  }
  label->move(x, y);
  label->adjustSize();
  return label;
}

QLabel* NewLabel(QWidget* parent, const QString& text, const QRect& place) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(place.x(), place.y(), place.width(),
                     std::max(place.height(), label->fontMetrics().height()));
  return label;
}

void CentreOnOwner(QWidget* window, const QWidget* owner) {
  // An owner at (100,100) sized 400x300 has its centre at (299,249); a 200x100 window, whose own
  // centre is (99,49), moves to (200,200).
  if (owner) window->move(owner->geometry().center() - window->rect().center());
}
