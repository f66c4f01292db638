// The main window's commands that hand work to other windows: adding files (chooser, folder,
// drop, command line), converting, and opening the folder, help, web pages and about box.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

#include "About.h"
#include "AddFileTipMui_Unit1.h"
#include "Application.h"
#include "Convert_Unit1.h"
#include "ConverterForm1_Unit1.h"
#include "Helpfunction.h"
#include "MessageBox.h"
#include "ModalSeam.h"
#include "MuiContext.h"

namespace {

QStringList LocalFiles(const QMimeData* mime) {
  QStringList names;
  if (mime)
    for (const QUrl& url : mime->urls())
      if (url.isLocalFile()) names.push_back(url.toLocalFile());
  return names;
}

}  // namespace

void TConverterForm1::OnTrigger(QAction* act, std::function<void()> command) {
  connect(act, &QAction::triggered, this, [command = std::move(command)] { RunGuarded(command); });
}

void TConverterForm1::Later(std::function<void()> command) {
  QTimer::singleShot(0, this, [command = std::move(command)] { RunGuarded(command); });
}

void TConverterForm1::ConnectCommands() {
  setAcceptDrops(true);
  OnTrigger(AddFileAct, [this] { AddFileActExecute(); });
  OnTrigger(AddFolderAct, [this] { AddFolderActExecute(); });
  OnTrigger(ConvertAct, [this] { ConvertActExecute(); });
  OnTrigger(AboutAct, [this] { AboutActExecute(); });
  OnTrigger(OpenAct, [this] { ShellOpen(this, edtOutputFolder->text()); });
  const auto open = [this](QAction* act, QString MuiContext::*field, const char* suffix) {
    OnTrigger(act, [this, field, suffix] {
      if (FContext) ShellOpen(this, FContext->*field + QString::fromLatin1(suffix));
    });
  };
  open(HelpContentAct, &MuiContext::DataFolder, "help.html");
  open(SupportAct, &MuiContext::SupportLink, "");
  open(HomePageAct, &MuiContext::HomeLink, "");
}

void TConverterForm1::ConnectKeyboard() {
  // The keys people expect; each action keeps its enabled rule, so a key does nothing while
  // its button is disabled. Delete acts on the list only, so that it still deletes text in the
  // edits; Ctrl+A in an edit selects the edit's text, as the edit claims it first.
  DeleteAct->setShortcut(QKeySequence::Delete);
  DeleteAct->setShortcutContext(Qt::WidgetShortcut);
  TntLV->addAction(DeleteAct);
  SelectAllAct->setShortcut(QKeySequence::SelectAll);
  AddFileAct->setShortcut(QKeySequence::Open);
  HelpContentAct->setShortcut(QKeySequence::HelpContents);
  addActions({SelectAllAct, AddFileAct, HelpContentAct});
  // Alt+F and Alt+H open the File and Help menus from anywhere in the window.
  for (auto [key, button] : {std::pair{Qt::Key_F, mnuFile}, std::pair{Qt::Key_H, mnuHelp}}) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | key), this);
    connect(shortcut, &QShortcut::activated, this, [this, button] { OpenMenu(button); });
  }
  // An Alt (or Meta) combination that no shortcut takes types nothing into the fields: Qt's
  // edits would take its letter as text (and the typing check would then reset the value),
  // and the colour box would jump to the entry that starts with it.
  for (QWidget* field :
       {static_cast<QWidget*>(edtJPEGQuality), static_cast<QWidget*>(edtResolution),
        static_cast<QWidget*>(edtOutputFolder), static_cast<QWidget*>(cboOutputColor)})
    field->installEventFilter(this);
  // Tab in reading order: the menus, the list, the buttons under it, the settings, the output
  // folder and its buttons, then the web panel. Hidden and disabled controls are passed over.
  QWidget* order[] = {mnuFile,         mnuHelp,        TntLV,          btnAddFile,
                      btnAddFolder,    btnSelect,      btnDelete,      btnClearAll,
                      btnConvert,      edtJPEGQuality, cboOutputColor, edtResolution,
                      edtOutputFolder, btnBrowes,      btnOpen,        CppWebBrowser1};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void TConverterForm1::OpenMenu(QToolButton* button) {
  QMenu* menu = button->menu();
  menu->popup(button->mapToGlobal(QPoint(0, button->height())));
  // Opened from the keyboard, the menu starts on its first entry, as a menu bar's does.
  for (QAction* entry : menu->actions())
    if (!entry->isSeparator() && entry->isEnabled() && entry->isVisible()) {
      menu->setActiveAction(entry);
      break;
    }
}

void TConverterForm1::AddFiles(const QStringList& paths, bool report) {
  if (paths.isEmpty()) {
    UpdateListView();
    return;
  }
  QList<TItemInfo> accepted;
  {
    TAddFileTipForm dialog(this);
    dialog.SetFileList(paths, report);
    dialog.SetExistingItems(ItemList);
    if (ExecModal(dialog) == 2) return;  // cancelled: whatever the worker accepted is dropped
    accepted = dialog.GetItems();
  }
  for (const TItemInfo& entry : accepted) {
    TItemInfo* item = NewItem();
    item->FileName = entry.FileName;
    item->PageCount = entry.PageCount;
    item->SourcePath = entry.SourcePath;
    item->OutputType = otJpeg;
    item->OutputName = OutputNameOf(item->FileName);
    AddRow(item);
  }
  UpdateListView();
}

void TConverterForm1::AddFolder(const QString& folder) {
  QString root = folder;
  if (!root.endsWith(u'/')) root += u'/';
  // ".pdf" in any letter case; sub-folders are not searched.
  QStringList paths;
  for (const QString& name :
       QDir(root).entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase))
    if (name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) paths.push_back(root + name);
  if (!paths.isEmpty()) AddFiles(paths, false);
}

void TConverterForm1::DropFiles(const QStringList& names) {
  QStringList gathered;
  for (const QString& name : names) {
    if (QFileInfo(name).isDir()) {
      AddFiles(gathered, false);
      gathered.clear();
      AddFolder(name);
    } else {
      gathered.push_back(name);
    }
  }
  AddFiles(gathered, false);
}

void TConverterForm1::AddStartupFiles() {
  if (FContext && !FContext->StartupFiles.isEmpty()) AddFiles(FContext->StartupFiles, true);
}

void TConverterForm1::AddFileActExecute() {
  AddFiles(ChoosePdfFiles(this), true);
}

void TConverterForm1::AddFolderActExecute() {
  QString folder;
  if (BrowseForFolder(this, QStringLiteral("Please Select PDF Folder"), folder)) AddFolder(folder);
}

void TConverterForm1::ConvertActExecute() {
  if (QTreeWidgetItem* row = TntLV->currentItem()) CommitItemSettings(row, FocusedItem());
  for (int i = 0; i < TntLV->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = TntLV->topLevelItem(i);
    static_cast<TItemInfo*>(row->data(0, Qt::UserRole).value<void*>())->Checked =
        row->checkState(0) == Qt::Checked;
  }
  TConvertForm1 dialog(this, edtOutputFolder->text());
  ExecModal(dialog);
}

void TConverterForm1::AboutActExecute() {
  TAboutForm dialog(this);
  ExecModal(dialog);
}

void TConverterForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FShown) return;
  FShown = true;
  // The start-up files are added once the window is on screen where the window manager put
  // it, so that the add-file dialog is centred on it.
  QWindow* window = windowHandle();
  if (window && !window->isExposed())
    window->installEventFilter(this);
  else
    Later([this] { AddStartupFiles(); });
}

bool TConverterForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched != windowHandle()) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    const Qt::KeyboardModifiers held = key->modifiers();
    if ((held & (Qt::AltModifier | Qt::MetaModifier)) && !(held & Qt::ControlModifier) &&
        !key->text().isEmpty())
      return true;
  }
  if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
    watched->removeEventFilter(this);
    Later([this] { AddStartupFiles(); });
  }
  return QWidget::eventFilter(watched, event);
}

void TConverterForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TConverterForm1::dropEvent(QDropEvent* event) {
  const QStringList names = LocalFiles(event->mimeData());
  if (names.isEmpty()) return;
  event->acceptProposedAction();
  // The dialogs run after the drag has ended, not inside the drop.
  Later([this, names] { DropFiles(names); });
}
