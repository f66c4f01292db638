/*
 * Builds and runs the main window: the constructor calls the builders in a fixed order (actions
 * first, since every later builder and ConnectCommands attach to them; ConnectKeyboard after all
 * widgets exist; StartUp last), then StartUp fills the output folder and fetches the advertisement
 * page. Each list row carries a pointer to its TItemInfo record in column 0's user data. The
 * quality, resolution and colour boxes show the record of the current row, and CommitItemSettings
 * writes the edits back. UpdateActions enables the actions from the row count, the checked count
 * and the selection, and UpdateListView swaps the list and the placeholder picture.
 */
#include "ConverterForm1_Unit1.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "Application.h"
#include "Helpfunction.h"
#include "MessageBox.h"
#include "MuiContext.h"
#include "Rastmond.h"
#include "Widgets.h"

namespace {

// Reads the pointer AddRow stored in column 0 under Qt::UserRole; a null row gives null, so
// FocusedItem returns null while the list has no current row.
TItemInfo* RecordOf(const QTreeWidgetItem* row) {
  return row ? static_cast<TItemInfo*>(row->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

// `object`, named as its member so that it can be found from outside.
template <class T>
T* Named(T* object, const char* name) {
  object->setObjectName(QLatin1String(name));
  return object;
}

// `label` names `field`: for assistive technology the field is called by the label's text
// without its colon.
void Names(QLabel* label, QWidget* field) {
  label->setBuddy(field);
  // Only one trailing colon is dropped: "Output Color:" names the combo box "Output Color".
  // setBuddy also lets the label's mnemonic move the focus to the field.
  QString name = label->text();
  if (name.endsWith(u':')) name.chop(1);
  field->setAccessibleName(name);
}

QLineEdit* Edit(QWidget* parent, const QString& text, int x, int y, int w) {
  auto* edit = new QLineEdit(text, parent);
  // The height is fixed at 21 pixels, the same as the colour box's, so the band's fields line up.
  edit->setGeometry(x, y, w, 21);
  return edit;
}

}  // namespace

// An empty advertisement falls back to ADVERTISEMENT_PAGE. Order matters: BuildTitleBar,
// BuildMenus and BuildActionButtons read the actions made by BuildActions, and StartUp uses the
// list, the placeholder and the output folder edit.
TConverterForm1::TConverterForm1(MuiContext* context, const QString& advertisement)
    : FContext(context),
      FAdvertisement(advertisement.isEmpty() ? QString::fromLatin1(ADVERTISEMENT_PAGE)
                                             : advertisement) {
  // Set before any child exists, so children take this font; BuildTitleBar copies it with font()
  // and changes only the weight and size.
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(12);
  setFont(font);
  BuildActions();
  ConnectCommands();
  BuildTitleBar();
  BuildMenus();
  BuildList();
  BuildActionButtons();
  BuildOutputSettings();
  BuildWebPanel();
  ConnectKeyboard();
  StartUp();
}

// The skinned background, the title and the minimise and close buttons.
void TConverterForm1::BuildTitleBar() {
  skinBG = Named(new TssSkinForm(this), "skinBG");
  skinBG->SetPicture(QImage(QStringLiteral(":/forms/main_bg.bmp")));
  if (FContext) setWindowTitle(FContext->Title);
  lblTitle = Named(NewLabel(this, FContext ? FContext->Title : QString(), 25, 6), "lblTitle");
  QFont title = font();
  title.setBold(true);
  title.setPixelSize(13);
  lblTitle->setFont(title);
  lblTitle->setStyleSheet(QStringLiteral("color: white"));
  // Sized after the bold 13-pixel font is set, so the label fits the text as it is drawn.
  lblTitle->adjustSize();
  btnMin =
      Named(NewSkinButton(this, PlaceOf("main_btn_min"), QStringLiteral("Minimize")), "btnMin");
  btnMin->SetAction(MinAct);
  btnMin->setFocusPolicy(Qt::NoFocus);  // the title bar's, as the window manager's own are
  btnClose =
      Named(NewSkinButton(this, PlaceOf("main_btn_close"), QStringLiteral("Close")), "btnClose");
  btnClose->SetAction(ExitAct);
  btnClose->setFocusPolicy(Qt::NoFocus);
}

// The window's actions and what they run; the commands that hand work to other windows are
// connected by ConnectCommands.
void TConverterForm1::BuildActions() {
  const auto action = [this](const char* caption, const char* name) {
    return Named(new QAction(QString::fromLatin1(caption), this), name);
  };
  AddFileAct = action("Add File...", "AddFileAct");
  AddFolderAct = action("Add Folder...", "AddFolderAct");
  ConvertAct = action("Convert", "ConvertAct");
  DeleteAct = action("Delete", "DeleteAct");
  ClearAllAct = action("Clear All", "ClearAllAct");
  CheckAllAct = action("Check All", "CheckAllAct");
  UncheckAllAct = action("Uncheck All", "UncheckAllAct");
  // The caption is never shown as it is: the context menu's entry is "Select All" (BuildMenus) and
  // so is the button's caption.
  SelectAllAct = action("SelectAllAct", "SelectAllAct");
  OpenAct = action("Open Folder", "OpenAct");
  BrowseAct = action("Browse", "BrowseAct");
  HelpContentAct = action("Help Content", "HelpContentAct");
  SupportAct = action("Support", "SupportAct");
  HomePageAct = action("Home Page", "HomePageAct");
  AboutAct = action("About...", "AboutAct");
  MinAct = action("Minimize", "MinAct");
  ExitAct = action("Exit", "ExitAct");
  OnTrigger(DeleteAct, [this] { DeleteActExecute(); });
  OnTrigger(ClearAllAct, [this] { ClearAllActExecute(); });
  OnTrigger(CheckAllAct, [this] { SetAllChecked(true); });
  OnTrigger(UncheckAllAct, [this] { SetAllChecked(false); });
  OnTrigger(SelectAllAct, [this] { TntLV->selectAll(); });
  OnTrigger(BrowseAct, [this] { BrowseActExecute(); });
  OnTrigger(MinAct, [this] { showMinimized(); });
  OnTrigger(ExitAct, [this] { close(); });
}

// The main menu, as flat white text buttons on the tool bar band, and the list's context menu.
void TConverterForm1::BuildMenus() {
  ToolBar1 = Named(new QLabel(this), "ToolBar1");
  ToolBar1->setPixmap(QPixmap(QStringLiteral(":/forms/main_toolbar.bmp")));
  ToolBar1->setGeometry(46, 28, 321, 23);
  // Both the File menu and the context menu start with the entries that change the list.
  // A menu entry with a caption of its own that runs `act` and follows its enabled rule.
  const auto entry = [](QMenu* menu, const QString& caption, QAction* act) {
    // The entry is a separate action owned by the menu. Its enabled state is copied once here,
    // because enabledChanged only reports later changes.
    QAction* item = menu->addAction(caption, act, &QAction::trigger);
    item->setEnabled(act->isEnabled());
    connect(act, &QAction::enabledChanged, item, &QAction::setEnabled);
  };
  // Each call makes a new menu, so the File menu and the context menu are two menus. They share
  // DeleteAct and ClearAllAct themselves, but the Add entries get captions without the dots.
  const auto listMenu = [this, entry](const char* name) {
    auto* menu = Named(new QMenu(this), name);
    entry(menu, QStringLiteral("Add File"), AddFileAct);
    entry(menu, QStringLiteral("Add Folder"), AddFolderAct);
    menu->addSeparator();
    menu->addActions({DeleteAct, ClearAllAct});
    menu->addSeparator();
    return menu;
  };
  TntMainMenuFile = listMenu("TntMainMenuFile");
  TntMainMenuFile->addAction(ExitAct);
  TntMainMenuHelp = Named(new QMenu(this), "TntMainMenuHelp");
  TntMainMenuHelp->addActions({HelpContentAct, SupportAct});
  TntMainMenuHelp->addSeparator();
  TntMainMenuHelp->addAction(HomePageAct);
  TntMainMenuHelp->addSeparator();
  entry(TntMainMenuHelp, QStringLiteral("About"), AboutAct);
  int menuX = 0;
  // Two tool buttons side by side on the band, 60 pixels each: File at x 0, Help at x 60, placed
  // relative to ToolBar1. InstantPopup opens the menu on a plain click, and the accessible name
  // drops the padding spaces ("File").
  for (auto [button, caption, menu, name] :
       {std::tuple{&mnuFile, "   File   ", TntMainMenuFile, "mnuFile"},
        std::tuple{&mnuHelp, "   Help   ", TntMainMenuHelp, "mnuHelp"}}) {
    *button = Named(new QToolButton(ToolBar1), name);
    (*button)->setText(QString::fromLatin1(caption));
    (*button)->setAccessibleName(QString::fromLatin1(caption).trimmed());
    (*button)->setMenu(menu);
    (*button)->setPopupMode(QToolButton::InstantPopup);
    (*button)->setAutoRaise(true);
    (*button)->setStyleSheet(
        QStringLiteral("QToolButton { color: white; border: 1px solid transparent;"
                       " background: transparent; }"
                       "QToolButton:hover { background: rgba(255,255,255,40); }"
                       "QToolButton:focus { border: 1px dotted white; }"
                       "QToolButton::menu-indicator { image: none; }"));
    (*button)->setGeometry(menuX, 0, 60, 23);
    menuX += 60;
  }

  // The context menu adds checking and selecting to the shared list entries.
  TntPopupMenu1 = listMenu("TntPopupMenu1");
  TntPopupMenu1->addActions({CheckAllAct, UncheckAllAct});
  TntPopupMenu1->addSeparator();
  entry(TntPopupMenu1, QStringLiteral("Select All"), SelectAllAct);
}

// The file list and the placeholder picture shown while it is empty.
void TConverterForm1::BuildList() {
  TntLV = Named(new QTreeWidget(this), "TntLV");
  TntLV->setGeometry(11, 60, 562, 321);
  TntLV->setColumnCount(3);
  TntLV->setHeaderLabels(
      {QStringLiteral("File Name"), QStringLiteral("Output Type"), QStringLiteral("Pages")});
  // 187 + 187 + 188 = 562, the list's full width, so no horizontal scroll bar shows at the start.
  TntLV->setColumnWidth(0, 187);
  TntLV->setColumnWidth(1, 187);
  TntLV->setColumnWidth(2, 188);
  TntLV->header()->setMinimumSectionSize(50);
  // However a column is resized, the file name keeps at least 100 pixels, the others 50.
  connect(TntLV->header(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
    const int least = column == 0 ? 100 : 50;
    if (size < least) TntLV->header()->resizeSection(column, least);
  });
  TntLV->header()->setSectionsClickable(false);
  TntLV->setRootIsDecorated(false);
  TntLV->setSortingEnabled(false);
  TntLV->setSelectionMode(QAbstractItemView::ExtendedSelection);
  TntLV->setSelectionBehavior(QAbstractItemView::SelectRows);
  TntLV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TntLV->setFrameShape(QFrame::NoFrame);
  TntLV->setContextMenuPolicy(Qt::CustomContextMenu);
  TntLV->setAccessibleName(QStringLiteral("PDF files"));
  // The list starts hidden. FaceImage lies over the same area, one pixel larger on each side, and
  // UpdateListView shows one or the other depending on whether rows exist.
  TntLV->hide();
  FaceImage = Named(new QLabel(this), "FaceImage");
  FaceImage->setGeometry(10, 59, 564, 322);
  FaceImage->setPixmap(QPixmap(QStringLiteral(":/forms/main_face.bmp")));
  FaceImage->setScaledContents(true);
  FaceImage->setContextMenuPolicy(Qt::CustomContextMenu);
  // Both widgets open the same context menu at the click point, so Add File and Add Folder can be
  // reached while the list is empty.
  for (QWidget* w : {static_cast<QWidget*>(TntLV), static_cast<QWidget*>(FaceImage)})
    connect(w, &QWidget::customContextMenuRequested, this,
            [this, w](const QPoint& at) { TntPopupMenu1->popup(w->mapToGlobal(at)); });
  // Delete's enabled rule depends on the selection, so the actions are refreshed here as well as
  // the settings.
  connect(TntLV, &QTreeWidget::itemSelectionChanged, this, [this] {
    LoadItemSettings(FocusedItem());
    UpdateActions();
  });
  // The settings follow the focused row also when the focus moves without the selection
  // (Ctrl with the arrow keys).
  connect(TntLV, &QTreeWidget::currentItemChanged, this,
          [this] { LoadItemSettings(FocusedItem()); });
  // itemChanged fires when a check box is toggled, which changes what Convert, Check All and
  // Uncheck All allow.
  connect(TntLV, &QTreeWidget::itemChanged, this, [this] { UpdateActions(); });
}

// The row of buttons under the list.
void TConverterForm1::BuildActionButtons() {
  const struct {
    TssSkinButton** button;
    const ButtonPlace& place;
    QAction* act;
    const char* caption;
    const char* name;
  } actions[] = {
      {&btnAddFile, PlaceOf("main_btn_addfile"), AddFileAct, "Add File", "btnAddFile"},
      {&btnAddFolder, PlaceOf("main_btn_addfolder"), AddFolderAct, "Add Folder", "btnAddFolder"},
      {&btnSelect, PlaceOf("main_btn_selectall"), SelectAllAct, "Select All", "btnSelect"},
      {&btnDelete, PlaceOf("main_btn_delete"), DeleteAct, "Delete", "btnDelete"},
      {&btnClearAll, PlaceOf("main_btn_clearall"), ClearAllAct, "Clear All", "btnClearAll"},
      {&btnConvert, PlaceOf("main_btn_convert"), ConvertAct, "Convert", "btnConvert"}};
  for (const auto& a : actions) {
    *a.button = Named(NewSkinButton(this, a.place, QString::fromLatin1(a.caption)), a.name);
    (*a.button)->SetAction(a.act);
  }
}

// The lower band: quality (kept hidden), colour, resolution and the output folder.
void TConverterForm1::BuildOutputSettings() {
  lblJPEGQuality =
      Named(NewLabel(this, QStringLiteral("JPEG Quality (1-100):"), 13, 478), "lblJPEGQuality");
  edtJPEGQuality = Named(Edit(this, QStringLiteral("75"), 137, 474, 80), "edtJPEGQuality");
  lblJPEGQualitySubfix =
      Named(NewLabel(this, QStringLiteral("%"), 229, 478), "lblJPEGQualitySubfix");
  // Hidden, but the quality edit is still filled by LoadItemSettings and read by
  // CommitItemSettings, so every record keeps a quality value.
  for (QWidget* w : {static_cast<QWidget*>(lblJPEGQuality), static_cast<QWidget*>(edtJPEGQuality),
                     static_cast<QWidget*>(lblJPEGQualitySubfix)})
    w->hide();
  lblOutputColor =
      Named(NewLabel(this, QStringLiteral("Output Color:"), 254, 478), "lblOutputColor");
  cboOutputColor = Named(new QComboBox(this), "cboOutputColor");
  cboOutputColor->setGeometry(333, 474, 75, 21);
  // activated fires only on the user's choice, not on setCurrentIndex, so FillColorBox showing a
  // record never writes into it.
  connect(cboOutputColor, &QComboBox::activated, this, &TConverterForm1::cboOutputColorSelect);
  lblResolution = Named(NewLabel(this, QStringLiteral("Resolution:"), 417, 478), "lblResolution");
  edtResolution = Named(Edit(this, QStringLiteral("150"), 488, 474, 64), "edtResolution");
  lblResSubfix = Named(NewLabel(this, QStringLiteral("dpi"), 557, 478), "lblResSubfix");
  // textChanged also fires for setText (LoadItemSettings, and TypingCheck's own reset), so every
  // value put into the box passes through TypingCheck.
  connect(edtResolution, &QLineEdit::textChanged, this, &TConverterForm1::edtResolutionChange);
  connect(edtJPEGQuality, &QLineEdit::textChanged, this, &TConverterForm1::edtJPEGQualityChange);
  lblOutputFolder =
      Named(NewLabel(this, QStringLiteral("Output Folder:"), 15, 524), "lblOutputFolder");
  edtOutputFolder = Named(Edit(this, QString(), 95, 519, 240), "edtOutputFolder");
  // Read-only: the folder changes only through Browse or StartUp.
  edtOutputFolder->setReadOnly(true);
  // The edit shows only the end of a long path; its tooltip shows it whole.
  connect(edtOutputFolder, &QLineEdit::textChanged, edtOutputFolder, &QLineEdit::setToolTip);
  Names(lblJPEGQuality, edtJPEGQuality);
  Names(lblOutputColor, cboOutputColor);
  Names(lblResolution, edtResolution);
  Names(lblOutputFolder, edtOutputFolder);
  btnBrowes = Named(NewSkinButton(this, PlaceOf("main_btn_browse"), QStringLiteral("Browse...")),
                    "btnBrowes");
  // This button has a click handler instead of an action. It is wrapped in RunGuarded, as
  // OnTrigger wraps action commands.
  btnBrowes->OnClick = [this](QWidget*) { RunGuarded([this] { BrowseActExecute(); }); };
  btnOpen = Named(NewSkinButton(this, PlaceOf("main_btn_open"), QStringLiteral("Open Folder")),
                  "btnOpen");
  btnOpen->SetAction(OpenAct);
}

// The web panel: no width until the advertisement page has loaded.
void TConverterForm1::BuildWebPanel() {
  CppWebBrowser1 = Named(new QTextBrowser(this), "CppWebBrowser1");
  // Zero width and hidden: WebPageLoaded gives it its 223-pixel width once a page has arrived.
  CppWebBrowser1->setGeometry(595, 60, 0, 491);
  CppWebBrowser1->setOpenLinks(false);
  CppWebBrowser1->setFrameShape(QFrame::NoFrame);
  CppWebBrowser1->hide();
}

void TConverterForm1::StartUp() {
  if (FContext)
    SetRCPath(QFile::encodeName(FContext->ExeFolder + QStringLiteral("RC")).constData());
  QString documents;
  // The default output folder is the documents folder, then StudioName, then Title. mkpath creates
  // every missing level. Without a context or a documents folder the edit stays empty.
  if (FContext && GetDocumentsFolder(documents)) {
    const QString folder = documents + u'/' + FContext->StudioName + u'/' + FContext->Title;
    QDir().mkpath(folder);
    edtOutputFolder->setText(folder);
  }
  FaceImage->show();
  TntLV->hide();
  QNetworkRequest request{QUrl(FAdvertisement)};
  // The page is always fetched from the network and never saved in the cache, so each start shows
  // the current page.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  QNetworkReply* reply = FNetwork.get(request);
  // The reply is freed whatever the outcome. On an error the panel stays hidden with no width.
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError)
      WebPageLoaded(reply->url(), QString::fromUtf8(reply->readAll()));
  });
  UpdateActions();
}

TConverterForm1::~TConverterForm1() = default;

void TConverterForm1::WebPageLoaded(const QUrl& address, const QString& html) {
  if (address != QUrl(FAdvertisement)) return;  // a redirect or another page changes nothing
  CppWebBrowser1->setHtml(html);                // rich text only: no scripts run
  CppWebBrowser1->show();
  CppWebBrowser1->resize(223, CppWebBrowser1->height());
}

// ---- the list

TItemInfo* TConverterForm1::FocusedItem() const {
  // The current row, which can differ from the selection (Ctrl with arrow keys). Settings follow
  // this row.
  return RecordOf(TntLV->currentItem());
}

QTreeWidgetItem* TConverterForm1::RowOf(const TItemInfo* item) const {
  for (int i = 0; i < TntLV->topLevelItemCount(); ++i)
    if (RecordOf(TntLV->topLevelItem(i)) == item) return TntLV->topLevelItem(i);
  return nullptr;
}

QTreeWidgetItem* TConverterForm1::AddRow(TItemInfo* item) {
  // The columns are file name, output type name and page selection. New rows are checked and not
  // editable, so adding files enables Convert at once.
  auto* row =
      new QTreeWidgetItem({item->FileName, QString::fromLatin1(OutputTypeNames[item->OutputType]),
                           PageSelectionText(*item)});
  row->setData(0, Qt::UserRole, QVariant::fromValue<void*>(item));
  row->setFlags((row->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
  row->setCheckState(0, Qt::Checked);
  TntLV->addTopLevelItem(row);
  return row;
}

void TConverterForm1::SetAllChecked(bool checked) {
  for (int i = 0; i < TntLV->topLevelItemCount(); ++i)
    TntLV->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

int TConverterForm1::CheckedCount() const {
  int count = 0;
  for (int i = 0; i < TntLV->topLevelItemCount(); ++i)
    count += TntLV->topLevelItem(i)->checkState(0) == Qt::Checked;
  return count;
}

void TConverterForm1::UpdateActions() {
  // With 3 rows and 1 checked: Convert, Check All (1 ≠ 3) and Uncheck All are enabled. With no
  // rows, 0 == 0 disables Check All.
  const int rows = TntLV->topLevelItemCount(), checked = CheckedCount();
  ConvertAct->setEnabled(checked > 0);
  DeleteAct->setEnabled(!TntLV->selectedItems().isEmpty());
  ClearAllAct->setEnabled(rows > 0);
  CheckAllAct->setEnabled(checked != rows);
  UncheckAllAct->setEnabled(checked > 0);
  SelectAllAct->setEnabled(rows > 0);
}

void TConverterForm1::UpdateListView() {
  const bool rows = TntLV->topLevelItemCount() > 0;
  TntLV->setVisible(rows);
  FaceImage->setVisible(!rows);
  if (TItemInfo* focused = FocusedItem())
    LoadItemSettings(focused);
  else if (!rows)
    FillColorBox(nullptr);  // nothing to show a colour mode of
  // When rows exist but none is current, the first row becomes current. The resulting
  // currentItemChanged loads its settings, which the branch above could not do with no focused
  // record.
  if (!TntLV->currentItem() && rows) {
    TntLV->setCurrentItem(TntLV->topLevelItem(0));
    TntLV->topLevelItem(0)->setSelected(true);
  }
  UpdateActions();
}

void TConverterForm1::DeleteActExecute() {
  const QList<QTreeWidgetItem*> selected = TntLV->selectedItems();
  const int rows = TntLV->topLevelItemCount();
  // One selected row: the focus moves to the row below it, or above it if it is last. With 3 rows,
  // deleting index 2 focuses index 1. With a single row, topLevelItem(-1) is null, so nothing
  // moves.
  if (selected.size() == 1) {
    // The row the user picked, also when another row has the focus.
    QTreeWidgetItem* row = selected.first();
    const int at = TntLV->indexOfTopLevelItem(row);
    QTreeWidgetItem* next = TntLV->topLevelItem(at + 1 < rows ? at + 1 : at - 1);
    if (next && next != row) {
      TntLV->setCurrentItem(next);
      TntLV->clearSelection();
      next->setSelected(true);
    }
    TItemInfo* record = RecordOf(row);
    // The record is taken from the row before the row is deleted, since RecordOf reads it from the
    // row.
    delete row;
    RemoveItem(record);
  } else if (selected.size() == rows && rows > 0) {
    ClearAllActExecute();
    return;
  } else if (!selected.isEmpty()) {
    // Several rows: each is deleted with its record, and the first remaining row becomes current
    // and selected.
    for (QTreeWidgetItem* row : selected) {
      TItemInfo* record = RecordOf(row);
      delete row;
      RemoveItem(record);
    }
    TntLV->clearSelection();
    if (TntLV->topLevelItemCount() > 0) {
      TntLV->setCurrentItem(TntLV->topLevelItem(0));
      TntLV->topLevelItem(0)->setSelected(true);
    }
  } else {
    return;
  }
  UpdateListView();
}

void TConverterForm1::ClearAllActExecute() {
  // An empty list returns at once; nothing needs updating.
  if (TntLV->topLevelItemCount() == 0) return;
  TntLV->clear();
  ClearItems();
  UpdateListView();
}

void TConverterForm1::FormClose() {
  ClearAllActExecute();
  // Closing empties the list and forgets the start-up files; the close itself is always accepted.
  if (FContext) FContext->StartupFiles.clear();
}

void TConverterForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

// ---- output settings

void TConverterForm1::LoadItemSettings(const TItemInfo* item) {
  // A null record leaves the boxes as they are.
  if (!item) return;
  edtJPEGQuality->setText(QString::number(item->JpegQuality));
  edtResolution->setText(QString::number(item->Resolution));
  FillColorBox(item);
}

// Called by ConvertActExecute for the current row before the conversion dialog opens. " 300 " in
// resolution is trimmed and taken; "700" puts the record's own value back. The page text is then
// recomputed and shown in column 2.
void TConverterForm1::CommitItemSettings(QTreeWidgetItem* row, TItemInfo* item) {
  // A value in range is taken; anything else (text that is no number too) puts the record's
  // value back into the box.
  const auto commit = [](QLineEdit* edit, int low, int high, int32_t& field) {
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    if (ok && value >= low && value <= high)
      field = value;
    else
      edit->setText(QString::number(field));
  };
  commit(edtJPEGQuality, 1, 100, item->JpegQuality);
  commit(edtResolution, 20, 600, item->Resolution);
  item->PageText = PageSelectionText(*item);
  if (row) row->setText(2, item->PageText);
}

void TConverterForm1::FillColorBox(const TItemInfo* item) {
  // No record and no rows: the box is emptied. With rows but no record, it is filled and shows its
  // first entry.
  if (!item && TntLV->topLevelItemCount() == 0) {
    cboOutputColor->clear();
    return;
  }
  if (cboOutputColor->count() == 0) {
    // Filled once, with each entry's colour depth as its data (24 and 8), which
    // cboOutputColorSelect stores in the record.
    cboOutputColor->addItem(QStringLiteral("Colorfull"), 24);
    cboOutputColor->addItem(QStringLiteral("Gray"), 8);
  }
  // Only shows: a record's mode changes when the user chooses an entry.
  const int found = item ? cboOutputColor->findData(item->ColorDepth) : -1;
  // A depth not in the box shows the first entry.
  cboOutputColor->setCurrentIndex(found < 0 ? 0 : found);
}

void TConverterForm1::cboOutputColorSelect() {
  TItemInfo* focused = FocusedItem();
  // Only the focused record takes the chosen depth; other selected rows keep theirs.
  if (cboOutputColor->currentIndex() >= 0 && focused)
    focused->ColorDepth = cboOutputColor->currentData().toInt();
}

void TConverterForm1::TypingCheck(QLineEdit* edit, int upper, const char* message,
                                  const char* reset) {
  // Empty text passes, so the box can be cleared while typing. Only non-digits and values above
  // `upper` are caught here; the lower bound is left to CommitItemSettings. "0700" becomes "700",
  // which is above 600, so the box is reset to "150". "5" passes here.
  const QString text = edit->text();
  if (text.isEmpty()) return;
  const bool digits =
      std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
  // Any number of digits counts: leading zeros aside, more than nine are above every bound.
  QString value = text;
  while (value.size() > 1 && value.startsWith(u'0')) value.remove(0, 1);
  const bool above = digits && (value.size() > 9 || value.toLongLong() > upper);
  if (digits && !above) return;
  ShowMessageBox(this, QMessageBox::NoIcon, QStringLiteral("warning"), QString::fromLatin1(message),
                 QMessageBox::Ok);
  // setText fires textChanged again. The reset text passes the check, so the message is shown
  // once.
  edit->setText(QString::fromLatin1(reset));
}

void TConverterForm1::edtResolutionChange() {
  TypingCheck(edtResolution, 600, "Please input number between 20 and 600", "150");
}

void TConverterForm1::edtJPEGQualityChange() {
  TypingCheck(edtJPEGQuality, 100, "Please input number between 1 and 100", "75");
}

void TConverterForm1::BrowseActExecute() {
  QString folder;
  // A cancelled choice leaves the output folder unchanged.
  if (BrowseForFolder(this, QStringLiteral("Please Select Output Folder"), folder))
    edtOutputFolder->setText(folder);
}
