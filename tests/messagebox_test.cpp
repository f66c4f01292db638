// The application's error boundary and the message boxes as a person sees them.
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Application.h"
#include "MessageBox.h"
#include "ModalSeam.h"
#include "TextFits.h"

namespace {

TEST(Application, AnErrorInAnEventHandlerIsShownOnceAndTheLoopGoesOn) {
  QStringList shown;
  SetMessageBoxHook([&](QWidget*, QMessageBox::Icon icon, const QString& caption,
                        const QString& text, QMessageBox::StandardButtons) {
    shown.push_back(QStringLiteral("%1|%2|%3").arg(int(icon)).arg(caption, text));
    return QMessageBox::Ok;
  });
  SetApplicationTitle(QStringLiteral("Ostrel PDF to JPEG"));
  bool after = false;
  QTimer::singleShot(0, qApp, [] { throw std::runtime_error("the picture is missing"); });
  QTimer::singleShot(0, qApp, [] { throw 42; });
  QTimer::singleShot(0, qApp, [&] { after = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return after; }, 5000));
  EXPECT_EQ(shown, (QStringList{
                       QStringLiteral("%1|Ostrel PDF to JPEG|the picture is missing")
                           .arg(int(QMessageBox::Critical)),
                       QStringLiteral("%1|Ostrel PDF to JPEG|An unexpected error occurred.")
                           .arg(int(QMessageBox::Critical)),
                   }));
  SetMessageBoxHook(nullptr);
}

TEST(Application, TheTitleIsNotADisplayNameThatWindowTitlesWouldCarry) {
  SetApplicationTitle(QStringLiteral("Ostrel PDF to JPEG"));
  EXPECT_EQ(ApplicationTitle(), QStringLiteral("Ostrel PDF to JPEG"));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Ostrel PDF to JPEG"));
  QCoreApplication::setApplicationName(QStringLiteral("other"));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("other"));  // none set
}

// A long name without spaces wraps inside the box instead of running past its edge, and every
// text shows whole with the fonts the machine has.
TEST(MessageBoxes, EveryTextIsReadableWhole) {
  const QString name = QStringLiteral("/tmp/") + QString(200, u'x') + QStringLiteral("-end.pdf");
  const QString texts[] = {QStringLiteral("Fail to open file '%1'.").arg(name),
                           QStringLiteral("Are you sure to cry off adding files.")};
  for (const QString& text : texts) {
    bool checked = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      ASSERT_NE(label, nullptr);
      QString visible = label->text();
      visible.remove(QChar(0x200B));
      EXPECT_EQ(visible, text);
      EXPECT_EQ(ClippedTexts(box), "");
      EXPECT_TRUE(box->rect().contains(label->geometry()));
      EXPECT_LE(box->width(), box->screen()->availableGeometry().width());
      checked = true;
      box->accept();
    });
    ShowMessageBox(nullptr, QMessageBox::Information, QStringLiteral("Ostrel PDF to JPEG"), text,
                   QMessageBox::Ok);
    EXPECT_TRUE(checked);
  }
}

// A long name breaks only between the characters a person sees: never between the two halves
// of a surrogate pair (an emoji would show as two replacement marks) nor inside a combining
// sequence (an accent or a skin tone parted from its base).
TEST(MessageBoxes, ALongNameBreaksOnlyBetweenWholeCharacters) {
  const QString emoji = QStringLiteral("\U0001F600");
  const QString accented = QStringLiteral("e\u0301");
  const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");  // with a skin tone
  const QString names[] = {emoji.repeated(30), accented.repeated(30), thumb.repeated(30),
                           QStringLiteral("/tmp/") + emoji + accented.repeated(12) + thumb +
                               QStringLiteral("x").repeated(20) + QStringLiteral(".pdf")};
  for (const QString& name : names) {
    const QString text = QStringLiteral("Fail to open file '%1'.").arg(name);
    QString shown;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      shown = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
      box->accept();
    });
    ShowMessageBox(nullptr, QMessageBox::Information, QStringLiteral("Ostrel PDF to JPEG"), text,
                   QMessageBox::Ok);
    ASSERT_TRUE(shown.contains(QChar(0x200B))) << "the long name cannot wrap";
    for (qsizetype i = shown.indexOf(QChar(0x200B)); i >= 0;
         i = shown.indexOf(QChar(0x200B), i + 1)) {
      const QChar before = shown[i - 1];
      const QChar after = i + 1 < shown.size() ? shown[i + 1] : QChar();
      EXPECT_FALSE(before.isHighSurrogate()) << "a break inside an emoji at " << i;
      EXPECT_FALSE(after.isLowSurrogate()) << "a break inside an emoji at " << i;
      EXPECT_NE(after, QChar(0x0301)) << "an accent parted from its letter at " << i;
      EXPECT_FALSE(shown.mid(i + 1, 2) == QStringLiteral("\U0001F3FD"))
          << "a skin tone parted from its hand at " << i;
    }
    QString visible = shown;
    visible.remove(QChar(0x200B));
    EXPECT_EQ(visible, text);
  }
}

// A folder, help page or web link that the desktop cannot open is not silently ignored. The
// offscreen platform has no desktop services, as a machine without a handler has none.
TEST(MessageBoxes, WhatTheDesktopCannotOpenIsSaid) {
  QStringList shown;
  SetMessageBoxHook([&](QWidget*, QMessageBox::Icon icon, const QString&, const QString& text,
                        QMessageBox::StandardButtons) {
    shown.push_back(QStringLiteral("%1|%2").arg(int(icon)).arg(text));
    return QMessageBox::Ok;
  });
  ShellOpenTarget(QStringLiteral("/tmp/output folder"));
  ShellOpenTarget(QStringLiteral("https://example.org/help"));
  SetMessageBoxHook(nullptr);
  const int warning = int(QMessageBox::Warning);
  EXPECT_EQ(
      shown,
      (QStringList{
          QStringLiteral("%1|The desktop has no application to open '/tmp/output folder'.")
              .arg(warning),
          QStringLiteral("%1|The desktop has no application to open 'https://example.org/help'.")
              .arg(warning)}));
}

}  // namespace
