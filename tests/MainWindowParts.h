// The main window's controls and actions as the tests reach them: by their object names.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <stdexcept>

#include "ConverterForm1_Unit1.h"

// The child of `window` named `name`; throws when there is none, so that a renamed control
// fails the test that uses it rather than crashing it.
template <class T>
T* Part(const QObject* window, const char* name) {
  // Finds a descendant at any depth with this object name and type; one with the name but another
  // type is skipped, so a control whose class changed also throws.
  T* found = window->findChild<T*>(QLatin1String(name));
  // Google Test reports an exception thrown out of a test body as a failure of that test, and the
  // message names the missing control.
  if (!found) throw std::logic_error(std::string("the main window has no ") + name);
  return found;
}

// Holds plain pointers to the window's descendants, which the window deletes when it is destroyed,
// so a MainWindowParts must not outlive the window it was made from.
struct MainWindowParts {
  // Every lookup runs once here, in declaration order; the first missing name throws and the rest
  // are not looked up.
  explicit MainWindowParts(const TConverterForm1* w)
      : TntLV(Part<QTreeWidget>(w, "TntLV")),
        FaceImage(Part<QLabel>(w, "FaceImage")),
        lblTitle(Part<QLabel>(w, "lblTitle")),
        mnuFile(Part<QToolButton>(w, "mnuFile")),
        mnuHelp(Part<QToolButton>(w, "mnuHelp")),
        btnAddFile(Part<TssSkinButton>(w, "btnAddFile")),
        btnAddFolder(Part<TssSkinButton>(w, "btnAddFolder")),
        btnSelect(Part<TssSkinButton>(w, "btnSelect")),
        btnDelete(Part<TssSkinButton>(w, "btnDelete")),
        btnClearAll(Part<TssSkinButton>(w, "btnClearAll")),
        btnConvert(Part<TssSkinButton>(w, "btnConvert")),
        btnBrowes(Part<TssSkinButton>(w, "btnBrowes")),
        btnOpen(Part<TssSkinButton>(w, "btnOpen")),
        edtJPEGQuality(Part<QLineEdit>(w, "edtJPEGQuality")),
        edtResolution(Part<QLineEdit>(w, "edtResolution")),
        edtOutputFolder(Part<QLineEdit>(w, "edtOutputFolder")),
        cboOutputColor(Part<QComboBox>(w, "cboOutputColor")),
        CppWebBrowser1(Part<QTextBrowser>(w, "CppWebBrowser1")),
        TntMainMenuFile(Part<QMenu>(w, "TntMainMenuFile")),
        TntMainMenuHelp(Part<QMenu>(w, "TntMainMenuHelp")),
        TntPopupMenu1(Part<QMenu>(w, "TntPopupMenu1")),
        AddFileAct(Part<QAction>(w, "AddFileAct")),
        AddFolderAct(Part<QAction>(w, "AddFolderAct")),
        ConvertAct(Part<QAction>(w, "ConvertAct")),
        DeleteAct(Part<QAction>(w, "DeleteAct")),
        ClearAllAct(Part<QAction>(w, "ClearAllAct")),
        CheckAllAct(Part<QAction>(w, "CheckAllAct")),
        UncheckAllAct(Part<QAction>(w, "UncheckAllAct")),
        SelectAllAct(Part<QAction>(w, "SelectAllAct")),
        OpenAct(Part<QAction>(w, "OpenAct")),
        BrowseAct(Part<QAction>(w, "BrowseAct")),
        HelpContentAct(Part<QAction>(w, "HelpContentAct")),
        SupportAct(Part<QAction>(w, "SupportAct")),
        HomePageAct(Part<QAction>(w, "HomePageAct")),
        AboutAct(Part<QAction>(w, "AboutAct")),
        MinAct(Part<QAction>(w, "MinAct")),
        ExitAct(Part<QAction>(w, "ExitAct")) {}

  // Each field bears exactly the object name it is looked up by, spelling included, so renaming
  // one side breaks the lookup.
  QTreeWidget* TntLV;
  QLabel *FaceImage, *lblTitle;
  QToolButton *mnuFile, *mnuHelp;
  // Looked up as TssSkinButton, so a control of another class under one of these names throws.
  TssSkinButton *btnAddFile, *btnAddFolder, *btnSelect, *btnDelete, *btnClearAll, *btnConvert,
      *btnBrowes, *btnOpen;
  QLineEdit *edtJPEGQuality, *edtResolution, *edtOutputFolder;
  QComboBox* cboOutputColor;
  QTextBrowser* CppWebBrowser1;
  QMenu *TntMainMenuFile, *TntMainMenuHelp, *TntPopupMenu1;
  // Actions are found like widgets, because they are QObject descendants of the window.
  QAction *AddFileAct, *AddFolderAct, *ConvertAct, *DeleteAct, *ClearAllAct, *CheckAllAct,
      *UncheckAllAct, *SelectAllAct, *OpenAct, *BrowseAct, *HelpContentAct, *SupportAct,
      *HomePageAct, *AboutAct, *MinAct, *ExitAct;
};
