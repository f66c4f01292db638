#include "Application.h"

#include <exception>

#include "MessageBox.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  // An error met while its box is up (a repaint that fails again) is not shown a second time.
  static bool showing = false;
  QString message;
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    message = QString::fromLocal8Bit(error.what());
  } catch (...) {
    message = QStringLiteral("An unexpected error occurred.");
  }
  if (!showing) {
    showing = true;
    ShowException(activeWindow(), message);
    showing = false;
  }
  return false;
}

void SetApplicationTitle(const QString& title) {
  QCoreApplication::setApplicationName(title);
}

QString ApplicationTitle() {
  return QCoreApplication::applicationName();
}
