// The conversion worker: converts every checked record of the file list through the engine.
#pragma once

#include <QString>
#include <atomic>
#include <mutex>

#include "Data_unit1.h"
#include "TThread.h"

class TConvertForm1;

class ConvertThread : public TThread {
 public:
  explicit ConvertThread(TConvertForm1* dialog);  // suspended
  ~ConvertThread() override { WaitFor(); }

  TConvertForm1* FDialog;
  QString FFileName;
  int32_t FPageTotal = 0;
  int32_t FReplaceResult = 0;
  QString FReplaceText;
  std::atomic<bool> FPause{false};
  std::atomic<bool> FStop{false};
  QString FOutputFolder;
  bool FReplace = false;
  bool FApplyToAll = false;

  // Whether the worker waits in a progress report because the dialog asked it to pause.
  bool Paused() const { return FPaused; }
  // On the GUI thread, once the user has confirmed the stop: closes the document being
  // converted, which ends the engine's call on it at once, whatever its page is doing.
  void CloseForStop();

 protected:
  void Execute() override;

 private:
  void SyncStartFile();
  void AskReplace();
  // A worker's own message: information icon, OK, the application's title; waits for OK.
  void Message(const QString& text);
  void Report(int result);
  // Opens the record's PDF: its handle, or 0 after reporting "File is invalid.".
  int OpenSource(const QByteArray& source);
  // Closes what OpenSource returned, unless the stop has closed it already.
  void CloseSource(int handle);
  void ConvertRecord(const TItemInfo& item);
  void ConvertDocument(const TItemInfo& item, const QList<RangePair>& ranges,
                       const QString& finalPath);
  void ConvertImages(const TItemInfo& item, const QList<RangePair>& ranges, const QString& folder,
                     const QString& base);
  // Whether to write under a numbered name, after asking when `existing` names a file.
  bool SettleExisting(const QString& existing);

  std::atomic<bool> FPaused{false};
  std::mutex FHandleMutex;  // the open document is closed by exactly one of the two threads
  int FHandle = 0;
  friend int ConvertProgress(int, int, int);
};

// The worker of the conversion that runs (the engine's callback carries no argument); set
// while a worker's run is under way, null otherwise.
extern ConvertThread* CurrentConvertThread;

// The engine's progress callback: pauses while asked to, and stops the call once the user
// has confirmed a stop (or when no conversion runs).
int ConvertProgress(int a, int b, int page);

// The page files that an image conversion of `ranges` writes into `folder` as `base`-N.ext,
// N padded to the digits of `pageCount` (the engine's naming).
QStringList PageFileNames(const QString& base, const QString& extension, int pageCount,
                          const QList<RangePair>& ranges);
