/*
 * Builds the about dialog: a skinned background, a banner read from the data folder, labels filled
 * from the application context when there is one, and two skin buttons that end it with results 1
 * and 2. The support and home labels act as links. The dialog filters their mouse events and
 * passes a left click's label to LinkLabelClick, which opens that label's text.
 */
#include "About.h"

#include <QEvent>
#include <QFile>
#include <QMouseEvent>
#include <stdexcept>

#include "ModalSeam.h"
#include "MuiContext.h"
#include "Widgets.h"

namespace {

// A null image (missing or unreadable file) becomes a std::runtime_error naming the path, so the
// constructor fails instead of showing an empty banner.
QImage Banner(const QString& path) {
  QImage banner(path);
  if (banner.isNull())
    throw std::runtime_error(
        QStringLiteral("Cannot open the picture '%1'.").arg(path).toStdString());
  return banner;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("About"));  // what the window list and screen readers show
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(12);
  setFont(font);
  ssSkinForm1 = new TssSkinForm(this);
  ssSkinForm1->SetPicture(QImage(QStringLiteral(":/forms/about_bg.bmp")));

  const MuiContext* context = ContextTag();
  // Without a context the folder is empty, the banner path becomes the relative "Skins/about.bmp",
  // and every label keeps its placeholder text.
  const QString dataFolder = context ? context->DataFolder : QString();
  TntImage1 = new QLabel(this);
  TntImage1->move(12, 69);
  TntImage1->setPixmap(QPixmap::fromImage(Banner(dataFolder + QStringLiteral("Skins/about.bmp"))));
  TntImage1->adjustSize();

  lblTitle = NewLabel(this, QStringLiteral("About"), 14, 3, 13, true);
  lblTitle->setStyleSheet(QStringLiteral("color: white"));  // on the title band
  const QString gold = QStringLiteral("color: rgb(138,112,36)");
  lblVersionTag = NewLabel(this, QStringLiteral("Version"), 313, 200, 13, true);
  lblVersionTag->setStyleSheet(gold);
  lblVersion = NewLabel(this, QStringLiteral("1.0.1"), 367, 200, 13, true);
  lblVersion->setStyleSheet(gold);
  lblVersion->setFixedSize(45, 15);
  lblSupportTag = NewLabel(this, QStringLiteral("Support:"), 14, 204, 12);
  lblSupport = NewLabel(this, QStringLiteral("aa"), 64, 204, 12);
  lblHomeTag = NewLabel(this, QStringLiteral("Home Page:"), 14, 222, 12);
  lblHome = NewLabel(this, QStringLiteral("dd"), 87, 222, 12);
  lblCopyright = NewLabel(this, QStringLiteral("df"), 14, 241, 12);
  // The filter is installed on these two labels only, so the cast to QLabel in eventFilter holds
  // for every object it watches.
  for (QLabel* link : {lblSupport, lblHome}) {
    link->setCursor(Qt::PointingHandCursor);
    link->installEventFilter(this);
  }

  ssSBOk = NewSkinButton(this, PlaceOf("about_btn_ok"), QStringLiteral("OK"));
  ssSBOk->SetModalResult(1);  // the OK result
  ssSBClose = NewSkinButton(this, PlaceOf("about_btn_close"), QStringLiteral("Close"));
  ssSBClose->setFocusPolicy(Qt::NoFocus);  // the title bar's: Escape or the window manager close
  ssSBClose->SetModalResult(2);            // the cancel result

  if (context) {
    lblVersion->setText(context->Version);
    lblSupport->setText(context->SupportLink);
    lblHome->setText(context->HomeLink);
    lblCopyright->setText(context->Copyright);
  }
  // Sized after the context texts are set, so each label fits its final text; lblVersion keeps its
  // fixed 45 x 15.
  for (QLabel* label : {lblSupport, lblHome, lblCopyright}) label->adjustSize();
  CentreOnOwner(this, owner);
}

void TAboutForm::LinkLabelClick(QLabel* sender) {
  ShellOpenTarget(sender->text());
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    auto* label = static_cast<QLabel*>(watched);
    // A release counts as a click only while the pointer is still inside the label; the left
    // release is consumed either way, so one dragged outside opens nothing.
    if (label->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
      LinkLabelClick(label);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
