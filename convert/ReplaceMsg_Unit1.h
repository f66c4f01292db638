// The overwrite prompt: asks whether an existing output is replaced, for this file or for all.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QRadioButton>

#include "Skin.h"

class TReplaceMsgForm : public QDialog {
  Q_OBJECT

 public:
  explicit TReplaceMsgForm(QWidget* owner);

  // Shows `text` and selects "Just for this time".
  void SetQuestion(const QString& text);
  // Once closed: whether the answer holds for all later files. Closing without a button
  // (Escape, the window's close) is Cancel for this file alone, whatever the radios show.
  bool ApplyToAll() const { return FApplyToAll; }

  void ssSkinButton1Click();  // OK (result 1): replace
  void btnCancelClick();      // Cancel (result 2): keep
  void reject() override;     // Cancel for this file alone

  QLabel* lblMsg;
  QRadioButton* TntRadioButton1;  // "Apply to all"
  QRadioButton* TntRadioButton2;  // "Just for this time"
  TssSkinForm* ssSkinForm1;
  TssSkinButton* btnOk;
  TssSkinButton* btnCancel;
  QLabel* TntLabel1;
  QLabel* TntLabel2;

 private:
  bool FApplyToAll = false;
};
