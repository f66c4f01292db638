// The main window's commands with the real engine and dialogs: adding files from paths,
// folders, drops and the command line, converting, the help and web links and the about box.
#include <QAccessible>
#include <QDir>
#include <QMimeData>
#include <QTest>
#include <QWindow>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "About.h"
#include "AddFileTipMui_Unit1.h"
#include "Convert_Unit1.h"
#include "ConverterForm1_Unit1.h"
#include "MainWindowParts.h"
#include "MakePdf.h"
#include "MessageBox.h"
#include "ModalSeam.h"
#include "MuiContext.h"
#include "ReadJpeg.h"
#include "ReplaceMsg_Unit1.h"
#include "TestSupport.h"
#include "TextFits.h"

namespace {

// Each test builds a fresh main window over its own temp folder. Hooks stand in for message boxes,
// the shell, modal dialogs and file choosers, so the tests record what would be shown or opened
// instead of waiting on a person.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash lets file names be appended directly.
    root = QString::fromStdString(dir.Path().string()) + "/";
    // HOME and the config folder point into the test folder, so anything the window stores there
    // stays with the test.
    qputenv("HOME", QFile::encodeName(root + "home"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "home/.config"));
    context.Title = "T";
    context.StudioName = "Glimmerhof Studio";
    context.DataFolder = DATA_FOLDER;
    context.Version = "1.0.0";
    context.SupportLink = "https://www.glimmerhof.com/support/";
    context.HomeLink = "https://www.glimmerhof.com/";
    context.Copyright = QString::fromUtf16(COPYRIGHT_LINE);
    // The context is registered before the window is built; TearDown unregisters it.
    SetContextTag(&context);
    // Every message is recorded, a critical one with a "critical: " prefix so tests can tell
    // errors apart. Answering No declines any question, such as opening the output folder after
    // converting.
    SetMessageBoxHook([this](QWidget*, QMessageBox::Icon icon, const QString&, const QString& text,
                             QMessageBox::StandardButtons) {
      messages.push_back(text);
      if (icon == QMessageBox::Critical) messages.back().prepend("critical: ");
      return QMessageBox::No;
    });
    // Targets are recorded instead of opened.
    SetShellHook([this](const QString& target) { opened.push_back(target); });
    window = std::make_unique<TConverterForm1>(&context, "http://127.0.0.1:9/none.html");
    // MainWindowParts gives the tests the window's widgets and actions.
    ui = std::make_unique<MainWindowParts>(window.get());
  }
  // ui refers to the window's widgets, so it goes first. ItemList is shared by all tests and is
  // emptied here, and every hook is cleared so none points into this fixture after it ends.
  void TearDown() override {
    ui.reset();
    window.reset();
    ClearItems();
    SetContextTag(nullptr);
    SetMessageBoxHook(nullptr);
    SetModalHook(nullptr);
    SetChooserHook(nullptr);
    SetShellHook(nullptr);
  }
  QString Pdf(const QString& name, int pages) {
    // Makes the parent folder first, so names with subfolders such as f/b.PDF work; returns the
    // absolute path.
    QDir().mkpath(QFileInfo(root + name).path());
    EXPECT_TRUE(MakeSamplePdf((root + name).toStdString(), pages));
    return root + name;
  }
  // Runs every add-file dialog for real and records the paths each one was given.
  void CountDialogs() {
    // Each modal dialog is counted and then run with exec, so the dialog's own behaviour still
    // decides the result.
    SetModalHook([this](QDialog& dialog) {
      ++dialogs;
      return dialog.exec();
    });
  }
  QStringList Column(int column) {
    // The texts of one column over the top-level rows, in list order.
    QStringList texts;
    for (int i = 0; i < ui->TntLV->topLevelItemCount(); ++i)
      texts.push_back(ui->TntLV->topLevelItem(i)->text(column));
    return texts;
  }

  TempDir dir;
  QString root;
  MuiContext context;
  QStringList messages, opened;
  // Counted by CountDialogs.
  int dialogs = 0;
  // Declared before ui, so ui would be destroyed first even without TearDown's resets.
  std::unique_ptr<TConverterForm1> window;
  std::unique_ptr<MainWindowParts> ui;
};

TEST_F(Commands, AddingThreeFilesGivesCheckedRowsWithTheFirstFocused) {
  // Worked: pages 2, 5 and 9 give the ranges 1-2, 1-5 and 1-9; c.d.pdf keeps its inner dot, and
  // only its last extension becomes .jpg.
  window->AddFiles({Pdf("a.pdf", 2), Pdf("b.pdf", 5), Pdf("c.d.pdf", 9)}, true);
  EXPECT_EQ(Column(0), (QStringList{"a.pdf", "b.pdf", "c.d.pdf"}));
  EXPECT_EQ(Column(1), (QStringList{"JPEG Format", "JPEG Format", "JPEG Format"}));
  EXPECT_EQ(Column(2), (QStringList{"1-2", "1-5", "1-9"}));
  EXPECT_EQ(window->CheckedCount(), 3);
  EXPECT_EQ(ui->TntLV->currentItem(), ui->TntLV->topLevelItem(0));
  EXPECT_TRUE(ui->TntLV->topLevelItem(0)->isSelected());
  EXPECT_FALSE(ui->TntLV->isHidden());
  // ItemList holds one record per row, in row order.
  ASSERT_EQ(ItemList.size(), 3);
  EXPECT_EQ(ItemList[2]->OutputType, otJpeg);
  EXPECT_EQ(ItemList[2]->OutputName, "c.d.jpg");
  EXPECT_EQ(ItemList[2]->SourcePath, root + "c.d.pdf");
  EXPECT_TRUE(ui->ConvertAct->isEnabled());
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Commands, ACancelledAddLeavesTheListAndTheFocus) {
  window->AddFiles({Pdf("a.pdf", 2), Pdf("b.pdf", 3)}, true);
  ui->TntLV->setCurrentItem(ui->TntLV->topLevelItem(1));
  // The add dialog answers 2, and nothing of c.pdf is added.
  SetModalHook([](QDialog&) { return 2; });
  window->AddFiles({Pdf("c.pdf", 4)}, true);
  EXPECT_EQ(Column(0), (QStringList{"a.pdf", "b.pdf"}));
  // The current row stays on b, the one set before the cancelled add.
  EXPECT_EQ(ui->TntLV->currentItem(), ui->TntLV->topLevelItem(1));
  EXPECT_EQ(ItemList.size(), 2);
}

TEST_F(Commands, AFolderGivesItsPdfsByNameInAnyCase) {
  Pdf("f/b.PDF", 1);
  Pdf("f/A.pdf", 2);
  Pdf("f/c.Pdf", 3);
  Pdf("f/.hidden.pdf", 1);               // a name with a leading dot is a PDF too
  Pdf("f/sub/d.pdf", 1);                 // sub-folders are not searched
  QDir().mkpath(root + "f/folder.pdf");  // a folder named like a PDF is not a file
  std::ofstream((root + "f/notes.txt").toStdString()) << "x";
  CountDialogs();
  // One dialog for the whole folder, however many PDFs it holds.
  window->AddFolder(root + "f");
  EXPECT_EQ(dialogs, 1);
  // Names are ordered without regard to case, and the leading dot sorts before letters: .hidden,
  // A, b, c.
  EXPECT_EQ(Column(0), (QStringList{".hidden.pdf", "A.pdf", "b.PDF", "c.Pdf"}));
}

TEST_F(Commands, AFolderWithoutPdfsShowsNoDialog) {
  QDir().mkpath(root + "only/one");
  QDir().mkpath(root + "only/two");
  CountDialogs();
  window->AddFolder(root + "only");
  // A missing folder is passed over silently, like an empty one.
  window->AddFolder(root + "does-not-exist");
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(ui->TntLV->topLevelItemCount(), 0);
}

TEST_F(Commands, ADropOfFileFolderFileRunsThreeDialogsInOrder) {
  const QString a = Pdf("a.pdf", 1), b = Pdf("b.pdf", 2);
  Pdf("F/x.pdf", 3);
  Pdf("F/y.pdf", 4);
  const QString junk = root + "junk.dat";  // dropped files are not filtered; the engine refuses it
  std::ofstream(junk.toStdString()) << "not a pdf";
  CountDialogs();
  // Through the window system's drag and drop; the dialogs run once the drop has ended.
  QMimeData mime;
  // The dropped list mixes two files, a folder, a non-PDF and a remote URL.
  mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(root + "F"), QUrl::fromLocalFile(b),
                QUrl::fromLocalFile(junk), QUrl("https://example.com/remote.pdf")});
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QWindow* native = window->windowHandle();
  // Events go to the native window, so the drop takes Qt's drag-and-drop path to the form.
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(native, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(native, &drop);
  EXPECT_TRUE(drop.isAccepted());
  // Right after the drop no dialog has run: they are deferred until the drop has returned.
  EXPECT_EQ(dialogs, 0);
  // Waits up to 20 seconds for the three deferred dialogs.
  EXPECT_TRUE(QTest::qWaitFor([this] { return dialogs == 3; }, 20000));
  // The folder's PDFs take its place between a.pdf and b.pdf. Neither junk.dat nor the remote URL
  // gives a row, and no message is shown.
  EXPECT_EQ(Column(0), (QStringList{"a.pdf", "x.pdf", "y.pdf", "b.pdf"}));
  EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
}

TEST_F(Commands, StartupFilesAreAddedOnFirstShowWithFailuresReported) {
  // One startup file exists and the other does not.
  context.StartupFiles = {Pdf("good.pdf", 3), root + "missing.pdf"};
  window->show();
  // Startup files are added after the first show, so the test waits for the row.
  ASSERT_TRUE(QTest::qWaitFor([this] { return ui->TntLV->topLevelItemCount() == 1; }, 20000));
  // The missing file is reported once, with its full path.
  EXPECT_EQ(messages, QStringList{"Fail to open file '" + root + "missing.pdf'."});
  window->hide();
  window->show();  // shown again: nothing is added twice
  // Gives a second addition, if one were queued, time to run.
  QTest::qWait(50);
  EXPECT_EQ(ui->TntLV->topLevelItemCount(), 1);
}

TEST_F(Commands, ConvertCommitsTheFocusedRowAndConvertsTheCheckedOnes) {
  window->AddFiles({Pdf("a.pdf", 2), Pdf("b.pdf", 3)}, true);
  // b is unchecked and must not be converted.
  ui->TntLV->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  ui->edtResolution->setText("72");  // typed, not yet committed to the focused record a
  const QString out = root + "out";
  ui->edtOutputFolder->setText(out);
  // Dialogs run for real, so the conversion takes place.
  SetModalHook([](QDialog& dialog) { return dialog.exec(); });
  ui->ConvertAct->trigger();
  // The typed 72 reached row a's record when Convert was pressed.
  EXPECT_EQ(ItemList[0]->Resolution, 72);
  EXPECT_EQ(ItemList[0]->Checked, 1);
  EXPECT_EQ(ItemList[1]->Checked, 0);
  // Completion asks about opening the folder, and the hook answers No.
  EXPECT_EQ(messages, QStringList{"Conversion is completed. Open output folder?"});
  EXPECT_TRUE(opened.isEmpty());  // answered No
  // Converted pages land in the output folder under Image/<name>/.
  const JpegImage page = ReadJpeg((out + "/Image/a/a-2.jpg").toStdString());
  EXPECT_TRUE(page.ok);
  EXPECT_EQ(page.width, 612);  // letter width at 72 dpi
  EXPECT_TRUE(QFile::exists(out + "/Image/a/a-1.jpg"));
  // The unchecked b gets no folder at all.
  EXPECT_FALSE(QDir(out + "/Image/b").exists());
  // The list, its checks and its selection stay.
  EXPECT_EQ(window->CheckedCount(), 1);
  EXPECT_EQ(ui->TntLV->currentItem(), ui->TntLV->topLevelItem(0));
}

// The colour box shows the focused row's own mode as the focus moves, and every file is
// converted in the mode chosen for it.
TEST_F(Commands, EachFileIsConvertedInTheColourModeChosenForIt) {
  window->AddFiles({Pdf("a.pdf", 1), Pdf("b.pdf", 1), Pdf("c.pdf", 1)}, true);
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // The list gets the focus first, so the change of current row comes from the list.
  const auto focus = [this](int row) {
    ui->TntLV->setFocus();
    ui->TntLV->setCurrentItem(ui->TntLV->topLevelItem(row));
  };
  focus(0);
  ui->cboOutputColor->setFocus();
  // One step down from the default Colorfull is Gray, chosen here for row a.
  QTest::keyClick(ui->cboOutputColor, Qt::Key_Down);  // the user picks "Gray" for a
  EXPECT_EQ(ui->cboOutputColor->currentText(), "Gray");
  focus(1);
  // Row b shows its own mode, still the default.
  EXPECT_EQ(ui->cboOutputColor->currentText(), "Colorfull");
  window->AddFiles({Pdf("d.pdf", 1)}, true);  // adding leaves the focused row's mode shown
  EXPECT_EQ(ui->cboOutputColor->currentText(), "Colorfull");
  focus(0);
  // Row a shows its Gray again when it regains the focus.
  EXPECT_EQ(ui->cboOutputColor->currentText(), "Gray");
  // The focus ends on b, so the commit made by Convert goes to b, whose mode is unchanged.
  focus(1);
  const QString out = root + "out";
  ui->edtOutputFolder->setText(out);
  SetModalHook([](QDialog& dialog) { return dialog.exec(); });
  ui->ConvertAct->trigger();
  const struct {
    const char* file;
    int components;
  } expected[] = {{"a/a-1.jpg", 1}, {"b/b-1.jpg", 3}, {"c/c-1.jpg", 3}, {"d/d-1.jpg", 3}};
  for (const auto& e : expected) {
    const JpegImage page = ReadJpeg((out + "/Image/" + e.file).toStdString());
    EXPECT_TRUE(page.ok) << e.file;
    EXPECT_EQ(page.components, e.components) << e.file;
  }
  ui->ClearAllAct->trigger();
  // Clearing the list also empties the colour box.
  EXPECT_EQ(ui->cboOutputColor->count(), 0);  // empty again with the list
}

TEST_F(Commands, TheOpenCommandsOpenTheirTargets) {
  ui->edtOutputFolder->setText(root + "out");
  // Triggered in turn: open the output folder, the help, support and the home page.
  for (QAction* act : {ui->OpenAct, ui->HelpContentAct, ui->SupportAct, ui->HomePageAct})
    act->trigger();
  // The output folder is opened as typed, the help from the data folder, and the two links from
  // the context.
  EXPECT_EQ(opened, (QStringList{root + "out", QString(DATA_FOLDER) + "help.html",
                                 context.SupportLink, context.HomeLink}));
  QFile help(QString(DATA_FOLDER) + "help.html");
  // The help file really exists in the data folder and carries the program's title.
  ASSERT_TRUE(help.open(QIODevice::ReadOnly));
  EXPECT_TRUE(help.readAll().contains("Ostrel PDF to JPEG"));
}

TEST_F(Commands, TheAddCommandsUseTheChoosers) {
  const QString a = Pdf("a.pdf", 1);
  Pdf("dir/b.pdf", 2);
  QStringList titles;
  // The file chooser kind gets a.pdf; any other kind gets the folder dir.
  SetChooserHook([&](ChooserKind kind, const QString& title) {
    titles.push_back(title);
    return kind == ChooserKind::PdfFiles ? QStringList{a} : QStringList{root + "dir"};
  });
  ui->AddFileAct->trigger();
  ui->AddFolderAct->trigger();
  // An empty list stands for a cancelled chooser; this hook records no title.
  SetChooserHook([](ChooserKind, const QString&) { return QStringList{}; });  // cancelled
  ui->AddFileAct->trigger();
  ui->AddFolderAct->trigger();
  // Only the first two choosers' titles appear, because the later hook records nothing.
  EXPECT_EQ(titles, (QStringList{"Select PDF File", "Please Select PDF Folder"}));
  // The cancelled choosers added nothing.
  EXPECT_EQ(Column(0), (QStringList{"a.pdf", "b.pdf"}));
}

TEST_F(Commands, AboutShowsTheContextAndOpensOnlyItsLinks) {
  TAboutForm about(window.get());
  EXPECT_EQ(about.lblVersion->text(), "1.0.0");
  EXPECT_EQ(about.lblSupport->text(), context.SupportLink);
  EXPECT_EQ(about.lblHome->text(), context.HomeLink);
  EXPECT_EQ(about.lblCopyright->text(), context.Copyright);
  // The size of the banner image.
  EXPECT_EQ(about.TntImage1->pixmap().size(), QSize(396, 62));
  about.show();
  // An empty result means no label text is cut off.
  EXPECT_EQ(ClippedTexts(&about), "");
  for (QLabel* label : {about.lblVersion, about.lblCopyright, about.lblSupport, about.lblHome})
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(opened, (QStringList{context.SupportLink, context.HomeLink}));
}

TEST_F(Commands, AboutClosesWithOkAndWithTheCross) {
  // Each pair is a button member pointer and the dialog result expected from it: 1 for Ok, 2 for
  // the close cross.
  for (auto [button, expected] : {std::pair{&TAboutForm::ssSBOk, 1}, {&TAboutForm::ssSBClose, 2}}) {
    int visible = -1, result = -1;
    // button is captured explicitly because a lambda cannot capture a structured binding before
    // C++20.
    SetModalHook([&, button = button](QDialog& dialog) {
      auto& about = static_cast<TAboutForm&>(dialog);
      dialog.show();
      // Clicks the button through the member pointer on the shown dialog; the visibility and the
      // result are read right after, while still inside the hook.
      QTest::mouseClick(about.*button, Qt::LeftButton, {}, QPoint(5, 5));
      visible = dialog.isVisible();
      result = dialog.result();
      return result;
    });
    // The About command opens its dialog through the modal hook.
    window->AboutActExecute();
    EXPECT_EQ(visible, 0) << expected;
    EXPECT_EQ(result, expected);
  }
}

// A command that fails on its way (a dialog that cannot be built, a chooser or dialog that
// throws) is reported once; the window and the list stay.
TEST_F(Commands, AFailingCommandIsShownOnceAndTheListStays) {
  const QString a = Pdf("a.pdf", 2), b = Pdf("b.pdf", 3);
  // A dialog hook that throws instead of running the dialog.
  const auto failingHook = [](QDialog&) -> int { throw std::runtime_error("dialog broke"); };
  // Posts the action's trigger to the event loop, so the failure surfaces there rather than in the
  // test's call stack.
  const auto queued = [this](QAction* act) {
    return [act] { QMetaObject::invokeMethod(act, &QAction::trigger, Qt::QueuedConnection); };
  };
  // Each case injects one failure and then triggers one command; expected is text that the single
  // critical message must contain.
  const struct {
    const char* name;
    std::function<void()> inject, trigger;
    const char* expected;  // in the error's text
  } cases[] = {
      {"convert without the progress bar's picture",
       [this] { context.DataFolder = root + "no-data/"; },
       [this] { QTest::mouseClick(ui->btnConvert, Qt::LeftButton, {}, QPoint(5, 5)); },
       "progress.bmp"},
      {"about without its banner", [this] { context.DataFolder = root + "no-data/"; },
       queued(ui->AboutAct), "about.bmp"},
      {"add file",
       [] {
         SetChooserHook([](ChooserKind, const QString&) -> QStringList {
           throw std::runtime_error("chooser broke");
         });
       },
       queued(ui->AddFileAct), "chooser broke"},
      {"add folder",
       [] {
         SetChooserHook([](ChooserKind, const QString&) -> QStringList {
           throw std::runtime_error("chooser broke");
         });
       },
       queued(ui->AddFolderAct), "chooser broke"},
      {"drop", [&] { SetModalHook(failingHook); },
       [this] {
         QMimeData mime;
         mime.setUrls({QUrl::fromLocalFile(Pdf("c.pdf", 1))});
         QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton,
                               Qt::NoModifier);
         QCoreApplication::sendEvent(window->windowHandle(), &enter);
         QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
         QCoreApplication::sendEvent(window->windowHandle(), &drop);
       },
       "dialog broke"},
  };
  // Two rows that every case must leave in place.
  window->AddFiles({a, b}, true);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  for (const auto& c : cases) {
    messages.clear();
    // Restored before each case, so only the current case's injection applies.
    context.DataFolder = DATA_FOLDER;
    c.inject();
    c.trigger();
    // Waits up to 5 seconds for the first message.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !messages.isEmpty(); }, 5000)) << c.name;
    QCoreApplication::processEvents();  // what the failure left queued
    // Exactly one message per failure.
    ASSERT_EQ(messages.size(), 1) << c.name << ": " << messages.join("|").toStdString();
    EXPECT_TRUE(messages[0].startsWith("critical: ")) << c.name;
    EXPECT_TRUE(messages[0].contains(c.expected)) << c.name << ": " << messages[0].toStdString();
    EXPECT_TRUE(window->isVisible()) << c.name;
    EXPECT_EQ(Column(0), (QStringList{"a.pdf", "b.pdf"})) << c.name;
    // Hooks are cleared after each case, so the next case starts with none.
    SetModalHook(nullptr);
    SetChooserHook(nullptr);
  }
}

TEST_F(Commands, FailingStartupFilesAreShownOnceAndTheWindowStays) {
  context.StartupFiles = {Pdf("good.pdf", 3)};
  // Every dialog throws, including the one for the startup file.
  SetModalHook([](QDialog&) -> int { throw std::runtime_error("dialog broke"); });
  window->show();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !messages.isEmpty(); }, 5000));
  QCoreApplication::processEvents();
  // The thrown text reaches the message unchanged, marked critical, and only once.
  EXPECT_EQ(messages, QStringList{"critical: dialog broke"});
  EXPECT_TRUE(window->isVisible());
}

// The add-file dialog is centred on the main window where it is when the dialog appears, also
// when a window manager placed the main window after the dialog was made.
TEST_F(Commands, TheAddFileDialogIsCentredOnTheMainWindowWhenShown) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QPoint offset(-1, -1);
  // The hook moves the window after the dialog is made and before it shows, then measures the
  // offset between the two centres.
  SetModalHook([&](QDialog& dialog) {
    window->move(window->pos() + QPoint(137, 71));  // the window manager's placement
    dialog.show();
    offset = dialog.geometry().center() - window->geometry().center();
    return dialog.exec();
  });
  window->AddFiles({Pdf("a.pdf", 1)}, true);
  // At most one pixel off in x and y together, which leaves room for rounding the centre.
  EXPECT_LE(offset.manhattanLength(), 1) << offset.x() << "," << offset.y();
}

// --- The keyboard ---------------------------------------------------------------------------

// The window shown and active with three listed files, the first selected.
void ShowWithThreeFiles(TConverterForm1& window, const std::function<QString(int)>& pdf) {
  window.AddFiles({pdf(1), pdf(2), pdf(3)}, true);
  window.show();
  window.activateWindow();
  // Waits until the window is active, so key events go to it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST_F(Commands, KeysRunTheirActionsWhereTheyApply) {
  ShowWithThreeFiles(*window, [this](int i) { return Pdf(QString("k%1.pdf").arg(i), 1); });
  QStringList chooser;
  // Records each chooser's title and cancels it.
  SetChooserHook([&](ChooserKind, const QString& title) {
    chooser << title;
    return QStringList{};
  });
  // The cases run in order on one window, so each starts from what the one before left: three
  // rows, until Delete on the list removes them all.
  const struct {
    const char* name;
    QWidget* focus;
    QKeyCombination key;
    int rows, selected;
    QStringList asked, opened;
  } cases[] = {
      {"Delete in an edit edits", ui->edtResolution, Qt::Key_Delete, 3, 1, {}, {}},
      {"Ctrl+A in an edit selects its text", ui->edtResolution, Qt::CTRL | Qt::Key_A, 3, 1, {}, {}},
      {"Ctrl+A selects every row", ui->TntLV, Qt::CTRL | Qt::Key_A, 3, 3, {}, {}},
      {"Delete on the list deletes the selection", ui->TntLV, Qt::Key_Delete, 0, 0, {}, {}},
      {"Ctrl+O asks for files", ui->TntLV, Qt::CTRL | Qt::Key_O, 0, 0, {"Select PDF File"}, {}},
      {"F1 opens the help",
       ui->edtOutputFolder,
       Qt::Key_F1,
       0,
       0,
       {},
       {context.DataFolder + "help.html"}},
  };
  for (const auto& c : cases) {
    chooser.clear();
    opened.clear();
    c.focus->setFocus();
    // The combination is split into key and modifiers, as keyClick takes them.
    QTest::keyClick(c.focus, c.key.key(), c.key.keyboardModifiers());
    EXPECT_EQ(ui->TntLV->topLevelItemCount(), c.rows) << c.name;
    EXPECT_EQ(ui->TntLV->selectedItems().size(), c.selected) << c.name;
    EXPECT_EQ(chooser, c.asked) << c.name;
    EXPECT_EQ(opened, c.opened) << c.name;
  }
  // With the list empty, Delete and Select All are disabled, and so are their keys.
  EXPECT_FALSE(ui->DeleteAct->isEnabled());
  EXPECT_FALSE(ui->SelectAllAct->isEnabled());
}

TEST_F(Commands, TabGoesThroughTheWindowInReadingOrder) {
  ShowWithThreeFiles(*window, [this](int i) { return Pdf(QString("t%1.pdf").arg(i), 1); });
  // Fifteen stops: the list, the buttons, the fields and the menu buttons, then the list again,
  // which shows that the order closes into a cycle.
  const std::vector<QWidget*> expected = {
      ui->TntLV,       ui->btnAddFile, ui->btnAddFolder,   ui->btnSelect,     ui->btnDelete,
      ui->btnClearAll, ui->btnConvert, ui->cboOutputColor, ui->edtResolution, ui->edtOutputFolder,
      ui->btnBrowes,   ui->btnOpen,    ui->mnuFile,        ui->mnuHelp,       ui->TntLV};
  // Starting on the Help menu button, the first Tab wraps round to the list.
  ui->mnuHelp->setFocus();
  std::vector<QWidget*> seen;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    seen.push_back(QApplication::focusWidget());
  }
  // The whole sequence is compared first, then each step, for a readable failure that names the
  // focused widget's class.
  EXPECT_TRUE(seen == expected);
  for (std::size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i], expected[i])
        << "step " << i + 1 << ": " << (seen[i] ? seen[i]->metaObject()->className() : "none");
}

// Alt+F and Alt+H open their menus on the first entry from anywhere in the window, Escape
// gives the focus back; no Alt combination types into a field or picks a colour.
TEST_F(Commands, AltFAndAltHOpenTheMenusAndNoShortcutTypesIntoAField) {
  ShowWithThreeFiles(*window, [this](int i) { return Pdf(QString("m%1.pdf").arg(i), 1); });
  const struct {
    Qt::Key key;
    QMenu* menu;
    const char* first;
  } menus[] = {{Qt::Key_F, ui->TntMainMenuFile, "Add File"},
               {Qt::Key_H, ui->TntMainMenuHelp, "Help Content"}};
  // Four focus widgets times two menus.
  for (QWidget* focus :
       {static_cast<QWidget*>(ui->edtResolution), static_cast<QWidget*>(ui->cboOutputColor),
        static_cast<QWidget*>(ui->TntLV), static_cast<QWidget*>(ui->btnConvert)})
    for (const auto& m : menus) {
      const std::string name = focus->objectName().toStdString() + " " + m.first;
      focus->setFocus();
      QTest::keyClick(focus, m.key, Qt::AltModifier);
      // The menu opens asynchronously, so this waits up to 5 seconds.
      ASSERT_TRUE(QTest::qWaitFor([&] { return m.menu->isVisible(); }, 5000)) << name;
      EXPECT_EQ(QApplication::activePopupWidget(), m.menu) << name;
      ASSERT_NE(m.menu->activeAction(), nullptr) << name;
      // The menu opens with its first entry active.
      EXPECT_EQ(m.menu->activeAction()->text(), m.first) << name;
      QTest::keyClick(m.menu, Qt::Key_Escape);
      EXPECT_TRUE(QTest::qWaitFor([&] { return !m.menu->isVisible(); }, 5000)) << name;
      // Escape closes the menu and hands the focus back to where it was.
      EXPECT_EQ(QApplication::focusWidget(), focus) << name;
    }
  // Alt, Alt+Shift and Meta combinations that are bound to nothing.
  const QKeyCombination unbound[] = {Qt::ALT | Qt::Key_X, Qt::ALT | Qt::Key_5,
                                     Qt::ALT | Qt::SHIFT | Qt::Key_Q, Qt::META | Qt::Key_K,
                                     Qt::ALT | Qt::Key_G};
  for (QWidget* focus :
       {static_cast<QWidget*>(ui->edtResolution), static_cast<QWidget*>(ui->cboOutputColor)})
    for (const QKeyCombination key : unbound) {
      focus->setFocus();
      QTest::keyClick(focus, key.key(), key.keyboardModifiers());
    }
  // The resolution field still shows 150 and the colour box Colorfull: no combination typed or
  // picked anything.
  EXPECT_EQ(ui->edtResolution->text(), "150");
  EXPECT_EQ(ui->cboOutputColor->currentText(), "Colorfull");
  // The first record's depth stays at 24.
  EXPECT_EQ(ItemList[0]->ColorDepth, 24);
  EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
}

// The menu buttons show when they have the focus.
TEST_F(Commands, AFocusedMenuButtonShowsAMark) {
  ShowWithThreeFiles(*window, [this](int i) { return Pdf(QString("f%1.pdf").arg(i), 1); });
  ui->mnuFile->setFocus();
  // An image of the File menu button while it has the focus, compared with one taken after the
  // focus moves away.
  const QImage focused = ui->mnuFile->grab().toImage();
  ui->mnuHelp->setFocus();
  EXPECT_NE(focused, ui->mnuFile->grab().toImage());
}

TEST_F(Commands, SpaceAndReturnOnAFocusedButtonClickIt) {
  ShowWithThreeFiles(*window, [this](int i) { return Pdf(QString("s%1.pdf").arg(i), 1); });
  ui->btnSelect->setFocus();
  // Space on the focused Select All button selects all three rows.
  QTest::keyClick(ui->btnSelect, Qt::Key_Space);
  EXPECT_EQ(ui->TntLV->selectedItems().size(), 3);
  QTest::keyClick(ui->btnDelete, Qt::Key_A);  // no other key clicks
  EXPECT_EQ(ui->TntLV->topLevelItemCount(), 3);
  ui->btnDelete->setFocus();
  // Return on the focused Delete button deletes the selected rows.
  QTest::keyClick(ui->btnDelete, Qt::Key_Return);
  EXPECT_EQ(ui->TntLV->topLevelItemCount(), 0);
  // A focused button shows a mark that the unfocused one does not.
  ui->btnAddFile->setFocus();
  // Images of the same button with and without the focus must differ.
  const QImage focused = ui->btnAddFile->grab().toImage();
  ui->btnAddFolder->setFocus();
  EXPECT_NE(focused, ui->btnAddFile->grab().toImage());
}

// Every skinned button of every window, and the list, carry the caption a screen reader reads.
TEST_F(Commands, ButtonsAndTheListHaveAccessibleNames) {
  TAboutForm about(window.get());
  TReplaceMsgForm prompt(window.get());
  TAddFileTipForm adding(window.get());
  TConvertForm1 converting(window.get(), root);
  // The forms are built but not shown; every custom button in each must carry a name.
  for (QWidget* form :
       std::initializer_list<QWidget*>{window.get(), &about, &prompt, &adding, &converting})
    for (const TssCustomButton* button : form->findChildren<TssCustomButton*>())
      EXPECT_FALSE(button->accessibleName().isEmpty())
          << form->metaObject()->className() << " at " << button->x() << "," << button->y();
  // The names are the captions, such as Select All and Stop.
  EXPECT_EQ(ui->btnSelect->accessibleName(), "Select All");
  EXPECT_EQ(converting.ssSBStop->accessibleName(), "Stop");
  EXPECT_EQ(ui->TntLV->accessibleName(), "PDF files");
}

// What a screen reader gets from the main window: its skinned buttons are buttons that a press
// action clicks, disabled with their actions; its fields carry their labels' names.
TEST_F(Commands, AScreenReaderSeesButtonsAndNamedFields) {
  ShowWithThreeFiles(*window, [this](int i) { return Pdf(QString("r%1.pdf").arg(i), 1); });
  // The accessibility interface a screen reader would get for a widget.
  const auto reader = [](QObject* o) { return QAccessible::queryAccessibleInterface(o); };
  for (TssSkinButton* button : {ui->btnAddFile, ui->btnAddFolder, ui->btnSelect, ui->btnDelete,
                                ui->btnClearAll, ui->btnConvert, ui->btnBrowes, ui->btnOpen}) {
    EXPECT_EQ(reader(button)->role(), QAccessible::Button) << button->objectName().toStdString();
    // The reader's name equals the button's accessible name.
    EXPECT_EQ(reader(button)->text(QAccessible::Name), button->accessibleName());
  }
  const std::pair<QWidget*, QString> names[] = {{ui->edtResolution, "Resolution"},
                                                {ui->edtOutputFolder, "Output Folder"},
                                                {ui->edtJPEGQuality, "JPEG Quality (1-100)"},
                                                {ui->mnuFile, "File"},
                                                {ui->mnuHelp, "Help"}};
  for (const auto& [widget, name] : names)
    EXPECT_EQ(reader(widget)->text(QAccessible::Name), name) << name.toStdString();
  // A drop-down list's name is its current entry; its label reaches the reader as the list's
  // labelling relation, as for every field.
  for (QWidget* field :
       {static_cast<QWidget*>(ui->cboOutputColor), static_cast<QWidget*>(ui->edtResolution)}) {
    // Each field has exactly one labelling relation, which points to its label.
    const auto labels = reader(field)->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1) << field->objectName().toStdString();
    EXPECT_TRUE(labels[0]
                    .first->text(QAccessible::Name)
                    .startsWith(field == ui->edtResolution ? "Resolution" : "Output Color"));
  }

  const QString press = QAccessibleActionInterface::pressAction();
  // The press action runs Select All; the wait allows the action to take effect later.
  reader(ui->btnSelect)->actionInterface()->doAction(press);
  EXPECT_TRUE(QTest::qWaitFor([this] { return ui->TntLV->selectedItems().size() == 3; }, 5000));
  reader(ui->btnDelete)->actionInterface()->doAction(press);
  // Delete then removes every row.
  EXPECT_TRUE(QTest::qWaitFor([this] { return ui->TntLV->topLevelItemCount() == 0; }, 5000));
  QAccessibleInterface* convert = reader(ui->btnConvert);
  // With the list empty, Convert is disabled for the reader and offers no press action.
  EXPECT_TRUE(convert->state().disabled);
  EXPECT_FALSE(convert->actionInterface()->actionNames().contains(press));
}

}  // namespace
