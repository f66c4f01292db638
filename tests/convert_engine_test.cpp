/*
 * Runs the conversion dialog end to end against PDFs written into a temporary folder, then checks
 * the files left under the output folder and the message texts recorded along the way. Before each
 * test the fixture installs a context tag and a message-box hook that answers No. After each test
 * it clears the records and every hook. Each test writes its PDF, adds records with AddRecord,
 * sets its own modal or message hook where it needs other answers, and runs TConvertForm1 with
 * exec. Images land under <root>/out/Image/<stem>/, and text types under Document/.
 */
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <chrono>

#include <gtest/gtest.h>

#include "Convert_Unit1.h"
#include "Data_unit1.h"
#include "HostilePdf.h"
#include "MakePdf.h"
#include "MessageBox.h"
#include "ModalSeam.h"
#include "MuiContext.h"
#include "ReplaceMsg_Unit1.h"
#include "TestSupport.h"

namespace {

// A file that cannot be opened reads as an empty array, so a missing output fails the comparison
// instead of throwing.
QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every message is recorded and answered No.
class ConversionWithTheEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    context.DataFolder = DATA_FOLDER;
    SetContextTag(&context);
    // Answering No means the closing "Open output folder?" question never opens anything; texts
    // are kept in arrival order for the exact-list checks.
    SetMessageBoxHook([this](QWidget*, QMessageBox::Icon, const QString&, const QString& text,
                             QMessageBox::StandardButtons) {
      messages.push_back(text);
      return QMessageBox::No;
    });
  }
  void TearDown() override {
    // Records from NewItem are not held by the fixture, so they are cleared here; hooks go back to
    // null so the next test starts with none.
    ClearItems();
    SetMessageBoxHook(nullptr);
    SetModalHook(nullptr);
    SetContextTag(nullptr);
  }
  // A checked JPEG record of `name` (in the test's folder) at `dpi`.
  TItemInfo* AddRecord(const QString& name, int pages, int dpi) {
    TItemInfo* item = NewItem();
    item->FileName = name;
    // The record points at a file inside this test's folder, so each test must write that PDF
    // before converting.
    item->SourcePath = QString::fromStdString(dir.Path().string()) + "/" + name;
    item->PageCount = pages;
    item->OutputType = otJpeg;
    item->OutputName = OutputNameOf(name);
    item->Resolution = dpi;
    // Only checked records are converted.
    item->Checked = 1;
    return item;
  }

  TempDir dir;
  MuiContext context;
  QStringList messages;
};

TEST_F(ConversionWithTheEngine, WritesThePagesAndKeepsAnExistingImage) {
  int prompts = 0;
  SetModalHook([&](QDialog& dialog) {
    ++prompts;
    auto& prompt = dynamic_cast<TReplaceMsgForm&>(dialog);
    // Cancel with "Just for this time" keeps the old images, and the new pages take the numbered
    // base guide-0.
    prompt.btnCancelClick();  // keep, just this time
    return prompt.result();
  });

  const QString root = QString::fromStdString(dir.Path().string());
  ASSERT_TRUE(MakeSamplePdf((dir.Path() / "guide.pdf").string(), 3));
  AddRecord("guide.pdf", 3, 40);

  const QString folder = root + "/out/Image/guide/";
  // The first run writes guide-1..3; the second finds them, asks once, and writes guide-0-1..3.
  for (int run = 0; run < 2; ++run) {
    TConvertForm1 dialog(nullptr, root + "/out");
    dialog.exec();
  }
  QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  files.sort();
  EXPECT_EQ(files, (QStringList{"guide-0-1.jpg", "guide-0-2.jpg", "guide-0-3.jpg", "guide-1.jpg",
                                "guide-2.jpg", "guide-3.jpg"}));
  // One prompt covers the record's three existing pages, not one prompt per page.
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(messages, (QStringList{"Conversion is completed. Open output folder?",
                                   "Conversion is completed. Open output folder?"}));
  EXPECT_EQ(Read(folder + "guide-1.jpg").left(2), QByteArray("\xFF\xD8"));
  // The same page rendered at the same 40 dpi must give identical bytes, so the numbered copy
  // equals the original.
  EXPECT_EQ(Read(folder + "guide-1.jpg"),
            Read(folder + "guide-0-1.jpg"));  // same page, same settings
}

// Escape on the prompt keeps the user's files: the new pages go under a numbered base.
TEST_F(ConversionWithTheEngine, EscapeOnThePromptKeepsTheOldFiles) {
  SetModalHook([](QDialog& dialog) {
    // The zero-delay timer fires only once the prompt's own exec loop runs, so the Escape reaches
    // the open prompt.
    QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    return dialog.exec();
  });
  const QString root = QString::fromStdString(dir.Path().string());
  ASSERT_TRUE(MakeSamplePdf((dir.Path() / "report.pdf").string(), 5));
  const QString folder = root + "/out/Image/report/";
  QDir().mkpath(folder);
  for (int page = 1; page <= 5; ++page) {
    QFile old(folder + QStringLiteral("report-%1.jpg").arg(page));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the user's own page " + QByteArray::number(page));
  }
  AddRecord("report.pdf", 5, 30);
  {
    TConvertForm1 dialog(nullptr, root + "/out");
    dialog.exec();
  }
  // The originals must be unchanged, and each numbered copy must start with the same two bytes the
  // first test expects of an image.
  for (int page = 1; page <= 5; ++page) {
    EXPECT_EQ(Read(folder + QStringLiteral("report-%1.jpg").arg(page)),
              "the user's own page " + QByteArray::number(page));
    EXPECT_EQ(Read(folder + QStringLiteral("report-0-%1.jpg").arg(page)).left(2),
              QByteArray("\xFF\xD8"));
  }
}

// Stop on a page that never finishes: the dialog asks whether to open the folder within a
// second of the user's Yes, and only complete pages stay.
TEST_F(ConversionWithTheEngine, StopOnAPageThatNeverFinishesEndsAtOnce) {
  const QString root = QString::fromStdString(dir.Path().string());
  ASSERT_TRUE(MakeHostilePdf((dir.Path() / "endless.pdf").string(), Hostile::Fanout));
  AddRecord("endless.pdf", 3, 30);
  std::chrono::steady_clock::time_point answered, stopped;
  SetMessageBoxHook([&](QWidget*, QMessageBox::Icon, const QString&, const QString& text,
                        QMessageBox::StandardButtons) {
    messages.push_back(text);
    // The stop question is recognised by its opening words; any other text is taken as the final
    // message and stamps `stopped`.
    if (text.startsWith("Are your sure")) {
      answered = std::chrono::steady_clock::now();
      return QMessageBox::Yes;
    }
    stopped = std::chrono::steady_clock::now();
    return QMessageBox::No;
  });
  const QString folder = root + "/out/Image/endless/";
  {
    TConvertForm1 dialog(nullptr, root + "/out");
    QTimer poll;  // once page 1 is written, page 2 is being drawn: the user presses Stop
    QObject::connect(&poll, &QTimer::timeout, [&] {
      // Polling every 10 ms until page 1 exists, then clicking Stop 200 ms later, places the stop
      // while page 2 is still being drawn.
      if (!QFile::exists(folder + "endless-1.jpg")) return;
      poll.stop();
      QTimer::singleShot(200, &dialog, [&] {
        QTest::mouseClick(dialog.ssSBStop, Qt::LeftButton, {}, QPoint(5, 5));
      });
    });
    poll.start(10);
    dialog.exec();
  }
  EXPECT_EQ(messages, (QStringList{"Are your sure to stop the conversion?",
                                   "Conversion stoped. Open output folder?"}));
  // The gap from Yes to the final message bounds how long the stop may wait on the unfinished
  // page.
  EXPECT_LT(stopped - answered, std::chrono::seconds(1));
  // No partial file for page 2 may remain.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"endless-1.jpg"});
}

// A PDF whose name is near the file system's 255 bytes: its page names lose the end of the
// stem (whole characters only), keep their numbers, and a kept output still gets its own
// numbered names.
TEST_F(ConversionWithTheEngine, ANameNearTheLimitIsShortenedAndKeepsItsPageNumbers) {
  QStringList questions;
  SetModalHook([&](QDialog& dialog) {
    auto& prompt = dynamic_cast<TReplaceMsgForm&>(dialog);
    questions.push_back(prompt.lblMsg->text());
    prompt.btnCancelClick();  // keep, just this time
    return prompt.result();
  });
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  const QString stem = QString::fromUtf8("\xC3\xA9") + emoji + QString(240, u'a') + emoji;
  // Pinning the stem at 250 bytes makes the PDF's own name 254 bytes, so the source itself still
  // fits the limit.
  ASSERT_EQ(stem.toUtf8().size(), 250);
  const QString name = stem + ".pdf";
  ASSERT_TRUE(MakeSamplePdf((dir.Path() / name.toStdString()).string(), 3));
  AddRecord(name, 3, 30);
  const QString root = QString::fromStdString(dir.Path().string());
  for (int run = 0; run < 2; ++run) {
    TConvertForm1 dialog(nullptr, root + "/out");
    dialog.exec();
  }
  // "-1.jpg" leaves 249 bytes, "-0" and "-3.jpg" 247: both fall inside the last emoji.
  const QString kept = stem.chopped(emoji.size());
  const QString folder = root + "/out/Image/" + stem + "/";
  QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  files.sort();
  QStringList expected;
  // First run: kept-1..3; second run, after Cancel: kept-0-1..3.
  for (const QString& base : {kept, kept + "-0"})
    for (int page = 1; page <= 3; ++page)
      expected.push_back(base + QStringLiteral("-%1.jpg").arg(page));
  expected.sort();
  EXPECT_EQ(files, expected);
  for (const QString& file : files) {
    // Each name, encoded for the file system, must stay within 255 bytes.
    EXPECT_LE(QFile::encodeName(file).size(), 255);
    EXPECT_EQ(Read(folder + file).left(2), QByteArray("\xFF\xD8"));
  }
  // The prompt quotes the shortened name of page 1, not the full stem.
  EXPECT_EQ(questions, QStringList{"File '" + kept + "-1.jpg' exists, replace it?"});
  EXPECT_EQ(messages, (QStringList{"Conversion is completed. Open output folder?",
                                   "Conversion is completed. Open output folder?"}));
}

TEST_F(ConversionWithTheEngine, EveryOutputTypeConverts) {
  const QString root = QString::fromStdString(dir.Path().string());
  ASSERT_TRUE(MakeSamplePdf((dir.Path() / "guide.pdf").string(), 2));
  const struct {
    int type;
    const char* outputName;
    QStringList files;  // below the output folder
  } cases[] = {
      {otTxt, "guide.txt", {"Document/guide.txt"}},
      {otWord, "guide.doc", {"Document/guide.doc"}},
      {otRtf, "guide.rtf", {"Document/guide.rtf"}},
      {otPng, "guide.jpg", {"Image/guide/guide-1.png", "Image/guide/guide-2.png"}},
      {otGif, "guide.jpg", {"Image/guide/guide-1.gif", "Image/guide/guide-2.gif"}},
      {otBmp, "guide.jpg", {"Image/guide/guide-1.bmp", "Image/guide/guide-2.bmp"}},
      {otPcx, "guide.jpg", {"Image/guide/guide-1.pcx", "Image/guide/guide-2.pcx"}},
      {otTga, "guide.jpg", {"Image/guide/guide-1.tga", "Image/guide/guide-2.tga"}},
      {otTiff, "guide.jpg", {"Image/guide/guide-1.tif", "Image/guide/guide-2.tif"}},
  };
  for (const auto& c : cases) {
    // Each type writes into its own folder named by its number, so earlier runs leave no files to
    // prompt about.
    const QString out = root + "/out" + QString::number(c.type);
    TItemInfo* item = AddRecord("guide.pdf", 2, 30);
    item->OutputType = c.type;
    // Image cases keep "guide.jpg" as the output name; the extension of the pages follows
    // OutputType alone.
    item->OutputName = c.outputName;
    messages.clear();
    {
      TConvertForm1 dialog(nullptr, out);
      dialog.exec();
    }
    EXPECT_EQ(messages, QStringList{"Conversion is completed. Open output folder?"}) << c.type;
    for (const QString& file : c.files)
      EXPECT_GT(QFileInfo(out + "/" + file).size(), 0) << file.toStdString();
    // Clearing after each case leaves exactly one record for the next run.
    ClearItems();
  }
  // These paths read the text and RTF runs only where otTxt and otRtf have the numbers 0 and 2,
  // because each folder name is built from the type.
  EXPECT_TRUE(Read(root + "/out0/Document/guide.txt").contains("Page 2"));
  EXPECT_TRUE(Read(root + "/out2/Document/guide.rtf").startsWith("{\\rtf1"));
}

}  // namespace
