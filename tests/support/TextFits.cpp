#include "TextFits.h"

#include <QImage>
#include <QLabel>

namespace {
// The sum of the opacity of what the label paints itself (its text) on a transparent ground.
qint64 Ink(QLabel* label) {
  QImage image(label->size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  label->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  qint64 ink = 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) ink += qAlpha(row[x]);
  }
  return ink;
}
}  // namespace

std::string ClippedTexts(QWidget* window) {
  std::string clipped;
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (label->text().isEmpty() || !label->isVisibleTo(window)) continue;
    const QSize size = label->size();
    const qint64 shown = Ink(label);
    // An even amount of room, so that centred text moves by whole pixels.
    label->resize(size + QSize(label->wordWrap() ? 0 : 400, 40));
    const qint64 whole = Ink(label);
    label->resize(size);
    if (shown != whole) clipped += label->text().toStdString() + "\n";
  }
  return clipped;
}
