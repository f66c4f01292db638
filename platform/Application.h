// The product's application object: Qt's, with one boundary where an error that escapes any
// event handler is shown to the user, and the product's title.
#pragma once

#include <QApplication>

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  // Delivers the event; an exception thrown on the way (a command, a dialog that cannot be
  // built, a timer) is shown once through ShowException and goes no further, so the windows
  // and the user's list stay as they are.
  bool notify(QObject* receiver, QEvent* event) override;
};

// The product's title, which message boxes are captioned with. Kept as the application's name,
// not its display name: Qt appends a display name to every window's title on the desktop.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();
