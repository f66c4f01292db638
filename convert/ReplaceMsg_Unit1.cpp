#include "ReplaceMsg_Unit1.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "Widgets.h"

namespace {

// Where the question, the radios and the buttons sit for a question of one line.
constexpr int kTextLeft = 60, kTextTop = 66, kTextRight = 503;
constexpr int kRadioLeft = 60, kRadio1Top = 99, kRadio2Top = 128;
// A row of the background's plain white middle, repeated to make room for more lines.
constexpr int kStretchRow = 96;

// Lays `text` out in lines at most `width` pixels wide; the height they take.
qreal LayOut(QTextLayout& layout, int width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return y;
}

// `picture` with `extra` rows more: row `at` repeated, what lies below it moved down.
QImage Grown(const QImage& picture, int at, int extra) {
  if (extra <= 0) return picture;
  QImage grown(picture.width(), picture.height() + extra, picture.format());
  QPainter painter(&grown);
  painter.drawImage(QPoint(0, 0), picture, QRect(0, 0, picture.width(), at));
  for (int y = 0; y < extra; ++y)
    painter.drawImage(QPoint(0, at + y), picture, QRect(0, at, picture.width(), 1));
  painter.drawImage(QPoint(0, at + extra), picture,
                    QRect(0, at, picture.width(), picture.height() - at));
  return grown;
}

QRadioButton* NewRadio(QWidget* parent, const QString& text, int x, int y) {
  auto* radio = new QRadioButton(text, parent);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(12);
  radio->setFont(font);
  radio->move(x, y);
  radio->adjustSize();
  return radio;
}

}  // namespace

int TWrapLabel::heightForWidth(int width) const {
  QTextLayout layout(text(), font());
  return static_cast<int>(std::ceil(LayOut(layout, width)));
}

QSize TWrapLabel::sizeHint() const {
  return {width(), heightForWidth(width())};
}

QStringList TWrapLabel::Lines() const {
  QTextLayout layout(text(), font());
  LayOut(layout, width());
  QStringList lines;
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    lines.append(text().mid(line.textStart(), line.textLength()));
  }
  return lines;
}

void TWrapLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  QTextLayout layout(text(), font());
  LayOut(layout, width());
  layout.draw(&painter, QPointF(0, 0));
}

TReplaceMsgForm::TReplaceMsgForm(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Warning"));
  ssSkinForm1 = new TssSkinForm(this);
  FPicture = QImage(QStringLiteral(":/forms/replace_bg.bmp"));
  ssSkinForm1->SetPicture(FPicture);
  lblMsg = new TWrapLabel(this);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(12);
  lblMsg->setFont(font);
  lblMsg->setWordWrap(true);
  lblMsg->setGeometry(kTextLeft, kTextTop, kTextRight - kTextLeft, lblMsg->fontMetrics().height());
  // The radios carry their captions, so that a screen reader names them and the focus mark
  // surrounds the text.
  TntRadioButton1 = NewRadio(this, QStringLiteral("Apply to all"), kRadioLeft, kRadio1Top);
  TntRadioButton2 = NewRadio(this, QStringLiteral("Just for this time"), kRadioLeft, kRadio2Top);
  btnOk = NewSkinButton(this, PlaceOf("replace_btn_ok"), QStringLiteral("OK"));
  btnOk->OnClick = [this](QWidget*) { ssSkinButton1Click(); };
  btnCancel = NewSkinButton(this, PlaceOf("replace_btn_cancel"), QStringLiteral("Cancel"));
  btnCancel->OnClick = [this](QWidget*) { btnCancelClick(); };
  setTabOrder(TntRadioButton1, TntRadioButton2);
  CentreOnOwner(this, owner);
}

void TReplaceMsgForm::SetQuestion(const QString& text) {
  lblMsg->setText(text);
  const int width = kTextRight - kTextLeft;
  const int oneLine = lblMsg->fontMetrics().height();
  const int height = std::max(oneLine, lblMsg->heightForWidth(width));
  lblMsg->resize(width, height);
  // More lines push the radios and the buttons down, and the window grows by as much.
  const int extra = height - oneLine;
  TntRadioButton1->move(kRadioLeft, kRadio1Top + extra);
  TntRadioButton2->move(kRadioLeft, kRadio2Top + extra);
  for (auto [button, place] : {std::pair{btnOk, PlaceOf("replace_btn_ok")},
                               std::pair{btnCancel, PlaceOf("replace_btn_cancel")}})
    button->move(place.x, place.y + extra);
  ssSkinForm1->SetPicture(Grown(FPicture, kStretchRow, extra));
  CentreOnOwner(this, parentWidget());
  TntRadioButton2->setChecked(true);
  TntRadioButton2->setFocus();
}

void TReplaceMsgForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The focus mark shows from the start, as after a Tab.
  setAttribute(Qt::WA_KeyboardFocusChange);
  (TntRadioButton1->isChecked() ? TntRadioButton1 : TntRadioButton2)->setFocus();
}

void TReplaceMsgForm::ssSkinButton1Click() {
  FApplyToAll = TntRadioButton1->isChecked();
  done(1);
}

void TReplaceMsgForm::btnCancelClick() {
  FApplyToAll = TntRadioButton1->isChecked();
  done(2);
}

void TReplaceMsgForm::reject() {
  FApplyToAll = false;
  done(2);
}
