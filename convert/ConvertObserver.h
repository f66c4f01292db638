// What the conversion worker tells whoever shows its run, and what it asks them. Every call
// but PageDone comes on the GUI thread while the worker waits for it to return; PageDone comes
// on the worker's thread, as each page is done.
#pragma once

#include <QString>

// The answer to "File '...' exists, replace it?".
struct ReplaceAnswer {
  bool replace = false;     // OK: write over the existing output; Cancel: keep it
  bool applyToAll = false;  // the same answer for every later conflict of the run
};

class ConvertObserver {
 public:
  virtual ~ConvertObserver() = default;
  // A checked record starts: its file name and the number of pages it converts.
  virtual void FileStarted(const QString& name, int pageTotal) = 0;
  // On the worker's thread: page `page` of the record is done.
  virtual void PageDone(int page) = 0;
  // An output of the record exists already; `question` asks whether to replace it.
  virtual ReplaceAnswer AskReplace(const QString& question) = 0;
  // A message for the user (a failure); the worker goes on once it has been read.
  virtual void Message(const QString& text) = 0;
  // An unexpected error that ends the run.
  virtual void Fault(const QString& text) = 0;
  // The run has ended, completed, stopped or cut short by a failure.
  virtual void Finished() = 0;
};
