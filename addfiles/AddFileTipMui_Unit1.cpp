#include "AddFileTipMui_Unit1.h"

#include "AddFileThread.h"
#include "MessageBox.h"
#include "Widgets.h"

TAddFileTipForm::TAddFileTipForm(QWidget* mainForm) : QDialog(mainForm), FMainForm(mainForm) {
  setWindowTitle(QStringLiteral("Add File"));
  lblInfo = NewLabel(this, QStringLiteral("lblInfo"), QRect(34, 72, 457, 65));
  lblInfo->setWordWrap(true);
  lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(12);
  lblInfo->setFont(font);
  ssSkinForm1 = new TssSkinForm(this);
  ssSkinForm1->SetPicture(QImage(QStringLiteral(":/forms/addfile_bg.bmp")));
  btnClose = NewSkinButton(this, PlaceOf("addfile_btn_close"), QStringLiteral("Close"));
  btnClose->setFocusPolicy(Qt::NoFocus);  // the title bar's: Escape or the window manager close
  btnClose->OnClick = [this](QWidget*) { btnCloseClick(); };
  btnOK = NewSkinButton(this, PlaceOf("addfile_btn_ok"), QStringLiteral("OK"));
  btnOK->setEnabled(false);
  btnOK->OnClick = [this](QWidget*) { btnOKClick(); };
  btnCancel = NewSkinButton(this, PlaceOf("addfile_btn_cancel"), QStringLiteral("Cancel"));
  btnCancel->OnClick = [this](QWidget*) { btnCancelClick(); };
  FWorker = std::make_unique<AddFileThread>(this);
}

TAddFileTipForm::~TAddFileTipForm() {
  FItems.clear();
  FWorker->Terminate();
  FWorker.reset();
}

void TAddFileTipForm::SetFileList(const QStringList& paths, bool reportOpenFailures) {
  FWorker->SetFileList(paths, reportOpenFailures);
}

void TAddFileTipForm::SetExistingItems(const QList<TItemInfo*>& items) {
  FWorker->SetExistingItems(items);
}

void TAddFileTipForm::showEvent(QShowEvent* event) {
  // Centred on the main window where it is now: a window manager may have placed it after
  // this dialog was made.
  CentreOnOwner(this, FMainForm);
  QDialog::showEvent(event);
  FWorker->Start();
}

bool TAddFileTipForm::event(QEvent* event) {
  if (event->type() == WM_ADDFILESDONE) {
    // While the Cancel question is open the dialog stays; its answer decides how it closes.
    if (FAsking)
      FDoneWhileAsking = true;
    else
      btnOKClick();  // whether or not OK is enabled yet
    return true;
  }
  return QDialog::event(event);
}

void TAddFileTipForm::btnOKClick() {
  FWorker->WaitFor();
  done(1);
}

void TAddFileTipForm::btnCancelClick() {
  FAsking = true;
  const auto answer = ShowMessageBox(this, QMessageBox::NoIcon, QStringLiteral("Cancel"),
                                     QStringLiteral("Are you sure to cry off adding files."),
                                     QMessageBox::Yes | QMessageBox::No);
  FAsking = false;
  if (answer == QMessageBox::No) {
    if (FDoneWhileAsking) btnOKClick();  // the adding went on to its end: OK
    return;
  }
  FWorker->Terminate();
  done(2);
}

void TAddFileTipForm::btnCloseClick() {
  if (btnOK->isEnabled())
    btnOKClick();
  else
    btnCancelClick();
}

// The window's own close (Escape, the window manager) is the close cross.
void TAddFileTipForm::reject() {
  btnCloseClick();
}
