#include "About.h"

#include <QEvent>
#include <QFile>
#include <QMouseEvent>
#include <stdexcept>

#include "ModalSeam.h"
#include "MuiContext.h"

namespace {

// Sizes the label to its text, so a label whose text changes later must be resized again.
QLabel* Label(QWidget* parent, const char* caption, int x, int y, int size, bool bold = false) {
  auto* label = new QLabel(QString::fromLatin1(caption), parent);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(size);
  font.setBold(bold);
  label->setFont(font);
  label->move(x, y);
  label->adjustSize();
  return label;
}

QImage Banner(const QString& path) {
  QImage banner(path);
  // A missing or unreadable file gives a null image; the exception leaves the dialog's
  // constructor.
  if (banner.isNull())
    throw std::runtime_error(
        QStringLiteral("Cannot open the picture '%1'.").arg(path).toStdString());
  return banner;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("AboutForm"));
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(12);
  setFont(font);
  ssSkinForm1 = new TssSkinForm(this);
  ssSkinForm1->SetPicture(QImage(QStringLiteral(":/forms/about_bg.bmp")));

  const MuiContext* context = ContextTag();
  // Without a context the folder is empty, so the banner path becomes the relative
  // "Skins/about.bmp".
  const QString dataFolder = context ? context->DataFolder : QString();
  TntImage1 = new QLabel(this);
  TntImage1->move(12, 69);
  TntImage1->setPixmap(QPixmap::fromImage(Banner(dataFolder + QStringLiteral("Skins/about.bmp"))));
  TntImage1->adjustSize();

  lblTitle = Label(this, "About", 14, 3, 13, true);
  lblTitle->setStyleSheet(QStringLiteral("color: white"));  // on the title band
  const QString gold = QStringLiteral("color: rgb(138,112,36)");
  lblVersionTag = Label(this, "Version", 313, 200, 13, true);
  lblVersionTag->setStyleSheet(gold);
  lblVersion = Label(this, "1.0.1", 367, 200, 13, true);
  lblVersion->setStyleSheet(gold);
  // The fixed size keeps the version label at 45x15 whatever the context puts in it; the label is
  // left out of the resize below.
  lblVersion->setFixedSize(45, 15);
  lblSupportTag = Label(this, "Support:", 14, 204, 12);
  lblSupport = Label(this, "aa", 64, 204, 12);
  lblHomeTag = Label(this, "Home Page:", 14, 222, 12);
  lblHome = Label(this, "dd", 87, 222, 12);
  lblCopyright = Label(this, "df", 14, 241, 12);
  for (QLabel* link : {lblSupport, lblHome}) {
    link->setCursor(Qt::PointingHandCursor);
    // Without the filter, clicks would never reach LinkLabelClick.
    link->installEventFilter(this);
  }

  ssSBOk = NewSkinButton(this, "about_btn_ok", 318, 220, QStringLiteral("OK"));
  ssSBOk->SetModalResult(1);  // the OK result
  ssSBClose = NewSkinButton(this, "about_btn_close", 381, 3, QStringLiteral("Close"));
  ssSBClose->setFocusPolicy(Qt::NoFocus);  // the title bar's: Escape or the window manager close
  ssSBClose->SetModalResult(2);            // the cancel result

  if (context) {
    lblVersion->setText(context->Version);
    lblSupport->setText(context->SupportLink);
    lblHome->setText(context->HomeLink);
    lblCopyright->setText(context->Copyright);
  }
  // Replaces the placeholder sizes once the context's text is in place.
  for (QLabel* label : {lblSupport, lblHome, lblCopyright}) label->adjustSize();
  // Centres the dialog on its owner; without an owner, the window system places it.
  if (owner) move(owner->geometry().center() - rect().center());
}

void TAboutForm::LinkLabelClick(QLabel* sender) {
  ShellOpenTarget(sender->text());
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // The filter is installed only on the two link labels, so the watched object is always a
    // QLabel.
    auto* label = static_cast<QLabel*>(watched);
    // A release outside the label, after dragging off it, opens nothing.
    if (label->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
      LinkLabelClick(label);
    // Left-button releases are consumed whether or not they opened the link.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
