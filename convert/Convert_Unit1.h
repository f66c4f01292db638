// The conversion progress dialog: runs the worker, shows file, page and a bar, and lets the
// user stop.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <atomic>
#include <memory>

#include "ConvertObserver.h"
#include "Skin.h"

class ConvertThread;

class TConvertForm1 : public QDialog, public ConvertObserver {
  Q_OBJECT

 public:
  TConvertForm1(QWidget* owner, const QString& outputFolder);
  ~TConvertForm1() override;  // the worker goes with the dialog

  // What the worker tells and asks (see ConvertObserver).
  void FileStarted(const QString& name, int pageTotal) override;
  void PageDone(int page) override;
  ReplaceAnswer AskReplace(const QString& question) override;
  void Message(const QString& text) override;
  void Fault(const QString& text) override;
  void Finished() override;

  // Shows the progress of the record under way.
  void TimerProgTimer();
  int PageTotal() const { return FPageTotal; }
  int PagesDone() const { return FPageDone; }
  ConvertThread& Worker() { return *FThread; }

  // Closing: 2 (Stop, the close button, the window's close) asks whether to stop; any other
  // result asks whether to open the output folder. Returns whether the dialog may close.
  bool FormCloseQuery(int result);
  void done(int result) override;
  void reject() override;

  TssSkinForm* ssSkinForm1;
  QLabel* lblTitle;
  TssSkinButton* ssSBClose;
  TssSkinButton* ssSBStop;
  QLabel* lblFile;
  QLabel* lblPage;
  QTimer* TimerProg;
  TSkinProcess* SkinProcess1;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void AskOpenFolder(const QString& text);
  std::unique_ptr<ConvertThread> FThread;
  std::atomic<int32_t> FPageTotal{0};
  std::atomic<int32_t> FPageDone{0};
  std::atomic<int32_t> FCurPage{0};
  bool FWorkerDone = false;
  bool FAsking = false;   // the stop question is open
  bool FClosing = false;  // the dialog has decided to close
};
