// The main window: the file list, its actions, the output settings and the web panel.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>
#include <functional>

#include "Data_unit1.h"
#include "Skin.h"

struct MuiContext;

// Its controls and actions are its own. Each carries its member's name as object name
// ("TntLV", "btnConvert", "edtResolution", "ConvertAct", ...), which is how tests and
// plug-ins that watch the window find them.
class TConverterForm1 : public QWidget {
  Q_OBJECT

 public:
  // Reads the context; `advertisement` is the web panel's page (the vendor's by default).
  explicit TConverterForm1(MuiContext* context, const QString& advertisement = {});
  ~TConverterForm1() override;

  // The list.
  void UpdateListView();
  TItemInfo* FocusedItem() const;
  QTreeWidgetItem* RowOf(const TItemInfo* item) const;
  void SetAllChecked(bool checked);
  int CheckedCount() const;
  // Appends a checked row for a record already in ItemList.
  QTreeWidgetItem* AddRow(TItemInfo* item);
  // Re-evaluates every action's enabled rule.
  void UpdateActions();

  // Output settings.
  // Shows the record's settings: quality and resolution in the edits (replacing whatever was
  // typed), its colour mode in the colour box. Runs whenever the focused row changes.
  void LoadItemSettings(const TItemInfo* item);
  void CommitItemSettings(QTreeWidgetItem* row, TItemInfo* item);
  // Shows the record's colour mode in the colour box, filling the box with its two entries
  // first; the box is empty exactly while the list is. Changes no record.
  void FillColorBox(const TItemInfo* item);
  void cboOutputColorSelect();
  void edtResolutionChange();
  void edtJPEGQualityChange();
  void BrowseActExecute();

  void DeleteActExecute();
  void ClearAllActExecute();

  // Commands that hand work to the dialogs.
  // Runs the add-file dialog on `paths` and appends what it accepts; `report` says whether
  // files that cannot be opened are reported.
  void AddFiles(const QStringList& paths, bool report);
  // The PDF files directly in `folder`, by name; nothing at all happens when there are none.
  void AddFolder(const QString& folder);
  // Dropped names in drop order: files are gathered, each folder first flushes them.
  void DropFiles(const QStringList& names);
  void AddStartupFiles();
  void AddFileActExecute();
  void AddFolderActExecute();
  void ConvertActExecute();
  void AboutActExecute();

  // The web panel: shown once the advertisement page has loaded from its own address.
  void WebPageLoaded(const QUrl& address, const QString& html);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Construction, step by step, in this order.
  void BuildActions();
  void ConnectCommands();
  void BuildTitleBar();
  void BuildMenus();
  void BuildList();
  void BuildActionButtons();
  void BuildOutputSettings();
  void BuildWebPanel();
  // Shortcuts and the Tab order, once every control exists.
  void ConnectKeyboard();
  // Opens the menu of a menu button under it, on its first entry.
  void OpenMenu(QToolButton* button);
  // The engine's resources, the default output folder, the placeholder and the
  // advertisement page.
  void StartUp();

  void FormClose();
  void TypingCheck(QLineEdit* edit, int upper, const char* message, const char* reset);
  // Runs `command` when `act` is triggered, or once the event loop is back: what it throws is
  // shown to the user and goes no further.
  void OnTrigger(QAction* act, std::function<void()> command);
  void Later(std::function<void()> command);

  MuiContext* FContext;
  QString FAdvertisement;
  TssSkinForm* skinBG = nullptr;
  QLabel* lblTitle = nullptr;
  TssSkinButton *btnMin = nullptr, *btnClose = nullptr;
  QLabel* ToolBar1 = nullptr;
  QToolButton *mnuFile = nullptr, *mnuHelp = nullptr;
  QTreeWidget* TntLV = nullptr;
  QLabel* FaceImage = nullptr;
  TssSkinButton *btnAddFile = nullptr, *btnAddFolder = nullptr, *btnSelect = nullptr,
                *btnDelete = nullptr, *btnClearAll = nullptr, *btnConvert = nullptr;
  QLabel *lblJPEGQuality = nullptr, *lblJPEGQualitySubfix = nullptr, *lblOutputColor = nullptr,
         *lblResolution = nullptr, *lblResSubfix = nullptr, *lblOutputFolder = nullptr;
  QLineEdit *edtJPEGQuality = nullptr, *edtResolution = nullptr, *edtOutputFolder = nullptr;
  QComboBox* cboOutputColor = nullptr;
  TssSkinButton *btnBrowes = nullptr, *btnOpen = nullptr;
  QTextBrowser* CppWebBrowser1 = nullptr;
  QMenu *TntMainMenuFile = nullptr, *TntMainMenuHelp = nullptr, *TntPopupMenu1 = nullptr;
  QAction *AddFileAct = nullptr, *AddFolderAct = nullptr, *ConvertAct = nullptr,
          *DeleteAct = nullptr, *ClearAllAct = nullptr, *CheckAllAct = nullptr,
          *UncheckAllAct = nullptr, *SelectAllAct = nullptr, *OpenAct = nullptr,
          *BrowseAct = nullptr, *HelpContentAct = nullptr, *SupportAct = nullptr,
          *HomePageAct = nullptr, *AboutAct = nullptr, *MinAct = nullptr, *ExitAct = nullptr;
  // A child of the window, so that its requests can be followed from outside (the tests wait
  // for the web panel's page this way).
  QNetworkAccessManager FNetwork{this};
  bool FShown = false;
};

// The vendor's advertisement page shown in the web panel.
inline constexpr char ADVERTISEMENT_PAGE[] = "http://www.glimmerhof.com/ads/converter.html";
