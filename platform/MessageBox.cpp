#include "MessageBox.h"

#include <QPointer>
#include <QTextBoundaryFinder>
#include <optional>

#include "Application.h"
#include "Widgets.h"

namespace {
MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

// A box wraps its text at spaces only, so a long name without any (a path) would run past the
// box's edge and its end would never be seen. A zero-width space after each character of a
// long unbroken run lets the text wrap there too; nothing visible changes. A character is a
// grapheme cluster, never a UTF-16 unit: a break inside a surrogate pair would leave two halves
// that show as replacement marks, and one inside a combining sequence would part an accent or
// an emoji's modifiers from its base.
QString Wrappable(const QString& text) {
  constexpr int kLongRun = 24;
  QString result;
  result.reserve(text.size() * 2);
  for (qsizetype start = 0; start < text.size();) {
    qsizetype end = start;
    while (end < text.size() && !text[end].isSpace()) ++end;
    const QString run = text.mid(start, end - start);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, run);
    qsizetype count = 0;
    while (graphemes.toNextBoundary() > 0) ++count;
    if (count > kLongRun) {
      graphemes.toStart();
      for (qsizetype from = 0, to; (to = graphemes.toNextBoundary()) > 0; from = to)
        result.append(QStringView(run).mid(from, to - from)).append(QChar(0x200B));
    } else {
      result.append(run);
    }
    if (end < text.size()) result.append(text[end]);
    start = end + 1;
  }
  return result;
}
// Keeps a box centred on its owner's window. Where the window stands is known only once the
// window manager has placed it: a box asked for right after its owner was shown would be
// centred on the position the owner had before (the screen's corner), so the box follows
// each move of its owner, as well as its own final size.
class CentreOnOwnerWindow : public QObject {
 public:
  CentreOnOwnerWindow(QWidget* box, QWidget* owner) : FBox(box), FOwner(owner) {
    FBox->installEventFilter(this);
    FOwner->installEventFilter(this);
  }
  ~CentreOnOwnerWindow() override {
    if (FOwner) FOwner->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    const bool moved = watched == FOwner && (type == QEvent::Move || type == QEvent::Resize);
    const bool shown = watched == FBox && (type == QEvent::Show || type == QEvent::Resize);
    if (moved || shown) CentreOnOwner(FBox, FOwner);
    return false;
  }

 private:
  QWidget* FBox;
  QPointer<QWidget> FOwner;
};
}  // namespace

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                           const QString& caption, const QString& text,
                                           QMessageBox::StandardButtons buttons) {
  if (Hook()) return Hook()(parent, icon, caption, text, buttons);
  QMessageBox box(icon, caption, Wrappable(text), buttons, parent);
  std::optional<CentreOnOwnerWindow> centred;
  if (parent) centred.emplace(&box, parent->window());
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void SetMessageBoxHook(MessageBoxHook hook) {
  Hook() = std::move(hook);
}

void ShowException(QWidget* parent, const QString& message) {
  ShowMessageBox(parent, QMessageBox::Critical, ApplicationTitle(), message, QMessageBox::Ok);
}
