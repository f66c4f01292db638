// The product's application object: Qt's, with the boundary where an error that a command or
// an event handler throws is shown to the user, and the product's title.
#pragma once

#include <QApplication>
#include <functional>

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  // Delivers the event; an exception that reaches here is shown once through ShowException
  // and goes no further. The last resort: Qt's own frames it passed through are not built
  // to unwind, so commands catch their errors before that (RunGuarded).
  bool notify(QObject* receiver, QEvent* event) override;
};

// Runs a command for a signal, a timer or an event handler: an error it throws (a dialog that
// cannot be built, say) is shown once through ShowException and goes no further, so the
// windows and the user's list stay as they are and no exception enters Qt's code.
void RunGuarded(const std::function<void()>& command);

// The product's title, which message boxes are captioned with. Kept as the application's name,
// not its display name: Qt appends a display name to every window's title on the desktop.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();
