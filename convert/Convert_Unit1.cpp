#include "Convert_Unit1.h"

#include <QApplication>
#include <algorithm>

#include "Application.h"
#include "Convert_Unit2.h"
#include "MessageBox.h"
#include "ModalSeam.h"
#include "MuiContext.h"
#include "ReplaceMsg_Unit1.h"
#include "Widgets.h"

TConvertForm1::TConvertForm1(QWidget* owner, const QString& outputFolder) : QDialog(owner) {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(12);
  setFont(font);
  ssSkinForm1 = new TssSkinForm(this);
  ssSkinForm1->SetPicture(QImage(QStringLiteral(":/forms/convert_bg.bmp")));
  lblTitle = NewLabel(this, QStringLiteral("Conversion"), QRect(10, 7, 71, 16));
  QFont title(QStringLiteral("Arial"));
  title.setPixelSize(13);
  title.setBold(true);
  lblTitle->setFont(title);
  lblTitle->adjustSize();  // "Arial" may be another, wider face on this machine
  lblTitle->setStyleSheet(QStringLiteral("color: white"));  // on the title band
  ssSBClose = NewSkinButton(this, PlaceOf("convert_btn_close"), QStringLiteral("Close"));
  ssSBClose->setFocusPolicy(Qt::NoFocus);  // the title bar's: Escape or the window manager close
  ssSBClose->SetModalResult(2);
  ssSBStop = NewSkinButton(this, PlaceOf("convert_btn_stop"), QStringLiteral("Stop"));
  ssSBStop->SetModalResult(2);
  lblFile = NewLabel(this, QString(), QRect(24, 43, 409, 16));
  lblPage = NewLabel(this, QString(), QRect(24, 62, 201, 16));
  TimerProg = new QTimer(this);
  TimerProg->setInterval(300);
  connect(TimerProg, &QTimer::timeout, this, &TConvertForm1::TimerProgTimer);
  TimerProg->start();
  SkinProcess1 = new TSkinProcess(this);
  SkinProcess1->setGeometry(23, 82, 411, 22);
  SkinProcess1->setAccessibleName(QStringLiteral("Progress"));
  // The frameless window still has a title, for the window manager and for screen readers,
  // which name it after its title band.
  setWindowTitle(ApplicationTitle());
  setAccessibleName(lblTitle->text());

  FThread = std::make_unique<ConvertThread>(this, outputFolder);
  const MuiContext* context = ContextTag();
  SkinProcess1->SetImage2((context ? context->DataFolder : QString()) +
                          QStringLiteral("Skins/progress.bmp"));
  SkinProcess1->SetBaseLine(SkinProcess1->height() / 2 + 1);
  SkinProcess1->SetExtRange(0, SkinProcess1->width());
  SkinProcess1->Setprocess(0);
  CentreOnOwner(this, owner);
}

TConvertForm1::~TConvertForm1() {
  FThread.reset();
}

void TConvertForm1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FThread->Start();
}

void TConvertForm1::FileStarted(const QString& name, int pageTotal) {
  FPageTotal = pageTotal;
  FPageDone = 0;
  FCurPage = 0;
  lblFile->setText(QStringLiteral("Converting %1.").arg(name));
}

void TConvertForm1::PageDone(int page) {
  FCurPage = page;
  ++FPageDone;
}

ReplaceAnswer TConvertForm1::AskReplace(const QString& question) {
  TReplaceMsgForm prompt(parentWidget());
  prompt.SetQuestion(question);
  const int result = ExecModal(prompt);
  return {result == 1, prompt.ApplyToAll()};
}

void TConvertForm1::Message(const QString& text) {
  ShowMessageBox(this, QMessageBox::Information, ApplicationTitle(), text, QMessageBox::Ok);
}

void TConvertForm1::Fault(const QString& text) {
  ShowException(this, text);
}

void TConvertForm1::TimerProgTimer() {
  const int total = FPageTotal, done = FPageDone;
  const int percent = total == 0 ? 0 : std::min(100, done * 100 / total);
  SkinProcess1->Setprocess(percent);
  lblPage->setText(QStringLiteral("Converting Page %1.").arg(int(FCurPage)));
}

void TConvertForm1::Finished() {
  FWorkerDone = true;
  // While the stop question is open, or the dialog waits for a stopping worker, the answer
  // decides how the dialog closes.
  if (!FAsking && !FClosing) done(1);
}

void TConvertForm1::AskOpenFolder(const QString& text) {
  // The run is over: the question stands alone, over the main window.
  hide();
  if (ShowMessageBox(parentWidget(), QMessageBox::NoIcon, ApplicationTitle(), text,
                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
    ShellOpenTarget(FThread->OutputFolder());
}

bool TConvertForm1::FormCloseQuery(int result) {
  if (result != 2) {
    AskOpenFolder(QStringLiteral("Conversion is completed. Open output folder?"));
    return true;
  }
  FThread->SetPause(true);
  FAsking = true;
  const auto answer = ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Convert"),
                                     QStringLiteral("Are your sure to stop the conversion?"),
                                     QMessageBox::Yes | QMessageBox::No);
  FAsking = false;
  if (answer != QMessageBox::Yes) {
    FThread->SetPause(false);
    // The run ended while the question was open: it closes as completed.
    if (FWorkerDone) return FormCloseQuery(1);
    return false;
  }
  FThread->Stop();  // a page that never finishes does not hold the stop up
  FClosing = true;
  TimerProg->stop();
  FThread->WaitFor();
  AskOpenFolder(QStringLiteral("Conversion stoped. Open output folder?"));
  return true;
}

void TConvertForm1::done(int result) {
  if (FClosing && !FWorkerDone) return;  // a close request while waiting for the worker
  const bool stopping = FClosing;
  if (!stopping && !FormCloseQuery(result)) {
    setResult(0);
    return;
  }
  FClosing = true;
  QDialog::done(1);  // the run always ends as done
}

void TConvertForm1::reject() {
  done(2);
}
