// The conversion worker: converts every checked record of the file list through the engine.
#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "ConvertObserver.h"
#include "Data_unit1.h"
#include "TThread.h"

namespace rastmond {
struct PageOutcome;
struct CallResult;
}  // namespace rastmond

class ConvertThread : public TThread {
 public:
  // Suspended; `observer` is told of the run and asked on its behalf, and outlives it.
  ConvertThread(ConvertObserver* observer, const QString& outputFolder);
  ~ConvertThread() override;

  const QString& OutputFolder() const { return FOutputFolder; }

  // From the GUI thread: the worker waits at its next page report until the pause is lifted
  // (or the run is stopped).
  void SetPause(bool pause);
  bool PauseRequested() const;
  // Whether the worker waits in a page report because a pause was asked for.
  bool Paused() const { return FPaused; }
  // On the GUI thread, once the user has confirmed the stop: wakes a paused worker, ends the
  // run, and closes the document being converted, which ends the engine's call on it at once,
  // whatever its page is doing.
  void Stop();
  bool Stopping() const { return FStop; }

 protected:
  void Execute() override;

 private:
  // A page is done: waits while paused; false once the run is to stop.
  bool PageReported(int page);
  // The engine's outcome of a page: false once the call is to stop.
  bool PageOutcome(const rastmond::PageOutcome& page);
  // The result of an engine call, its failure noted.
  int ResultOf(const rastmond::CallResult& call);
  // Notes why the engine call under way failed (the first reason counts); an error of the
  // folder that every later file would meet too (a full disk, no right to write) ends the run.
  void Fail(const std::string& reason, int error, int page);
  // Makes the output folder; false, with the failure noted, when it cannot be made.
  bool MakeFolder(const QString& folder);
  // Tells the user of a failed call (-1, with the noted reason, -2 or -3).
  void Report(int result);
  // Opens the record's PDF: its handle, or 0 after reporting "File is invalid.".
  int OpenSource(const QByteArray& source);
  // Closes what OpenSource returned, unless the stop has closed it already.
  void CloseSource(int handle);
  void ConvertRecord(const TItemInfo& item);
  // A type that makes one file of the record (text, a multi-page TIFF): one call with every
  // page, into `base` + `extension` (empty: the type's own).
  void ConvertOneFile(const TItemInfo& item, const QList<RangePair>& ranges, const QString& folder,
                      const QString& base, const QString& extension, bool replace);
  // `replace`: the user chose to write over the existing pages.
  void ConvertImages(const TItemInfo& item, const QList<RangePair>& ranges, const QString& folder,
                     const QString& base, bool replace);
  // Whether to write under a numbered name, after asking when `existing` names a file.
  bool SettleExisting(const QString& existing);

  ConvertObserver* const FObserver;
  const QString FOutputFolder;
  QString FFileName;  // of the record under way
  bool FReplace = false;
  bool FApplyToAll = false;
  QString FFailure;        // why the engine call under way failed, for people
  bool FCutShort = false;  // a failure of the folder ended the run

  mutable std::mutex FPauseMutex;
  std::condition_variable FPauseChanged;  // the pause lifted or the run stopped
  bool FPauseRequested = false;
  std::atomic<bool> FPaused{false};
  std::atomic<bool> FStop{false};

  std::mutex FHandleMutex;  // the open document is closed by exactly one of the two threads
  int FHandle = 0;
};

// The page files that an image conversion of `ranges` writes into its folder as `base`-N.ext,
// N padded to the digits of `pageCount`: the engine's own names.
QStringList PageFileNames(const QString& base, const QString& extension, int pageCount,
                          const QList<RangePair>& ranges);
