/*
 * Runs the add-file work on a thread. Each path is opened only to count its pages. Files that fail
 * to open, are locked, have no pages or are listed already are skipped, most with a message. The
 * rest become entries. All widget access goes through Synchronize. At the end the entries go to
 * the dialog, WM_ADDFILESDONE is posted, and OK is enabled.
 */
#include "AddFileThread.h"

#include <QApplication>
#include <QFile>
#include <exception>

#include "AddFileTipMui_Unit1.h"
#include "Application.h"
#include "MessageBox.h"
#include "Rastmond.h"

AddFileThread::AddFileThread(TAddFileTipForm* dialog) : FDialog(dialog) {}

void AddFileThread::SetFileList(const QStringList& paths, bool reportOpenFailures) {
  FPaths = paths;
  FReportOpenFailures = reportOpenFailures;
}

void AddFileThread::SetExistingItems(const QList<TItemInfo*>& items) {
  FExistingItems = items;
}

void AddFileThread::UpdateStatus() {
  // Copied before Synchronize, so the lambda shows the values of this call rather than later
  // writes to the members.
  const QString text = FStatusText;
  const bool done = FDone;
  Synchronize([this, text, done] {
    FDialog->lblInfo->setText(text);
    FDialog->lblInfo->update();
    if (done) {
      FDialog->btnOK->setEnabled(true);
      FDialog->btnCancel->setEnabled(false);
    }
  });
}

void AddFileThread::Message(const QString& text) {
  Synchronize([this, text] {
    ShowMessageBox(FDialog, QMessageBox::Information, ApplicationTitle(), text, QMessageBox::Ok);
  });
}

void AddFileThread::AddAll(QList<TItemInfo>& accepted) {
  for (const QString& path : FPaths) {
    // A Terminate from the dialog's Cancel stops the loop between files; entries accepted before
    // it are still handed over.
    if (Terminated()) break;
    // OpenPDF gets the name in the local 8-bit file encoding, and messages show it as decoded back
    // from those bytes.
    const QByteArray local = QFile::encodeName(path);
    const QString shown = QFile::decodeName(local);
    FStatusText = QStringLiteral("Add File: '%1'.").arg(shown);
    UpdateStatus();
    const int handle = OpenPDF(local.constData(), 0);
    if (handle < 0) {
      // Open failures are told only when SetFileList asked for it, and are skipped in any case.
      if (FReportOpenFailures) Message(QStringLiteral("Fail to open file '%1'.").arg(shown));
      continue;
    }
    const int pages = GetPageCount(handle);
    // A document whose page tree is encrypted (AES-256 with object streams) counts no pages
    // until its password is given: it is said, never dropped as if it were empty.
    rastmond::DocumentInfo info;
    const bool locked =
        pages <= 0 && rastmond::DescribeDocument(handle, info, false) && !info.unlocked;
    // Closed before any outcome is decided, so every later path leaves the document closed.
    ClosePDF(handle);
    if (locked) {
      Message(QStringLiteral("File is encrypted.\n'%1'").arg(shown));
      continue;
    }
    // A document with no pages that is not locked is skipped without a message.
    if (pages <= 0) continue;
    const bool listed =
        std::any_of(FExistingItems.begin(), FExistingItems.end(),
                    [&](const TItemInfo* item) { return item->SourcePath == path; });
    if (listed) {
      Message(QStringLiteral("File '%1' is in the list already.").arg(path));
      continue;
    }
    TItemInfo entry{};
    entry.FileName = FileNameOf(path);
    entry.PageCount = pages;
    entry.SourcePath = path;
    accepted.append(entry);
  }
}

void AddFileThread::Execute() {
  Synchronize([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
  FDone = false;
  QList<TItemInfo> accepted;
  try {
    AddAll(accepted);
  } catch (const std::exception& error) {
    // Whatever went wrong, the dialog must not hang in its adding state: report it once and
    // hand over what was accepted so far.
    Message(QStringLiteral("Adding files failed: %1").arg(QString::fromLocal8Bit(error.what())));
  } catch (...) {
    Message(QStringLiteral("Adding files failed."));
  }
  // Stored in the dialog before the done event is posted, so the OK that event triggers finds the
  // entries.
  Synchronize([this, &accepted] { FDialog->FItems = accepted; });
  FStatusText = QStringLiteral("Adding files done.");
  QCoreApplication::postEvent(FDialog, new QEvent(WM_ADDFILESDONE));
  // Set after posting; UpdateStatus then enables OK and disables Cancel.
  FDone = true;
  UpdateStatus();
  Synchronize([] { QApplication::restoreOverrideCursor(); });
}
