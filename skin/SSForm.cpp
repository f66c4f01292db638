/*
 * Turns its owner window into a frameless window that a picture both paints and shapes. The widget
 * sits below the owner's other children and draws the picture, and the owner is clipped to it,
 * leaving out pixels of the transparent colour. Setting the picture, the colour or a scale factor
 * rebuilds the shape and resizes the owner to the picture. A press on the background starts a
 * system move of the owner.
 */
#include "SSForm.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "SkinAccessible.h"

TssSkinForm::TssSkinForm(QWidget* owner) : QWidget(owner) {
  InstallSkinAccessibility();
  // Without a top-level owner the widget stays a plain child: FForm remains null, so no shape is
  // ever set and presses move nothing.
  if (!owner || !owner->isWindow()) return;
  FForm = owner;
  FForm->setWindowFlag(Qt::FramelessWindowHint, true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setGeometry(0, 0, 200, 100);
  lower();
}

void TssSkinForm::SetPicture(const QImage& glyph) {
  FGlyph = glyph;
  PictureChanged();
}

void TssSkinForm::SetColor(TColor color) {
  FTransparentColor = color;
  ReSetWndRgn();
  update();
}

void TssSkinForm::PictureChanged() {
  if (FScaling) return;
  ScalePicture();
  ReSetWndRgn();
  update();
}

bool TssSkinForm::ScalePicture() {
  if (FGlyph.isNull() || FScaleM == FScaleD) return false;
  FScaling = true;
  // The glyph itself is replaced: a later factor applies to the scaled picture.
  FGlyph = FGlyph.scaled(MulDiv(FGlyph.width(), FScaleM, FScaleD),
                         MulDiv(FGlyph.height(), FScaleM, FScaleD), Qt::IgnoreAspectRatio,
                         Qt::FastTransformation);
  FScaling = false;
  return true;
}

void TssSkinForm::ChangeScale(int m, int d) {
  setGeometry(MulDiv(x(), m, d), MulDiv(y(), m, d), MulDiv(width(), m, d), MulDiv(height(), m, d));
  FScaleM = m;
  FScaleD = d;
  if (ScalePicture()) {
    ReSetWndRgn();
    update();
  }
}

void TssSkinForm::ReSetWndRgn() {
  if (FGlyph.isNull() || !FForm) return;
  ResetWindow(FForm);
  SetBitmapWindow(FForm, FGlyph, FTransparentColor);
  // The widget and then the owner take the picture's size, so a 400x300 picture leaves a 400x300
  // window.
  setGeometry(0, 0, FGlyph.width(), FGlyph.height());
  FForm->resize(width(), height());
  if (OnRegionChanged) OnRegionChanged(this);
}

void TssSkinForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!FGlyph.isNull()) {
    painter.drawImage(0, 0, FGlyph);
  } else {
    painter.fillRect(rect(), palette().window());
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void TssSkinForm::mousePressEvent(QMouseEvent* event) {
  if (OnMouseDown)
    OnMouseDown(this, event->button(), event->position().toPoint().x(),
                event->position().toPoint().y());
  // Any press on the background moves the window with the mouse.
  if (FForm && FForm->windowHandle()) FForm->windowHandle()->startSystemMove();
}
