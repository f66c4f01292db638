#include "Application.h"

#include <exception>

#include "MessageBox.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

namespace {

// Shows the error in flight once. An error met while its box is up (a repaint that fails
// again) is not shown a second time.
void ShowCurrentError() {
  static bool showing = false;
  QString message;
  try {
    throw;
  } catch (const std::exception& error) {
    message = QString::fromLocal8Bit(error.what());
  } catch (...) {
    message = QStringLiteral("An unexpected error occurred.");
  }
  if (showing) return;
  showing = true;
  ShowException(QApplication::activeWindow(), message);
  showing = false;
}

}  // namespace

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowCurrentError();
  }
  return false;
}

void RunGuarded(const std::function<void()>& command) {
  try {
    command();
  } catch (...) {
    ShowCurrentError();
  }
}

void SetApplicationTitle(const QString& title) {
  QCoreApplication::setApplicationName(title);
}

QString ApplicationTitle() {
  return QCoreApplication::applicationName();
}
