#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include <gtest/gtest.h>

#include "Application.h"
#include "Convert_Unit1.h"
#include "Convert_Unit2.h"
#include "FakeEngine.h"
#include "MessageBox.h"
#include "ModalSeam.h"
#include "MuiContext.h"
#include "ReplaceMsg_Unit1.h"
#include "TestSupport.h"
#include "TextFits.h"

// Texts in the tests' failures as text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace {

const QString kStopQuestion = "Are your sure to stop the conversion?";
const QString kCompleted = "Conversion is completed. Open output folder?";
const QString kStopped = "Conversion stoped. Open output folder?";

TConvertForm1* running = nullptr;

// On the worker's thread: waits until `condition` holds, at most 10 s.
bool WaitUntil(const std::function<bool()>& condition) {
  QDeadlineTimer deadline(10000);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(2);
  }
  return true;
}

// Clicks `button` from the GUI thread's event loop.
void ClickQueued(TssSkinButton* button) {
  QMetaObject::invokeMethod(
      button, [button] { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5)); },
      Qt::QueuedConnection);
}

// Ways to close the overwrite prompt without its buttons.
enum class PromptClose { Buttons, Escape, CloseRequest, CloseWithApplyToAll };

class Conversion : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeReset();
    context.DataFolder = DATA_FOLDER;
    SetContextTag(&context);
    out = QString::fromStdString(dir.Path().string()) + "/out";
    SetMessageBoxHook([this](QWidget*, QMessageBox::Icon, const QString&, const QString& text,
                             QMessageBox::StandardButtons) {
      messages.push_back(text);
      dialogVisible.push_back(running && running->isVisible());
      if (text == kStopQuestion) return onStopQuestion ? onStopQuestion() : QMessageBox::Yes;
      return openFolder ? QMessageBox::Yes : QMessageBox::No;
    });
    SetModalHook([this](QDialog& dialog) {
      auto& prompt = dynamic_cast<TReplaceMsgForm&>(dialog);
      questions.push_back(prompt.lblMsg->text());
      presetJustThisTime.push_back(prompt.TntRadioButton2->isChecked() &&
                                   !prompt.TntRadioButton1->isChecked());
      switch (promptClose) {
        case PromptClose::Buttons:
          break;
        case PromptClose::Escape:
          return CloseThenRun(prompt, [&] { QTest::keyClick(&prompt, Qt::Key_Escape); });
        case PromptClose::CloseRequest:
          return CloseThenRun(prompt, [&] { prompt.close(); });
        case PromptClose::CloseWithApplyToAll:
          return CloseThenRun(prompt, [&] {
            QTest::mouseClick(prompt.TntRadioButton1, Qt::LeftButton);
            prompt.close();
          });
      }
      const auto [ok, all] = answers.empty() ? std::pair{true, false} : answers.front();
      if (!answers.empty()) answers.pop_front();
      prompt.TntRadioButton1->setChecked(all);
      if (ok)
        prompt.ssSkinButton1Click();
      else
        prompt.btnCancelClick();
      return prompt.result();
    });
    SetShellHook([this](const QString& target) { opened.push_back(target); });
  }
  void TearDown() override {
    ClearItems();
    SetMessageBoxHook(nullptr);
    SetModalHook(nullptr);
    SetShellHook(nullptr);
    SetContextTag(nullptr);
  }

  // Runs the prompt modally and closes it with `close` once it is up.
  static int CloseThenRun(TReplaceMsgForm& prompt, const std::function<void()>& close) {
    QTimer::singleShot(0, &prompt, close);
    return prompt.exec();
  }

  TItemInfo* Add(const QString& name, int pages, const QString& selection = {}) {
    TItemInfo* item = NewItem();
    item->FileName = name;
    item->SourcePath = "/pdfs/" + name;
    item->PageCount = pages;
    item->OutputType = otJpeg;
    item->OutputName = OutputNameOf(name);
    item->Checked = 1;
    if (!selection.isEmpty()) {
      item->PageMode = 2;
      item->PageText = selection;
    }
    return item;
  }

  void Convert() {
    TConvertForm1 dialog(nullptr, out);
    running = &dialog;
    dialog.exec();
    pageTotal = dialog.PageTotal();
    pageDone = dialog.PagesDone();
    running = nullptr;
  }

  std::vector<FakeCall> Renders() {
    std::vector<FakeCall> renders;
    for (const FakeCall& c : FakeCalls())
      if (c.function == "ConvertPages") renders.push_back(c);
    return renders;
  }

  TempDir dir;
  QString out;
  MuiContext context;
  QStringList messages, questions, opened;
  std::vector<bool> dialogVisible;  // whether the dialog showed when each message came
  PromptClose promptClose = PromptClose::Buttons;
  std::vector<bool> presetJustThisTime;
  std::deque<std::pair<bool, bool>> answers;  // OK?, "Apply to all"?
  std::function<QMessageBox::StandardButton()> onStopQuestion;
  bool openFolder = false;
  int pageTotal = 0, pageDone = 0;
};

TEST_F(Conversion, OneJpegRecordIsOneOpenRenderClose) {
  Add("report.pdf", 5);
  openFolder = true;
  Convert();
  const std::vector<FakeCall> calls = FakeCalls();
  ASSERT_EQ(FakeCallNames(), (std::vector<std::string>{"OpenPDF", "ConvertPages", "ClosePDF"}));
  EXPECT_EQ(calls[0].path, "/pdfs/report.pdf");
  EXPECT_EQ(calls[1].handle, calls[0].handle);
  EXPECT_EQ(calls[1].path, (out + "/Image/report/").toStdString());
  EXPECT_EQ(calls[1].base, "report");
  EXPECT_EQ(std::tie(calls[1].xdpi, calls[1].ydpi, calls[1].first, calls[1].last),
            std::make_tuple(150, 150, 1, 5));
  EXPECT_EQ(calls[1].options.type, rastmond::OutputType::Jpeg);
  EXPECT_EQ(std::tie(calls[1].options.quality, calls[1].options.gray), std::make_tuple(75, false));
  EXPECT_FALSE(calls[1].options.replace);  // nothing to replace: a file that appears stays
  EXPECT_EQ(calls[2].handle, calls[0].handle);
  EXPECT_TRUE(QDir(out + "/Image/report").exists());
  EXPECT_EQ(messages, QStringList{kCompleted});
  EXPECT_EQ(dialogVisible, std::vector<bool>{false});  // the question stands alone
  EXPECT_EQ(opened, QStringList{out});
}

TEST_F(Conversion, RangesUncheckedRecordsAndGray) {
  TItemInfo* skipped = Add("skipped.pdf", 3);
  skipped->Checked = 0;
  TItemInfo* item = Add("scan.2010.pdf", 6, "1-2, 4");
  item->ColorDepth = 8;
  item->Resolution = 300;
  item->JpegQuality = 90;
  Convert();
  const std::vector<FakeCall> renders = Renders();
  ASSERT_EQ(renders.size(), 2u);
  EXPECT_EQ(std::tie(renders[0].first, renders[0].last), std::make_tuple(1, 2));
  EXPECT_EQ(std::tie(renders[1].first, renders[1].last), std::make_tuple(4, 4));
  EXPECT_EQ(renders[0].base, "scan.2010");
  EXPECT_EQ(renders[0].xdpi, 300);
  EXPECT_EQ(std::tie(renders[1].options.quality, renders[1].options.gray),
            std::make_tuple(90, true));
  EXPECT_EQ(renders[0].pages, (std::vector<int>{1, 2}));
  EXPECT_EQ(FakeCallNames(), (std::vector<std::string>{"OpenPDF", "ConvertPages", "ClosePDF",
                                                       "OpenPDF", "ConvertPages", "ClosePDF"}));
  EXPECT_EQ(pageTotal, 3);
  EXPECT_EQ(pageDone, 3);  // counted across both ranges
  EXPECT_FALSE(QDir(out + "/Image/skipped").exists());
}

TEST_F(Conversion, EngineFailuresAreReportedAndTheRunGoesOn) {
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"}) Add(name, 1);
  FakeRenderResults({-1, -2, -3, -7, 3});
  Convert();
  EXPECT_EQ(messages, (QStringList{"Internal error occurs while converting files.\n",
                                   "File is encrypted.\n", "No file copy rights.\n", kCompleted}));
  EXPECT_EQ(Renders().size(), 5u);
}

// A folder that takes no more files (a full disk, a quota, a read-only or forbidden folder)
// is told once with its reason and ends the run; a page that fails for its own reasons is told
// with its page, and the run goes on.
TEST_F(Conversion, FailuresSayWhyAndAFolderThatCannotBeWrittenEndsTheRun) {
  const QString internal = "Internal error occurs while converting files.\n";
  // A fresh run over a five-page and a one-page file.
  const auto twoFiles = [this] {
    SetUp();
    ClearItems();
    FakeReset();
    messages.clear();
    Add("a.pdf", 5);
    Add("b.pdf", 1);
  };
  for (const int error : {ENOSPC, EDQUOT, EROFS, EACCES, EPERM}) {
    for (const bool wholeCall : {false, true}) {
      twoFiles();
      if (wholeCall)  // the engine found the folder unwritable before the first page
        FakeCallFailure(-1, "cannot write into the folder: " + std::string(strerror(error)), error);
      else
        FakePageFailure(2, "cannot write the file: " + std::string(strerror(error)), error);
      Convert();
      EXPECT_EQ(messages, (QStringList{internal + "a.pdf: " + strerror(error), kCompleted}))
          << error;
      EXPECT_EQ(FakeCallNames(), (std::vector<std::string>{"OpenPDF", "ConvertPages", "ClosePDF"}))
          << error;
      EXPECT_EQ(pageDone, wholeCall ? 0 : 1) << error;  // no page after the failed one
      FakeReset();
    }
  }
  twoFiles();
  FakePageFailure(2, "the page could not be converted", 0);
  FakePageFailure(4, "the page took longer than 60 s", 0);
  Convert();
  // The first failure of the call is told; every page is tried, and the next record too.
  EXPECT_EQ(messages,
            (QStringList{internal + "a.pdf, page 2: the page could not be converted", kCompleted}));
  EXPECT_EQ(Renders().size(), 2u);
}

TEST_F(Conversion, AFileThatCannotBeOpenedIsReportedPerRange) {
  Add("broken.pdf", 9, "1,3,5-6");
  FakeOpenResult("/pdfs/broken.pdf", -1);
  Convert();
  EXPECT_EQ(messages, (QStringList{"File is invalid.\n", "File is invalid.\n", "File is invalid.\n",
                                   kCompleted}));
  EXPECT_TRUE(Renders().empty());
  EXPECT_FALSE(QDir(out + "/Image/broken").exists());
  // Each attempt closes what OpenPDF returned, then the handle it keeps (0).
  std::vector<int> closed;
  for (const FakeCall& c : FakeCalls())
    if (c.function == "ClosePDF") closed.push_back(c.handle);
  EXPECT_EQ(closed, (std::vector<int>{-1, 0, -1, 0, -1, 0}));
}

TEST_F(Conversion, EachImageTypeCallsItsEngineOperation) {
  using T = rastmond::OutputType;
  const std::pair<int, T> types[] = {{otPng, T::Png},       {otGif, T::Gif}, {otBmp, T::Bmp},
                                     {otPcx, T::Pcx},       {otTga, T::Tga}, {otTiff, T::Tiff},
                                     {otTiff, T::TiffMulti}};
  for (const auto& [code, type] : types) Add(QString("f%1.pdf").arg(code), 2)->OutputType = code;
  ItemList[5]->ColorDepth = 8;
  ItemList[5]->TiffCompression = 5;
  ItemList[6]->TiffOption = 1;
  Convert();
  std::vector<T> engineTypes;
  for (const FakeCall& r : Renders()) engineTypes.push_back(r.options.type);
  std::vector<T> expected;
  for (const auto& [code, type] : types) expected.push_back(type);
  EXPECT_EQ(engineTypes, expected);
  const FakeCall tiff = Renders()[5];
  EXPECT_EQ(std::tie(tiff.options.compression, tiff.options.gray), std::make_tuple(5, true));
}

TEST_F(Conversion, DocumentTypesGetOnePageList) {
  TItemInfo* item = Add("notes.pdf", 9, "1-3,5,7-9");
  item->OutputType = otRtf;
  item->OutputName = "notes.rtf";
  Convert();
  const std::vector<FakeCall> renders = Renders();
  ASSERT_EQ(renders.size(), 1u);
  EXPECT_EQ(renders[0].options.type, rastmond::OutputType::Rtf);
  EXPECT_EQ(renders[0].pages, (std::vector<int>{1, 2, 3, 5, 7, 8, 9}));
  EXPECT_EQ(renders[0].path, (out + "/Document/").toStdString());
  EXPECT_EQ(renders[0].base + renders[0].options.extension, "notes.rtf");
  EXPECT_EQ(pageDone, 7);
}

// Five records named r1..r5 whose first page image already exists.
struct Existing {
  static void Make(const QString& out, int count) {
    for (int i = 1; i <= count; ++i) {
      const QString name = QStringLiteral("r%1").arg(i);
      QDir().mkpath(out + "/Image/" + name);
      QFile file(out + "/Image/" + name + "/" + name + "-1.jpg");
      file.open(QIODevice::WriteOnly);
    }
  }
};

TEST_F(Conversion, TheFourAnswersOfTheOverwritePrompt) {
  const struct {
    bool ok, all;
    std::vector<std::string> bases;  // of r1, r2, r3 (r3's pages do not exist yet)
    int questions;
  } cases[] = {
      {true, false, {"r1", "r2", "r3"}, 2},        // OK, just this time: asked again
      {false, false, {"r1-0", "r2-0", "r3"}, 2},   // Cancel, just this time
      {true, true, {"r1", "r2", "r3"}, 1},         // OK to all: no more questions
      {false, true, {"r1-0", "r2-0", "r3-0"}, 1},  // Cancel to all: numbered, even r3
  };
  for (const auto& c : cases) {
    SetUp();
    ClearItems();
    const QString caseOut = out + QString::number(&c - cases);
    out = caseOut;
    Existing::Make(out, 2);
    for (int i = 1; i <= 3; ++i) Add(QStringLiteral("r%1.pdf").arg(i), 1);
    questions.clear();
    presetJustThisTime.clear();
    answers = {{c.ok, c.all}, {c.ok, c.all}};
    Convert();
    std::vector<std::string> bases;
    for (const FakeCall& r : Renders()) bases.push_back(r.base);
    EXPECT_EQ(bases, c.bases) << c.ok << c.all;
    ASSERT_EQ(questions.size(), static_cast<qsizetype>(c.questions));
    EXPECT_EQ(questions[0], "File 'r1-1.jpg' exists, replace it?");
    for (const bool preset : presetJustThisTime) EXPECT_TRUE(preset);
    FakeReset();
  }
}

TEST_F(Conversion, AKeptOutputTakesTheFirstFreeNumber) {
  Existing::Make(out, 1);
  QFile(out + "/Image/r1/r1-0-1.jpg").open(QIODevice::WriteOnly);
  Add("r1.pdf", 1);
  answers = {{false, false}};
  Convert();
  ASSERT_EQ(Renders().size(), 1u);
  EXPECT_EQ(Renders()[0].base, "r1-1");
}

// Closing the prompt without a button keeps the old files: the new pages take a numbered
// base, and the next conflict is asked again, whatever "Apply to all" showed.
TEST_F(Conversion, ThePromptClosedWithoutAButtonKeepsTheOldFiles) {
  for (const auto how :
       {PromptClose::Escape, PromptClose::CloseRequest, PromptClose::CloseWithApplyToAll}) {
    SetUp();
    ClearItems();
    out += QString::number(static_cast<int>(how));
    Existing::Make(out, 2);
    Add("r1.pdf", 1);
    Add("r2.pdf", 1);
    questions.clear();
    promptClose = how;
    Convert();
    std::vector<std::string> bases;
    for (const FakeCall& r : Renders()) bases.push_back(r.base);
    EXPECT_EQ(bases, (std::vector<std::string>{"r1-0", "r2-0"})) << static_cast<int>(how);
    EXPECT_EQ(questions.size(), 2) << static_cast<int>(how);
    FakeReset();
  }
}

TEST_F(Conversion, StopPausesTheWorkerAndAConfirmedStopEndsTheRun) {
  Add("long.pdf", 5);
  Add("later.pdf", 2);
  FakeBeforePage([](int page) {
    // The stop ends the run in page 2's report: no later page may be reached.
    if (page > 2) ADD_FAILURE() << "page " << page << " reached past the pause";
    if (page != 2) return;
    ClickQueued(running->ssSBStop);
    EXPECT_TRUE(WaitUntil([] { return running->Worker().PauseRequested(); }));
  });
  int doneWhilePaused = -1;
  onStopQuestion = [&] {
    // The worker waits in its report of page 2, which is not counted yet.
    EXPECT_TRUE(QTest::qWaitFor([] { return running->Worker().Paused(); }, 10000));
    doneWhilePaused = running->PagesDone();
    return QMessageBox::Yes;
  };
  Convert();
  EXPECT_EQ(doneWhilePaused, 1);
  EXPECT_EQ(pageDone, 1);
  EXPECT_EQ(messages, (QStringList{kStopQuestion, kStopped}));
  EXPECT_EQ(dialogVisible, (std::vector<bool>{true, false}));  // hidden once the worker ended
  // The later record is neither started nor opened.
  EXPECT_EQ(FakeCallNames(), (std::vector<std::string>{"OpenPDF", "ConvertPages", "ClosePDF"}));
}

TEST_F(Conversion, StopAnsweredNoResumesAndCloseButtonsAskTheSame) {
  for (const bool closeButton : {false, true}) {
    SetUp();
    ClearItems();
    Add("long.pdf", 5);
    messages.clear();
    static std::atomic<bool> asked;
    asked = false;
    FakeBeforePage([closeButton](int page) {
      if (page != 2) return;
      ClickQueued(closeButton ? running->ssSBClose : running->ssSBStop);
      EXPECT_TRUE(WaitUntil([] { return bool(asked); }));
    });
    onStopQuestion = [] {
      asked = true;
      return QMessageBox::No;
    };
    Convert();
    EXPECT_EQ(pageDone, 5);
    EXPECT_EQ(messages, (QStringList{kStopQuestion, kCompleted}));
    FakeReset();
  }
}

TEST_F(Conversion, TheRunEndingDuringTheStopQuestionClosesTheDialog) {
  for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    SetUp();
    ClearItems();
    Add("short.pdf", 1);
    messages.clear();
    FakeBeforePage([](int) {
      ClickQueued(running->ssSBStop);
      EXPECT_TRUE(WaitUntil([] { return running->Worker().PauseRequested(); }));
      running->Worker().SetPause(false);  // the page goes on despite the question
    });
    onStopQuestion = [answer] {
      EXPECT_TRUE(QTest::qWaitFor([] { return running->Worker().Finished(); }, 10000));
      return answer;
    };
    Convert();
    EXPECT_EQ(messages,
              (QStringList{kStopQuestion, answer == QMessageBox::Yes ? kStopped : kCompleted}));
    FakeReset();
  }
}

TEST_F(Conversion, PercentageAndPageLine) {
  TConvertForm1 dialog(nullptr, out);
  dialog.TimerProgTimer();  // before any record
  EXPECT_EQ(dialog.SkinProcess1->Image2()->width(), 0);
  const struct {
    int total;
    std::vector<int> pages;  // done, in order
    int width;
    const char* line;
  } cases[] = {
      {8, {6, 7}, 102, "Converting Page 7."},
      {8, {1, 2, 3, 4, 5, 6, 7, 8}, 411, "Converting Page 8."},
      {2, {1, 2, 3}, 411, "Converting Page 3."},  // never above 100 %
      {0, {1}, 0, "Converting Page 1."},
  };
  for (const auto& c : cases) {
    dialog.FileStarted("report.pdf", c.total);
    for (const int page : c.pages) dialog.PageDone(page);
    dialog.TimerProgTimer();
    EXPECT_EQ(dialog.SkinProcess1->Image2()->width(), c.width) << c.total;
    EXPECT_EQ(dialog.lblPage->text(), c.line);
  }
  EXPECT_EQ(dialog.lblFile->text(), "Converting report.pdf.");
}

TEST_F(Conversion, TheDialogsShowTheirTextsWhole) {
  TConvertForm1 dialog(nullptr, out);
  dialog.FileStarted("report.pdf", 5);
  dialog.PageDone(1);
  dialog.TimerProgTimer();
  EXPECT_EQ(ClippedTexts(&dialog), "");
  TReplaceMsgForm prompt(nullptr);
  prompt.SetQuestion("File 'report-1.jpg' exists, replace it?");
  EXPECT_EQ(ClippedTexts(&prompt), "");
}

// The worker reports to any observer: here one that records what it is told and answers the
// overwrite question itself.
struct RecordingObserver : ConvertObserver {
  void FileStarted(const QString& name, int total) override {
    events.push_back(QStringLiteral("start %1 %2").arg(name).arg(total));
  }
  void PageDone(int page) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(QStringLiteral("page %1").arg(page));
  }
  ReplaceAnswer AskReplace(const QString& question) override {
    events.push_back(question);
    return answer;
  }
  void Message(const QString& text) override { events.push_back(text.trimmed()); }
  void Fault(const QString& text) override { events.push_back("fault " + text); }
  void Finished() override { events.push_back("finished"); }
  QStringList Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  std::mutex mutex;
  QStringList events;
  ReplaceAnswer answer;
};

TEST_F(Conversion, TheWorkerTellsItsObserverAndTakesItsAnswers) {
  Existing::Make(out, 2);
  Add("r1.pdf", 2);
  Add("r2.pdf", 1);
  RecordingObserver observer;
  observer.answer = {false, true};  // Cancel to all: both records go to numbered bases
  {
    ConvertThread worker(&observer, out);
    worker.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return worker.Finished(); }, 10000));
  }
  EXPECT_EQ(observer.Events(),
            (QStringList{"start r1.pdf 2", "File 'r1-1.jpg' exists, replace it?", "page 1",
                         "page 2", "start r2.pdf 1", "page 1", "finished"}));
  std::vector<std::string> bases;
  for (const FakeCall& r : Renders()) bases.push_back(r.base);
  EXPECT_EQ(bases, (std::vector<std::string>{"r1-0", "r2-0"}));
}

// A paused worker waits in its page report until the pause is lifted, or until the stop
// wakes it; then no later page is reported.
TEST_F(Conversion, APausedWorkerWaitsUntilResumedOrStopped) {
  for (const bool stop : {false, true}) {
    SetUp();
    ClearItems();
    Add("long.pdf", 3);
    RecordingObserver observer;
    {
      ConvertThread worker(&observer, out);
      worker.SetPause(true);
      worker.Start();
      ASSERT_TRUE(QTest::qWaitFor([&] { return worker.Paused(); }, 10000));
      QTest::qWait(50);
      EXPECT_EQ(observer.Events(), QStringList{"start long.pdf 3"});  // page 1 not counted
      if (stop)
        worker.Stop();
      else
        worker.SetPause(false);
      ASSERT_TRUE(QTest::qWaitFor([&] { return worker.Finished(); }, 10000));
      EXPECT_FALSE(worker.Paused());
    }
    const QStringList expected =
        stop ? QStringList{"start long.pdf 3", "finished"}
             : QStringList{"start long.pdf 3", "page 1", "page 2", "page 3", "finished"};
    EXPECT_EQ(observer.Events(), expected);
    FakeReset();
  }
}

// The prompt answers for itself: OK or Cancel, with "Apply to all" only when a button gave it.
TEST_F(Conversion, ThePromptReturnsItsAnswer) {
  const struct {
    bool applyToAll;
    std::function<void(TReplaceMsgForm&)> close;
    int result;
    bool answeredToAll;
  } cases[] = {
      {false, [](TReplaceMsgForm& p) { p.ssSkinButton1Click(); }, 1, false},
      {true, [](TReplaceMsgForm& p) { p.ssSkinButton1Click(); }, 1, true},
      {true, [](TReplaceMsgForm& p) { p.btnCancelClick(); }, 2, true},
      {true, [](TReplaceMsgForm& p) { QTest::keyClick(&p, Qt::Key_Escape); }, 2, false},
      {true, [](TReplaceMsgForm& p) { p.close(); }, 2, false},
  };
  for (const auto& c : cases) {
    TReplaceMsgForm prompt(nullptr);
    prompt.SetQuestion("File 'report-1.jpg' exists, replace it?");
    QTimer::singleShot(0, &prompt, [&] {
      if (c.applyToAll) QTest::mouseClick(prompt.TntRadioButton1, Qt::LeftButton);
      c.close(prompt);
    });
    EXPECT_EQ(prompt.exec(), c.result) << (&c - cases);
    EXPECT_EQ(prompt.ApplyToAll(), c.answeredToAll) << (&c - cases);
  }
}

// A name of 240 bytes: letters with accents (one of them combined), emoji (surrogate pairs)
// and long runs without spaces.
QString LongName() {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  QString name = QString::fromUtf8("\xC3\xA9") + emoji + QString(100, u'a') + " " +
                 QString(60, u'b') + QString::fromUtf8("e\xCC\x81");
  while (name.toUtf8().size() + 6 < 240) name += emoji;
  while (name.toUtf8().size() + 6 < 240) name += u'c';
  return name + "-1.jpg";
}

// The question wraps, breaking only between whole characters, and the window grows so that
// every text shows whole and every control lies inside it.
TEST_F(Conversion, ThePromptWrapsALongNameAndKeepsEveryControlInside) {
  const QString name = LongName();
  ASSERT_EQ(name.toUtf8().size(), 240);
  const QString question = "File '" + name + "' exists, replace it?";
  TReplaceMsgForm prompt(nullptr);
  prompt.SetQuestion(question);
  prompt.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
  EXPECT_EQ(ClippedTexts(&prompt), "");
  const QStringList lines = prompt.lblMsg->Lines();
  EXPECT_GT(lines.size(), 2);
  EXPECT_EQ(lines.join(QString()), question);
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, question);
  qsizetype at = 0;
  for (const QString& line : lines) {
    graphemes.setPosition(at);
    EXPECT_TRUE(graphemes.isAtBoundary()) << "a line starts inside a character at " << at;
    at += line.size();
    QTextLayout alone(line.trimmed(), prompt.lblMsg->font());
    alone.beginLayout();
    QTextLine one = alone.createLine();
    one.setLineWidth(1e6);
    alone.endLayout();
    EXPECT_LE(one.naturalTextWidth(), prompt.lblMsg->width()) << "a line runs past the label";
  }
  // Top to bottom: the question, the radios, the buttons; each whole and inside the window.
  const QList<QWidget*> order{prompt.lblMsg, prompt.TntRadioButton1, prompt.TntRadioButton2,
                              prompt.btnOk};
  for (qsizetype i = 0; i + 1 < order.size(); ++i)
    EXPECT_LT(order[i]->geometry().bottom(), order[i + 1]->geometry().top()) << i;
  for (QWidget* control : order + QList<QWidget*>{prompt.btnCancel}) {
    EXPECT_TRUE(prompt.rect().contains(control->geometry())) << control->metaObject()->className();
    EXPECT_TRUE(control->isVisible());
  }
  for (QRadioButton* radio : {prompt.TntRadioButton1, prompt.TntRadioButton2})
    EXPECT_GE(radio->width(), radio->sizeHint().width()) << radio->text().toStdString();
  // The background grew with the window.
  EXPECT_EQ(prompt.ssSkinForm1->Glyph().size(), prompt.size());
  EXPECT_GT(prompt.height(), 226);
}

QString AccessibleName(QObject* object) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
  return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Screen readers name the prompt's radios and the progress dialog and its bar; the prompt
// opens with the focus, and its mark, on the checked "Just for this time".
TEST_F(Conversion, ControlsHaveAccessibleNamesAndThePromptFocusesTheCheckedRadio) {
  TReplaceMsgForm prompt(nullptr);
  prompt.SetQuestion("File 'report-1.jpg' exists, replace it?");
  EXPECT_EQ(AccessibleName(prompt.TntRadioButton1), "Apply to all");
  EXPECT_EQ(AccessibleName(prompt.TntRadioButton2), "Just for this time");
  prompt.show();
  prompt.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&prompt));
  EXPECT_EQ(QApplication::focusWidget(), prompt.TntRadioButton2);
  EXPECT_TRUE(prompt.TntRadioButton2->isChecked());
  const QImage focused = prompt.TntRadioButton2->grab().toImage();
  prompt.TntRadioButton1->setFocus();
  const QImage unfocused = prompt.TntRadioButton2->grab().toImage();
  EXPECT_NE(focused, unfocused) << "no focus mark on the focused radio";

  SetApplicationTitle("Ostrel PDF to JPEG");
  TConvertForm1 dialog(nullptr, out);
  EXPECT_EQ(dialog.windowTitle(), "Ostrel PDF to JPEG");
  EXPECT_EQ(AccessibleName(&dialog), "Conversion");
  EXPECT_EQ(AccessibleName(dialog.SkinProcess1), "Progress");
  SetApplicationTitle(QString());
}

}  // namespace
