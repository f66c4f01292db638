/*
 * Qt tests of the converter's main window, driven through its actions and child widgets instead of
 * real clicks. The fixture points HOME at a temporary folder and routes every message box into a
 * list. It builds the window with an ad address that nothing answers, and reaches the window's
 * children through MainWindowParts. Tests add records with Add, pick rows with Select, and compare
 * the enabled actions, the records in ItemList and the per-record settings. A small local HTTP
 * server checks that the side panel opens only for its own page and never runs the page's script.
 */
#include <QHeaderView>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include "ConverterForm1_Unit1.h"
#include "Helpfunction.h"
#include "MainWindowParts.h"
#include "MessageBox.h"
#include "ModalSeam.h"
#include "MuiContext.h"
#include "TestSupport.h"
#include "TextFits.h"

namespace {

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default output folder is created under this HOME, so each test gets a fresh one; the
    // first test expects HOME/Documents/<StudioName>/<Title>.
    qputenv("HOME", QByteArray::fromStdString(home.Path().string()));
    context.Title = "T";
    context.StudioName = "Glimmerhof Studio";
    // Every message box is answered Ok at once and recorded as "caption: text", so TypingChecks
    // can compare the list against "warning: ..." strings instead of waiting on a dialog.
    SetMessageBoxHook([this](QWidget*, QMessageBox::Icon, const QString& caption,
                             const QString& text, QMessageBox::StandardButtons) {
      messages.push_back(caption + ": " + text);
      return QMessageBox::Ok;
    });
    // An address nothing answers: the panel stays closed unless a test serves one.
    window = std::make_unique<TConverterForm1>(&context, "http://127.0.0.1:9/none.html");
    // The parts object is built from the window, so it is made after the window and released
    // before it in TearDown.
    ui = std::make_unique<MainWindowParts>(window.get());
  }
  // The message hook's lambda captures this, so it must be cleared before the fixture dies or a
  // later box would write into a destroyed list; ClearItems runs once the window that shows the
  // records is gone.
  void TearDown() override {
    ui.reset();
    window.reset();
    ClearItems();
    SetMessageBoxHook(nullptr);
    SetChooserHook(nullptr);
  }
  // Each record claims 4 pages and JPEG output, so its row shows "JPEG Format" in column 1 and
  // "1-4" in column 2; AddRow inserts the row and UpdateListView refreshes the actions.
  TItemInfo* Add(const QString& name) {
    TItemInfo* item = NewItem();
    item->FileName = name;
    item->SourcePath = "/pdfs/" + name;
    item->PageCount = 4;
    item->OutputType = otJpeg;
    item->OutputName = OutputNameOf(name);
    window->AddRow(item);
    window->UpdateListView();
    return item;
  }
  // The order is Convert, Delete, Clear All, Check All, Uncheck All, Select All; with every row
  // checked, for example, Check All is the one false entry.
  std::vector<bool> Enabled() {
    std::vector<bool> states;
    for (QAction* a : {ui->ConvertAct, ui->DeleteAct, ui->ClearAllAct, ui->CheckAllAct,
                       ui->UncheckAllAct, ui->SelectAllAct})
      states.push_back(a->isEnabled());
    return states;
  }
  // Focus moves with NoUpdate so moving it does not change the selection; the focused row need not
  // be among the selected ones, which lets tests split focus from selection.
  void Select(std::initializer_list<int> rows, int focus) {
    ui->TntLV->clearSelection();
    ui->TntLV->setCurrentItem(ui->TntLV->topLevelItem(focus), 0, QItemSelectionModel::NoUpdate);
    for (int r : rows) ui->TntLV->topLevelItem(r)->setSelected(true);
  }

  TempDir home;
  MuiContext context;
  QStringList messages;
  std::unique_ptr<TConverterForm1> window;
  std::unique_ptr<MainWindowParts> ui;
};

TEST_F(MainWindow, StartsEmptyWithTheDefaultOutputFolder) {
  EXPECT_TRUE(ui->TntLV->isHidden());
  EXPECT_FALSE(ui->FaceImage->isHidden());
  // With no rows, all six row actions are off.
  EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false, false, false, false}));
  for (QAction* a :
       {ui->AddFileAct, ui->AddFolderAct, ui->OpenAct, ui->BrowseAct, ui->HelpContentAct,
        ui->SupportAct, ui->HomePageAct, ui->AboutAct, ui->MinAct, ui->ExitAct})
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  const QString folder =
      QString::fromStdString(home.Path().string()) + "/Documents/Glimmerhof Studio/T";
  EXPECT_EQ(ui->edtOutputFolder->text(), folder);
  EXPECT_TRUE(QDir(folder).exists());
  EXPECT_EQ(ui->lblTitle->text(), "T");
  EXPECT_EQ(ClippedTexts(window.get()), "");
  // The unanswered ad address keeps the panel at width 0.
  EXPECT_EQ(ui->CppWebBrowser1->width(), 0);
}

TEST_F(MainWindow, ActionsFollowTheRowsAndTheirChecks) {
  Add("a.pdf");
  Add("b.pdf");
  EXPECT_FALSE(ui->TntLV->isHidden());
  EXPECT_TRUE(ui->FaceImage->isHidden());
  EXPECT_EQ(ui->TntLV->topLevelItem(1)->text(1), "JPEG Format");
  EXPECT_EQ(ui->TntLV->topLevelItem(1)->text(2), "1-4");
  // Row 0 was focused and selected by the first addition.
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, false, true, true}));
  ui->TntLV->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  // One unchecked row turns Check All on while Uncheck All stays on.
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true, true, true}));
  ui->UncheckAllAct->trigger();
  // No row checked: Convert and Uncheck All go off, Check All stays on.
  EXPECT_EQ(Enabled(), (std::vector<bool>{false, true, true, true, false, true}));
  ui->CheckAllAct->trigger();
  EXPECT_EQ(window->CheckedCount(), 2);
}

TEST_F(MainWindow, DeleteOneSomeOrAll) {
  TItemInfo* a = Add("a.pdf");
  TItemInfo* b = Add("b.pdf");
  TItemInfo* c = Add("c.pdf");
  Add("d.pdf");
  Select({3}, 3);  // the last row: the one before takes focus and selection
  window->DeleteActExecute();
  EXPECT_EQ(ItemList, (QList<TItemInfo*>{a, b, c}));
  EXPECT_EQ(window->FocusedItem(), c);
  EXPECT_EQ(ui->TntLV->selectedItems().size(), 1);
  Select({1}, 0);  // one row picked, another focused: the picked one goes
  window->DeleteActExecute();
  EXPECT_EQ(ItemList, (QList<TItemInfo*>{a, c}));
  TItemInfo* e = Add("e.pdf");
  // Rows 0 and 2 are a and e; c is left and becomes the only selected row.
  Select({0, 2}, 2);
  window->DeleteActExecute();
  EXPECT_EQ(ItemList, (QList<TItemInfo*>{c}));
  EXPECT_EQ(ui->TntLV->selectedItems(), (QList<QTreeWidgetItem*>{ui->TntLV->topLevelItem(0)}));
  Select({0}, 0);  // the only row
  window->DeleteActExecute();
  EXPECT_TRUE(ItemList.isEmpty());
  EXPECT_FALSE(ui->FaceImage->isHidden());
  EXPECT_EQ(ui->cboOutputColor->count(), 0);  // no row, no colour mode to show
  Add("f.pdf");
  Add("g.pdf");
  ui->SelectAllAct->trigger();
  window->DeleteActExecute();  // as Clear All
  EXPECT_TRUE(ItemList.isEmpty());
  EXPECT_EQ(ui->cboOutputColor->count(), 0);
  EXPECT_EQ(ui->TntLV->topLevelItemCount(), 0);
  (void)e;
}

// Closing the window empties ItemList and the startup file list even with rows still shown.
TEST_F(MainWindow, ClosingFreesTheRecords) {
  Add("a.pdf");
  Add("b.pdf");
  context.StartupFiles = {"x.pdf"};
  window->close();
  EXPECT_TRUE(ItemList.isEmpty());
  EXPECT_TRUE(context.StartupFiles.isEmpty());
}

// Refused text brings back the last value (150 or 75) with one warning; accepted text stays as
// typed, leading zero and all. A 12-digit number is refused, and "10" is accepted while typing
// even though it is below 20.
TEST_F(MainWindow, TypingChecks) {
  const QString res = "warning: Please input number between 20 and 600";
  const QString qual = "warning: Please input number between 1 and 100";
  const struct {
    QLineEdit* edit;
    const char* typed;
    bool refused;
    const char* after;
  } cases[] = {
      {ui->edtResolution, "x", true, "150"},
      {ui->edtResolution, "700", true, "150"},
      {ui->edtResolution, "10", false, "10"},
      {ui->edtResolution, "0300", false, "0300"},
      {ui->edtResolution, "123456789012", true, "150"},
      {ui->edtResolution, "-5", true, "150"},
      {ui->edtJPEGQuality, "101", true, "75"},
      {ui->edtJPEGQuality, "123456789012", true, "75"},
      {ui->edtJPEGQuality, "5", false, "5"},
      {ui->edtJPEGQuality, "", false, ""},
  };
  for (const auto& c : cases) {
    messages.clear();
    c.edit->setText(c.typed);
    EXPECT_EQ(messages,
              c.refused ? QStringList{c.edit == ui->edtResolution ? res : qual} : QStringList{})
        << c.typed;
    EXPECT_EQ(c.edit->text(), c.after) << c.typed;
  }
}

TEST_F(MainWindow, SettingsBelongToTheFocusedRecord) {
  EXPECT_EQ(ui->cboOutputColor->count(), 0);  // empty exactly while the list is
  TItemInfo* a = Add("a.pdf");
  TItemInfo* b = Add("b.pdf");
  EXPECT_EQ(ui->cboOutputColor->currentText(), "Colorfull");
  Select({0}, 0);
  ui->cboOutputColor->setCurrentIndex(1);
  window->cboOutputColorSelect();  // the user picks "Gray" for A
  EXPECT_EQ(a->ColorDepth, 8);
  Select({1}, 1);
  EXPECT_EQ(ui->cboOutputColor->currentText(), "Colorfull");  // the box shows B's own mode
  EXPECT_EQ(b->ColorDepth, 24);
  Select({0}, 0);
  EXPECT_EQ(ui->cboOutputColor->currentText(), "Gray");
  // The focus moved without the selection: the box follows the focus.
  ui->TntLV->setCurrentItem(ui->TntLV->topLevelItem(1), 0, QItemSelectionModel::NoUpdate);
  EXPECT_EQ(ui->cboOutputColor->currentText(), "Colorfull");
  Select({0}, 0);
  Add("c.pdf");  // a new record changes neither the focused A nor the box
  EXPECT_EQ(ui->cboOutputColor->currentText(), "Gray");
  EXPECT_EQ(a->ColorDepth, 8);

  // The resolution is not stored while typing: moving to B drops it, and A keeps 150.
  ui->edtResolution->setText("300");  // typed for A, then B selected: discarded
  Select({1}, 1);
  EXPECT_EQ(ui->edtResolution->text(), "150");
  EXPECT_EQ(a->Resolution, 150);

  // The page-range cell is emptied here; the commit below is expected to refill it as "1-4" from
  // the record.
  QTreeWidgetItem* row = window->RowOf(b);
  row->setText(2, "");
  ui->edtResolution->setText("10");
  window->CommitItemSettings(row, b);  // below the range: the stored value comes back
  EXPECT_EQ(ui->edtResolution->text(), "150");
  EXPECT_EQ(b->Resolution, 150);
  // "0300" is accepted on commit and stored as 300.
  ui->edtResolution->setText("0300");
  ui->edtJPEGQuality->setText("90");
  window->CommitItemSettings(row, b);
  EXPECT_EQ(b->Resolution, 300);
  EXPECT_EQ(b->JpegQuality, 90);
  EXPECT_EQ(row->text(2), "1-4");
  EXPECT_EQ(b->PageText, "1-4");
}

TEST_F(MainWindow, BrowseSetsTheOutputFolderUnlessCancelled) {
  QString asked;
  SetChooserHook([&](ChooserKind, const QString& title) {
    asked = title;
    return QStringList{"/chosen/folder"};
  });
  window->BrowseActExecute();
  EXPECT_EQ(asked, "Please Select Output Folder");
  EXPECT_EQ(ui->edtOutputFolder->text(), "/chosen/folder");
  // An empty list from the chooser stands for Cancel: the folder stays as it was.
  SetChooserHook([](ChooserKind, const QString&) { return QStringList{}; });
  window->BrowseActExecute();
  EXPECT_EQ(ui->edtOutputFolder->text(), "/chosen/folder");
}

// Runs without the fixture; the file chooser and the shell open are reached only through their
// hooks, while GetDocumentsFolder is called directly.
TEST(ShellHelpers, ChoosersAndOpenGoThroughTheSeam) {
  QString asked;
  ChooserKind kind{};
  SetChooserHook([&](ChooserKind k, const QString& title) {
    kind = k;
    asked = title;
    return QStringList{"/a/one.pdf", "/a/TWO.PDF"};
  });
  EXPECT_EQ(ChoosePdfFiles(nullptr), (QStringList{"/a/one.pdf", "/a/TWO.PDF"}));
  EXPECT_EQ(asked, "Select PDF File");
  EXPECT_EQ(kind, ChooserKind::PdfFiles);
  SetChooserHook(nullptr);
  QStringList opened;
  SetShellHook([&](const QString& target) { opened.push_back(target); });
  ShellOpen(nullptr, "");  // handed over unchanged
  ShellOpen(nullptr, "http://www.glimmerhof.com/support.html");
  SetShellHook(nullptr);
  EXPECT_EQ(opened, (QStringList{"", "http://www.glimmerhof.com/support.html"}));
  QString documents;
  EXPECT_TRUE(GetDocumentsFolder(documents));
  EXPECT_FALSE(documents.isEmpty());
}

// Serves one page, or a redirect to another path, on a local port. The page's script would
// replace the heading, so its text shows whether scripts ran.
struct PageServer : QTcpServer {
  // The page's source text contains both "by a script" and "document", so finding either in the
  // panel means the script either ran or was shown as text.
  static constexpr char body[] =
      "<html><body><h1 id='h'>Ostrel Pro</h1>"
      "<script>document.getElementById('h').textContent = 'Replaced' + ' by a script';"
      "document.write('Written' + ' by a script');</script></body></html>";
  bool redirect = false;
  QStringList paths;  // asked for, in order
  // Listens on any free port on localhost; Address reads it back through serverPort.
  PageServer() {
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, [this] {
      QTcpSocket* socket = nextPendingConnection();
      connect(socket, &QTcpSocket::readyRead, [this, socket] {
        const QByteArray request = socket->readAll();
        // Only a request for /ad.html counts as the first one, so a redirect to /other.html is
        // answered with the page itself.
        const bool first = request.startsWith("GET /ad.html");
        // The path is the second space-separated token of the request line, e.g. "/ad.html" from
        // "GET /ad.html HTTP/1.1".
        paths << QString::fromLatin1(request.split(' ').value(1));
        const QByteArray page(body);
        if (redirect && first)
          socket->write("HTTP/1.1 302 Found\r\nLocation: /other.html\r\nContent-Length: 0\r\n\r\n");
        else
          socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                        QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
        socket->disconnectFromHost();
      });
    });
  }
  QString Address() const { return QString("http://127.0.0.1:%1/ad.html").arg(serverPort()); }
};

TEST_F(MainWindow, TheWebPanelOpensForItsOwnPageOnly) {
  for (const bool redirect : {false, true}) {
    PageServer server;
    server.redirect = redirect;
    TConverterForm1 form(&context, server.Address());
    auto* network = form.findChild<QNetworkAccessManager*>();
    ASSERT_NE(network, nullptr);
    // The form handles the reply in the same emission of `finished`, so once the spy has
    // it the panel is in its final state.
    QSignalSpy finished(network, &QNetworkAccessManager::finished);
    // Both modes wait for exactly one finished reply, while the server records two paths when
    // redirected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000)) << redirect;
    const QStringList asked =
        redirect ? QStringList{"/ad.html", "/other.html"} : QStringList{"/ad.html"};
    EXPECT_EQ(server.paths, asked);
    // The panel stays hidden with width 0 after a redirect, and shows at width 223 for the page
    // served directly.
    EXPECT_EQ(MainWindowParts(&form).CppWebBrowser1->isVisibleTo(&form), !redirect);
    EXPECT_EQ(MainWindowParts(&form).CppWebBrowser1->width(), redirect ? 0 : 223);
    if (!redirect) {
      // Rich text only: the page's text as written, the script neither run nor shown.
      const QString text = MainWindowParts(&form).CppWebBrowser1->toPlainText();
      EXPECT_TRUE(text.contains("Ostrel Pro")) << text.toStdString();
      EXPECT_FALSE(text.contains("by a script")) << text.toStdString();
      EXPECT_FALSE(text.contains("document")) << text.toStdString();
      // Nothing in the window can run a script: no web engine view anywhere in it.
      for (const QObject* child : form.findChildren<QObject*>())
        EXPECT_FALSE(QByteArray(child->metaObject()->className()).contains("Web"))
            << child->metaObject()->className();
    }
  }
  // Nor in the process: no JavaScript engine loaded.
  QFile maps("/proc/self/maps");
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  const QByteArray mapped = maps.readAll();
  // Scans the process's mapped files for any library that could run a script.
  for (const char* engine : {"libQt6WebEngine", "libQt6Qml", "libQt6Script"})
    EXPECT_FALSE(mapped.contains(engine)) << engine;
}

// The menus' own entries follow the actions they run: Select All only with rows.
TEST_F(MainWindow, MenuEntriesFollowTheirActions) {
  // Finds an entry by its visible text; nullptr when the menu has none.
  const auto entry = [](QMenu* menu, const QString& text) -> QAction* {
    for (QAction* a : menu->actions())
      if (a->text() == text) return a;
    return nullptr;
  };
  QAction* selectAll = entry(ui->TntPopupMenu1, "Select All");
  ASSERT_NE(selectAll, nullptr);
  EXPECT_FALSE(selectAll->isEnabled());  // the placeholder's menu, no rows
  Add("a.pdf");
  EXPECT_TRUE(selectAll->isEnabled());
  window->ClearAllActExecute();
  EXPECT_FALSE(selectAll->isEnabled());
  Add("b.pdf");
  Select({0}, 0);
  window->DeleteActExecute();  // the last row
  EXPECT_FALSE(selectAll->isEnabled());
  // These entries do not depend on rows, so they are on with the list empty.
  for (const auto& [menu, text] : {std::pair{ui->TntPopupMenu1, "Add File"},
                                   {ui->TntMainMenuFile, "Add Folder"},
                                   {ui->TntMainMenuHelp, "About"}})
    EXPECT_TRUE(entry(menu, text)->isEnabled()) << text;
}

// A width asked below a column's least is raised to it (100 for column 0, 50 for columns 1 and 2);
// a wider one is kept as asked, e.g. 120 and 70.
TEST_F(MainWindow, ColumnsKeepTheirLeastWidths) {
  QHeaderView* header = ui->TntLV->header();
  const struct {
    int column, asked, least;
  } cases[] = {{0, 30, 100}, {0, 120, 120}, {1, 10, 50}, {2, 0, 50}, {2, 70, 70}};
  for (const auto& c : cases) {
    header->resizeSection(c.column, c.asked);
    EXPECT_EQ(header->sectionSize(c.column), c.least) << c.column << " " << c.asked;
  }
  // A drag on the header's edge, as a person narrows the first column.
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  Add("a.pdf");
  // The last pixel of column 0 sits on its resize handle, so the press starts a resize rather than
  // a click.
  const int edge = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
  QWidget* port = header->viewport();
  QTest::mousePress(port, Qt::LeftButton, {}, QPoint(edge, 5));
  // The move carries the held left button, so the header treats it as a drag toward x = 10; the
  // column still stops at its least width of 100.
  QMouseEvent move(QEvent::MouseMove, QPointF(10, 5), port->mapToGlobal(QPointF(10, 5)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(port, &move);
  QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(10, 5));
  EXPECT_EQ(header->sectionSize(0), 100);
}

TEST_F(MainWindow, TheOutputFolderShowsItsWholePathAsTooltip) {
  EXPECT_EQ(ui->edtOutputFolder->toolTip(), ui->edtOutputFolder->text());
  EXPECT_FALSE(ui->edtOutputFolder->toolTip().isEmpty());
  // A 120-character folder name is too long for the field to show, yet the tooltip holds the whole
  // path.
  const QString chosen = "/media/archive/" + QString(120, u'y') + "/out";
  SetChooserHook([&](ChooserKind, const QString&) { return QStringList{chosen}; });
  window->BrowseActExecute();
  EXPECT_EQ(ui->edtOutputFolder->toolTip(), chosen);
  EXPECT_TRUE(ui->edtOutputFolder->isReadOnly());
}

}  // namespace
