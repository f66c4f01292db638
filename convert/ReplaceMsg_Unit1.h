// The overwrite prompt: asks whether an existing output is replaced, for this file or for all.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QRadioButton>

#include "Skin.h"

// A label that wraps its text to its width: at a space where it can, and between two
// characters (never inside one, a surrogate pair or a combined character) where a run without
// spaces is wider than a line.
class TWrapLabel : public QLabel {
 public:
  using QLabel::QLabel;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  // The lines the text takes at the label's width.
  QStringList Lines() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class TReplaceMsgForm : public QDialog {
  Q_OBJECT

 public:
  explicit TReplaceMsgForm(QWidget* owner);

  // Shows `text`, wrapped, the window grown to hold it, and selects "Just for this time",
  // which has the focus.
  void SetQuestion(const QString& text);
  // Once closed: whether the answer holds for all later files. Closing without a button
  // (Escape, the window's close) is Cancel for this file alone, whatever the radios show.
  bool ApplyToAll() const { return FApplyToAll; }

  void ssSkinButton1Click();  // OK (result 1): replace
  void btnCancelClick();      // Cancel (result 2): keep
  void reject() override;     // Cancel for this file alone

  TWrapLabel* lblMsg;
  QRadioButton* TntRadioButton1;  // "Apply to all"
  QRadioButton* TntRadioButton2;  // "Just for this time"
  TssSkinForm* ssSkinForm1;
  TssSkinButton* btnOk;
  TssSkinButton* btnCancel;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool FApplyToAll = false;
  QImage FPicture;  // the background as drawn, for one line of question
};
