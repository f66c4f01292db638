/*
 * Keeps three process-wide hooks in function-local statics: one for modal dialogs, one for the
 * file and folder choosers, and one for opening a target on the desktop. Each Set call replaces
 * its hook. When a hook is empty, ExecModal runs the dialog's own exec(), ChooserAnswer returns
 * std::nullopt, and ShellOpenTarget asks QDesktopServices, showing a warning box when that fails.
 */
#include "ModalSeam.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "Application.h"
#include "MessageBox.h"

namespace {
std::function<int(QDialog&)>& ModalHook() {
  static std::function<int(QDialog&)> hook;
  return hook;
}
std::function<void(const QString&)>& ShellHook() {
  static std::function<void(const QString&)> hook;
  return hook;
}
ChooserHook& Chooser() {
  static ChooserHook hook;
  return hook;
}
}  // namespace

void SetChooserHook(ChooserHook hook) {
  Chooser() = std::move(hook);
}

// An empty optional tells callers no hook is set, which keeps it apart from a hook that answers
// with an empty list.
std::optional<QStringList> ChooserAnswer(ChooserKind kind, const QString& title) {
  if (!Chooser()) return std::nullopt;
  return Chooser()(kind, title);
}

int ExecModal(QDialog& dialog) {
  return ModalHook() ? ModalHook()(dialog) : dialog.exec();
}

void SetModalHook(std::function<int(QDialog&)> hook) {
  ModalHook() = std::move(hook);
}

void ShellOpenTarget(const QString& target) {
  if (ShellHook()) {
    ShellHook()(target);
    return;
  }
  const QUrl url =
      target.contains(QStringLiteral("://")) ? QUrl(target) : QUrl::fromLocalFile(target);
  // Without a handler the desktop does nothing at all: say so rather than seem to ignore
  // the click.
  if (!QDesktopServices::openUrl(url))
    ShowMessageBox(QApplication::activeWindow(), QMessageBox::Warning, ApplicationTitle(),
                   QStringLiteral("The desktop has no application to open '%1'.").arg(target),
                   QMessageBox::Ok);
}

void SetShellHook(std::function<void(const QString&)> hook) {
  ShellHook() = std::move(hook);
}
