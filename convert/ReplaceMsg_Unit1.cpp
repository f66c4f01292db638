#include "ReplaceMsg_Unit1.h"

#include "Widgets.h"

TReplaceMsgForm::TReplaceMsgForm(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Warning"));
  ssSkinForm1 = new TssSkinForm(this);
  ssSkinForm1->SetPicture(QImage(QStringLiteral(":/forms/replace_bg.bmp")));
  lblMsg = NewLabel(this, QString(), 60, 66, 12);
  TntRadioButton1 = new QRadioButton(this);
  TntRadioButton1->setGeometry(60, 101, 16, 16);
  TntRadioButton2 = new QRadioButton(this);
  TntRadioButton2->setGeometry(60, 130, 16, 16);
  TntLabel1 = NewLabel(this, QStringLiteral("Apply to all"), 80, 99, 12);
  TntLabel2 = NewLabel(this, QStringLiteral("Just for this time"), 80, 128, 12);
  btnOk = NewSkinButton(this, PlaceOf("replace_btn_ok"), QStringLiteral("OK"));
  btnOk->OnClick = [this](QWidget*) { ssSkinButton1Click(); };
  btnCancel = NewSkinButton(this, PlaceOf("replace_btn_cancel"), QStringLiteral("Cancel"));
  btnCancel->OnClick = [this](QWidget*) { btnCancelClick(); };
  CentreOnOwner(this, owner);
}

void TReplaceMsgForm::SetQuestion(const QString& text) {
  lblMsg->setText(text);
  lblMsg->adjustSize();
  TntRadioButton2->setChecked(true);
}

void TReplaceMsgForm::ssSkinButton1Click() {
  FApplyToAll = TntRadioButton1->isChecked();
  done(1);
}

void TReplaceMsgForm::btnCancelClick() {
  FApplyToAll = TntRadioButton1->isChecked();
  done(2);
}

void TReplaceMsgForm::reject() {
  FApplyToAll = false;
  done(2);
}
