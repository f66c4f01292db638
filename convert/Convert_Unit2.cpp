#include "Convert_Unit2.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Rastmond.h"

namespace {

bool IsDocumentType(int code) {
  return code >= otTxt && code <= otRtf;
}

// The engine's type for a record's output type.
rastmond::OutputType EngineType(const TItemInfo& item) {
  switch (item.OutputType) {
    case otTxt:
      return rastmond::OutputType::Text;
    case otWord:
    case otRtf:
      return rastmond::OutputType::Rtf;
    case otPng:
      return rastmond::OutputType::Png;
    case otGif:
      return rastmond::OutputType::Gif;
    case otBmp:
      return rastmond::OutputType::Bmp;
    case otPcx:
      return rastmond::OutputType::Pcx;
    case otTga:
      return rastmond::OutputType::Tga;
    case otTiff:
      return item.TiffOption == 1 ? rastmond::OutputType::TiffMulti : rastmond::OutputType::Tiff;
    default:
      return rastmond::OutputType::Jpeg;
  }
}

// The engine's options for a record.
rastmond::ConvertOptions OptionsOf(const TItemInfo& item) {
  rastmond::ConvertOptions options;
  options.type = EngineType(item);
  options.dpi = item.Resolution;
  options.quality = item.JpegQuality;
  options.gray = item.ColorDepth == 8;
  options.compression = item.TiffCompression;
  return options;
}

// `stem` + `tail` as the engine names a one-file output: within the file system's limit,
// the stem shortened at a whole character.
QString Fitted(const QString& stem, const QString& tail) {
  return QFile::decodeName(QByteArray::fromStdString(rastmond::DocumentFileName(
      QFile::encodeName(stem).toStdString(), QFile::encodeName(tail).toStdString())));
}

QString StemOf(const QString& name) {
  const QString file = FileNameOf(name);
  const qsizetype dot = file.lastIndexOf(u'.');
  return dot < 0 ? file : file.left(dot);
}

bool Exists(const QString& path) {
  return QFile::exists(path);
}

// Errors of the output folder that every later page and file would meet too.
bool StopsTheRun(int error) {
  return error == ENOSPC || error == EDQUOT || error == EROFS || error == EACCES || error == EPERM;
}

std::vector<int> PagesOf(const QList<RangePair>& ranges) {
  std::vector<int> pages;
  for (const RangePair& range : ranges)
    for (int page = range.First; page <= range.Last; ++page) pages.push_back(page);
  return pages;
}

}  // namespace

QStringList PageFileNames(const QString& base, const QString& extension, int pageCount,
                          const QList<RangePair>& ranges) {
  const std::string stem = QFile::encodeName(base).toStdString();
  const std::string ext = QFile::encodeName(extension).toStdString();
  QStringList names;
  for (const int page : PagesOf(ranges))
    names.append(QFile::decodeName(
        QByteArray::fromStdString(rastmond::PageFileName(stem, page, pageCount, ext))));
  return names;
}

bool ConvertThread::MakeFolder(const QString& folder) {
  std::error_code error;
  std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
  if (!error) return true;
  Fail({}, error.value(), 0);
  return false;
}

void ConvertThread::Fail(const std::string& reason, int error, int page) {
  if (!FFailure.isEmpty()) return;  // the first failure of the call is the one told
  QString why =
      error ? QString::fromLocal8Bit(std::strerror(error)) : QString::fromLocal8Bit(reason.c_str());
  if (why.isEmpty()) why = QStringLiteral("the page could not be converted");
  FFailure = page > 0 && !StopsTheRun(error)
                 ? QStringLiteral("%1, page %2: %3").arg(FFileName).arg(page).arg(why)
                 : QStringLiteral("%1: %2").arg(FFileName, why);
  if (StopsTheRun(error)) FCutShort = true;
}

bool ConvertThread::PageOutcome(const rastmond::PageOutcome& page) {
  if (!page.done) Fail(page.reason, page.error, page.page);
  if (FCutShort) return false;  // the folder takes no more files: the call ends here
  return PageReported(page.page);
}

int ConvertThread::ResultOf(const rastmond::CallResult& call) {
  if (call.code == -1 && (!call.reason.empty() || call.error)) Fail(call.reason, call.error, 0);
  if (FCutShort) return -1;  // told as the failure it is, not as a stop
  return call.code;
}

ConvertThread::ConvertThread(ConvertObserver* observer, const QString& outputFolder)
    : FObserver(observer), FOutputFolder(outputFolder) {}

ConvertThread::~ConvertThread() {
  WaitFor();
}

void ConvertThread::SetPause(bool pause) {
  {
    std::lock_guard<std::mutex> lock(FPauseMutex);
    FPauseRequested = pause;
  }
  FPauseChanged.notify_all();
}

bool ConvertThread::PauseRequested() const {
  std::lock_guard<std::mutex> lock(FPauseMutex);
  return FPauseRequested;
}

void ConvertThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(FPauseMutex);
    FStop = true;
  }
  FPauseChanged.notify_all();
  std::lock_guard<std::mutex> lock(FHandleMutex);
  if (FHandle > 0) ClosePDF(FHandle);
  FHandle = 0;
}

bool ConvertThread::PageReported(int page) {
  {
    std::unique_lock<std::mutex> lock(FPauseMutex);
    if (FPauseRequested && !FStop) {
      FPaused = true;
      FPauseChanged.wait(lock, [this] { return !FPauseRequested || FStop; });
      FPaused = false;
    }
  }
  if (FStop) return false;
  FObserver->PageDone(page);
  return true;
}

void ConvertThread::Report(int result) {
  const QString why = FFailure;
  FFailure.clear();  // the next call starts without a failure
  QString text;
  if (result == -1) text = QStringLiteral("Internal error occurs while converting files.\n") + why;
  if (result == -2) text = QStringLiteral("File is encrypted.\n");
  if (result == -3) text = QStringLiteral("No file copy rights.\n");
  if (text.isEmpty()) return;
  Synchronize([this, text] { FObserver->Message(text); });
}

bool ConvertThread::SettleExisting(const QString& existing) {
  bool numbered = false;
  if (!existing.isEmpty() && !FApplyToAll) {
    const QString question = QStringLiteral("File '%1' exists, replace it?").arg(existing);
    ReplaceAnswer answer;
    Synchronize([&] { answer = FObserver->AskReplace(question); });
    FReplace = answer.replace;
    FApplyToAll = answer.applyToAll;
    if (!answer.replace && !FApplyToAll) numbered = true;
  }
  if (!FReplace && FApplyToAll) numbered = true;
  return numbered;
}

void ConvertThread::Execute() {
  try {
    for (qsizetype index = 0; index < ItemList.size() && !FStop && !FCutShort; ++index) {
      const TItemInfo* item = ItemList[index];
      if (!item->Checked) continue;
      ConvertRecord(*item);
    }
  } catch (const std::exception& error) {
    // The run ends here, but the dialog must still close: report the error, then finish.
    const QString message = QString::fromLocal8Bit(error.what());
    Synchronize([this, message] { FObserver->Fault(message); });
  } catch (...) {
    Synchronize([this] { FObserver->Fault(QStringLiteral("An unexpected error occurred.")); });
  }
  // The end of the run: the dialog closes as completed (or as stopped, when it was asked to).
  Synchronize([this] { FObserver->Finished(); });
}

void ConvertThread::ConvertRecord(const TItemInfo& item) {
  QList<RangePair> ranges;
  const int total = ParsePageSelection(item, ranges);
  FFileName = item.FileName;
  Synchronize([this, total] { FObserver->FileStarted(FFileName, total > 0 ? total : 1); });

  const qsizetype dot = item.FileName.lastIndexOf(u'.');
  const QString base = dot < 0 ? item.FileName : item.FileName.left(dot);
  const QString root = FOutputFolder.endsWith(u'/') ? FOutputFolder : FOutputFolder + u'/';
  const bool document = IsDocumentType(item.OutputType);
  const QString folder =
      document ? root + QStringLiteral("Document/")
               : root + QStringLiteral("Image/") + Fitted(StemOf(item.OutputName), {}) + u'/';
  const rastmond::OutputType type = EngineType(item);

  if (document || rastmond::OneFilePerDocument(type)) {
    // One file: text keeps the output name's extension, a multi-page TIFF takes its own.
    const qsizetype nameDot = item.OutputName.lastIndexOf(u'.');
    const QString stem = nameDot < 0 ? item.OutputName : item.OutputName.left(nameDot);
    const QString extension = !document     ? QString::fromLatin1(rastmond::ExtensionOf(type))
                              : nameDot < 0 ? QString()
                                            : item.OutputName.mid(nameDot);
    QString finalName = Fitted(stem, extension);
    const bool exists = Exists(folder + finalName);
    const bool numbered = SettleExisting(exists ? finalName : QString());
    if (numbered) {
      for (int n = 0;; ++n) {
        const QString candidate = Fitted(stem, QStringLiteral("-%1").arg(n) + extension);
        if (!Exists(folder + candidate)) {
          finalName = candidate;
          break;
        }
      }
    }
    ConvertOneFile(item, ranges, folder, finalName.chopped(extension.size()), extension,
                   exists && !numbered);
    return;
  }
  // Page images are named after the base: a kept output moves the new pages to the first
  // numbered base none of whose page files exists.
  const QString extension = QString::fromLatin1(rastmond::ExtensionOf(type));
  const auto firstExisting = [&](const QString& candidate) {
    for (const QString& name : PageFileNames(candidate, extension, item.PageCount, ranges))
      if (Exists(folder + name)) return name;
    return QString();
  };
  QString finalBase = base;
  const QString existing = firstExisting(base);
  const bool numbered = SettleExisting(existing);
  if (numbered) {
    // A name too long for the file system loses the end of its stem, never its number.
    const QString pageTail =
        PageFileNames(QString(), extension, item.PageCount, {{item.PageCount, item.PageCount}})
            .value(0);
    for (int n = 0;; ++n) {
      const QString candidate =
          Fitted(StemOf(item.OutputName), QStringLiteral("-%1").arg(n) + pageTail)
              .chopped(pageTail.size());
      if (firstExisting(candidate).isEmpty()) {
        finalBase = candidate;
        break;
      }
    }
  }
  ConvertImages(item, ranges, folder, finalBase, !existing.isEmpty() && !numbered);
}

int ConvertThread::OpenSource(const QByteArray& source) {
  const int handle = OpenPDF(source.constData(), 0);
  if (handle > 0) {
    std::lock_guard<std::mutex> lock(FHandleMutex);
    FHandle = handle;
  }
  if (handle >= 0) return handle;
  Synchronize([this] { FObserver->Message(QStringLiteral("File is invalid.\n")); });
  ClosePDF(handle);  // the engine ignores what is not an open document
  return 0;
}

void ConvertThread::CloseSource(int handle) {
  {
    std::lock_guard<std::mutex> lock(FHandleMutex);
    const bool closedByStop = handle > 0 && FHandle != handle;
    FHandle = 0;
    if (closedByStop) return;
  }
  ClosePDF(handle);
}

void ConvertThread::ConvertOneFile(const TItemInfo& item, const QList<RangePair>& ranges,
                                   const QString& folder, const QString& base,
                                   const QString& extension, bool replace) {
  if (FStop) return;
  const int handle = OpenSource(QFile::encodeName(item.SourcePath));
  int result = 0;
  // The folder is made only for a document that opens: a PDF gone leaves no folder.
  if (handle > 0 && !MakeFolder(folder)) result = -1;
  if (handle > 0 && result == 0) {
    rastmond::ConvertOptions options = OptionsOf(item);
    options.replace = replace;
    options.stop = &FStop;
    if (!extension.isEmpty()) options.extension = QFile::encodeName(extension).toStdString();
    result = ResultOf(rastmond::ConvertPages(
        handle, QFile::encodeName(folder).toStdString(), QFile::encodeName(base).toStdString(),
        PagesOf(ranges), options,
        [this](const rastmond::PageOutcome& page) { return PageOutcome(page); }));
  }
  CloseSource(handle);
  if (!FStop) Report(result);
}

void ConvertThread::ConvertImages(const TItemInfo& item, const QList<RangePair>& ranges,
                                  const QString& folder, const QString& base, bool replace) {
  const QByteArray source = QFile::encodeName(item.SourcePath);
  rastmond::ConvertOptions options = OptionsOf(item);
  options.replace = replace;  // only after the user said so
  options.stop = &FStop;
  const std::string dir = QFile::encodeName(folder).toStdString();
  const std::string name = QFile::encodeName(base).toStdString();
  for (const RangePair& r : ranges) {
    // A confirmed stop, or a folder that takes no more files, ends the run: nothing more is
    // opened or shown.
    if (FStop || FCutShort) return;
    const int handle = OpenSource(source);
    int result = 0;
    // The folder is made only for a document that opens: a PDF gone leaves no folder.
    if (handle > 0 && !MakeFolder(folder)) result = -1;
    if (handle > 0 && result == 0)
      result = ResultOf(rastmond::ConvertPages(
          handle, dir, name, PagesOf({r}), options,
          [this](const rastmond::PageOutcome& page) { return PageOutcome(page); }));
    CloseSource(handle);
    if (!FStop) Report(result);
  }
}
