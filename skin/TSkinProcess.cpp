/*
 * Draws a progress bar from bitmaps, optionally with a draggable thumb that turns it into a
 * slider. The fill (a TStretchImage) and the thumb (a TssSkinButton) are made as children of the
 * bar's parent, not of the bar, so every position here is in parent coordinates offset by the
 * bar's x() and y(). A value of 0..100 maps linearly onto FExtLength pixels starting FExtStart
 * pixels right of the bar's left; the fill's width or the thumb's centre shows it. SetImage2 must
 * come before SetImage3, SetExtRange and SetImage2Range, which use the fill without checking for
 * it. Each change is reported to assistive technology through ValueShown, and user moves are also
 * reported to OnProcessChange.
 */
#include "TSkinProcess.h"

#include <QAccessible>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <stdexcept>

#include "SkinAccessible.h"

// ---- TStretchImage

TStretchImage::TStretchImage(QWidget* parent) : QWidget(parent) {}

// The picture is stretched to the whole widget in paintEvent; update() schedules the repaint.
void TStretchImage::SetPicture(const QImage& picture) {
  FPicture = picture;
  update();
}

void TStretchImage::paintEvent(QPaintEvent*) {
  if (!FPicture.isNull()) QPainter(this).drawImage(rect(), FPicture);
}

// The position is in this widget's own coordinates; a press with no handler set does nothing.
void TStretchImage::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (OnMouseDown) OnMouseDown(this, event->button(), at.x(), at.y());
}

// ---- TSkinProcess

TSkinProcess::TSkinProcess(QWidget* parent) : QWidget(parent) {
  // The first bar made registers the factory that reports it as a progress bar, or as a slider
  // once it has a thumb.
  InstallSkinAccessibility();
}

void TSkinProcess::SetPicture(const QImage& picture) {
  FPicture = picture;
  update();
}

// The whole file is read and decoded as BMP whatever its suffix; either failure throws before any
// widget is made, so a failed SetImage2 or SetImage3 leaves the bar unchanged.
QImage TSkinProcess::LoadImageA(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(
        QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()).toStdString());
  QImage image;
  if (!image.loadFromData(file.readAll(), "BMP"))
    throw std::runtime_error(
        QStringLiteral("\"%1\" is not a valid bitmap.").arg(path).toStdString());
  return image;
}

void TSkinProcess::SetImage2(const QString& path) {
  const QImage picture = LoadImageA(path);
  // The fill starts at the bitmap's natural size at the parent's origin; ChangeControlScale then
  // applies the bar's current scale, and SetBaseLine and SetExtRange place it.
  FImage2 = new TStretchImage(parentWidget());
  FImage2->setGeometry(0, 0, picture.width(), picture.height());  // its natural size
  FImage2->SetPicture(picture);
  FImage2->show();
  ChangeControlScale(FImage2);
}

void TSkinProcess::SetImage3(const QString& path) {
  const QImage skin = LoadImageA(path);
  FImage3 = new TssSkinButton(parentWidget());
  FImage3->setAccessibleName(QStringLiteral("Position"));
  FImage3->setFocusPolicy(Qt::NoFocus);  // moved with the mouse only, like the bar it rides
  FImage3->SetSkin(skin);
  FImage3->SetMask(true);
  FImage3->OnMouseDown = [this](QWidget* s, Qt::MouseButton b, int x, int y) {
    Image3OnMouseDown(s, b, x, y);
  };
  FImage3->OnMouseMove = [this](QWidget* s, Qt::MouseButtons b, int x, int y) {
    Image3OnMouseMove(s, b, x, y);
  };
  FImage3->OnMouseUp = [this](QWidget* s, Qt::MouseButton b, int x, int y) {
    Image3OnMouseUp(s, b, x, y);
  };
  FImage3->ChangeScale(FScaleM, FScaleD);
  FImage3->show();
  // The bar's earlier mouse-down handler is kept and still runs after a click on the track has
  // moved the thumb.
  FOldOnMouseDown = OnMouseDown;
  OnMouseDown = [this](QWidget* s, Qt::MouseButton b, int x, int y) { MyOnMouseDown(s, b, x, y); };
  FImage2->OnMouseDown = [this](QWidget* s, Qt::MouseButton b, int x, int y) {
    Image2OnMouseDown(s, b, x, y);
  };
}

void TSkinProcess::SetBaseLine(int offset) {
  // Demo example at scale 1: bar at y 82, offset 12, a 10-pixel fill: its top goes to 82 + 12 - 5
  // = 89.
  FBaseLine = MulDiv(offset, FScaleM, FScaleD);
  if (FImage2) FImage2->move(FImage2->x(), y() + FBaseLine - FImage2->height() / 2);
  if (FImage3) FImage3->move(FImage3->x(), y() + FBaseLine - FImage3->height() / 2);
}

void TSkinProcess::SetExtRange(int start, int length) {
  FExtStart = start;
  FExtLength = length;
  // The fill collapses to zero width at the start of the range, which shows 0 %; start and length
  // are not scaled.
  FImage2->setGeometry(x() + start, FImage2->y(), 0, FImage2->height());
  if (FImage3) FImage3->move(FImage2->x() - FImage3->width() / 2, FImage3->y());
}

void TSkinProcess::SetImage2Range(int start, int width) {
  FImage2RangeSet = true;
  FImage2->setGeometry(x() + start, FImage2->y(), width, FImage2->height());
  if (FImage3) FImage3->move(ControlImage3Left(FImage3->x()), FImage3->y());
}

void TSkinProcess::Setprocess(int percent) {
  // Demo example: 60 % of 411 pixels is 246.6, so the fill becomes 246 wide; with a 20-pixel thumb
  // at bar x 23 the thumb's left is 259 before clamping.
  const double at = (percent * FExtLength) * 0.01;
  if (FImage3)
    FImage3->move(
        ControlImage3Left(static_cast<int>(at + (x() + FExtStart - FImage3->width() / 2))),
        FImage3->y());
  if (!FImage2RangeSet && FImage2) FImage2->resize(static_cast<int>(at), FImage2->height());
  FPercent = percent;
  ValueShown();
}

int TSkinProcess::Value() const {
  // With a thumb the value is read back from its position, so clicks and drags are reflected; the
  // clamp keeps an unclamped Setprocess argument within 0..100.
  return std::clamp(FImage3 ? Getprocess() : FPercent, 0, 100);
}

void TSkinProcess::MoveTo(int percent) {
  if (!FImage3) return;
  Setprocess(percent);
  // After clamping the thumb may not sit where Setprocess asked, so the fill is trimmed again to
  // end under its centre.
  FollowThumb();
  Notify();
}

void TSkinProcess::ValueShown() {
  const int value = Value();
  // Sends nothing when the value has not changed, so the second call made by MoveTo's Notify is
  // silent; a first value of 0 is not announced either.
  if (value == FShownValue) return;
  FShownValue = value;
  QAccessibleValueChangeEvent event(this, value);
  QAccessible::updateAccessibility(&event);
}

int TSkinProcess::Getprocess() const {
  if (!FImage3) return 0;
  // Example: a 20-pixel thumb at left 259 on a bar at 23 has its centre at 246; 246 / 411 * 100 is
  // 59.85, which truncates to 59.
  const int centre = FImage3->x() + FImage3->width() / 2 - x() - FExtStart;
  return static_cast<int>(static_cast<double>(centre) / FExtLength * 100);
}

int TSkinProcess::ControlImage3Left(int left) const {
  const int half = FImage3 ? FImage3->width() / 2 : 0;
  int low, high;
  // A fixed fill range bounds the thumb's centre unless free mode is on; otherwise the value range
  // does. Example: bar x 23, start 0, length 411, half-width 10 gives lefts 13..424.
  if (FImage2RangeSet && !FFreeMode) {
    low = FImage2->x() - half;
    high = FImage2->x() + FImage2->width() - half;
  } else {
    low = x() + FExtStart - half;
    high = x() + FExtStart + FExtLength - half;
  }
  return std::min(high, std::max(low, left));
}

void TSkinProcess::ChangeScale(int m, int d) {
  // Only the bar's own geometry is rescaled here; the factor is kept for the fill, thumb and
  // baseline set afterwards.
  setGeometry(MulDiv(x(), m, d), MulDiv(y(), m, d), MulDiv(width(), m, d), MulDiv(height(), m, d));
  FScaleM = m;
  FScaleD = d;
}

void TSkinProcess::ChangeControlScale(QWidget* control) const {
  if (FScaleM == FScaleD) return;
  control->setGeometry(
      MulDiv(control->x(), FScaleM, FScaleD), MulDiv(control->y(), FScaleM, FScaleD),
      MulDiv(control->width(), FScaleM, FScaleD), MulDiv(control->height(), FScaleM, FScaleD));
}

void TSkinProcess::FollowThumb() {
  if (!FImage2RangeSet)
    FImage2->resize(FImage3->x() - FImage2->x() + FImage3->width() / 2, FImage2->height());
}

void TSkinProcess::Notify() {
  ValueShown();
  // Unlike Value, the handler gets the unclamped Getprocess result.
  if (OnProcessChange) OnProcessChange(Getprocess());
}

void TSkinProcess::Image3OnMouseDown(QWidget*, Qt::MouseButton, int x, int) {
  // x is in the thumb's own coordinates; each move shifts the thumb by the distance from this
  // press point.
  FDragX = x;
  FDragging = true;
}

void TSkinProcess::Image3OnMouseMove(QWidget*, Qt::MouseButtons, int x, int) {
  if (!FDragging) return;
  FImage3->move(ControlImage3Left(FImage3->x() + x - FDragX), FImage3->y());
  FollowThumb();
  // Without move notification a drag is reported once, on mouse-up.
  if (FMoveChangeNotify) Notify();
}

void TSkinProcess::Image3OnMouseUp(QWidget*, Qt::MouseButton, int, int) {
  FDragging = false;
  Notify();
}

void TSkinProcess::MyOnMouseDown(QWidget* sender, Qt::MouseButton button, int x, int y) {
  // x is in the bar's coordinates; this->x() converts it to the parent's, and half the thumb's
  // width centres the thumb on the click.
  FImage3->move(ControlImage3Left(this->x() + x - FImage3->width() / 2), FImage3->y());
  FollowThumb();
  if (FOldOnMouseDown) FOldOnMouseDown(sender, button, x, y);
  Notify();
}

void TSkinProcess::Image2OnMouseDown(QWidget* sender, Qt::MouseButton button, int x, int y) {
  // Converts a fill-local x to bar coordinates, e.g. fill at 23 on a bar at 23, click at 100: bar
  // x 100.
  MyOnMouseDown(sender, button, FImage2->x() - this->x() + x, y);
}

void TSkinProcess::paintEvent(QPaintEvent*) {
  // The track is drawn at its natural size from the top-left, unlike the stretched fill.
  if (!FPicture.isNull()) QPainter(this).drawImage(0, 0, FPicture);
}

void TSkinProcess::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (OnMouseDown) OnMouseDown(this, event->button(), at.x(), at.y());
}
