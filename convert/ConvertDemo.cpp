// Shows the conversion dialog in the middle of a run, or the overwrite prompt, to look at them
// as a user would.
//
//   convert_demo progress <data folder> <pdf> <output folder>
//   convert_demo prompt [output name]
#include <QFile>
#include <algorithm>
#include "Application.h"

#include "Convert_Unit1.h"
#include "Data_unit1.h"
#include "MuiContext.h"
#include "Rastmond.h"
#include "ReplaceMsg_Unit1.h"

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  SetApplicationTitle(QStringLiteral("Ostrel PDF to JPEG"));
  const QStringList args = app.arguments();
  if (args.value(1) == QStringLiteral("prompt")) {
    TReplaceMsgForm prompt(nullptr);
    const QString name = args.size() > 2 ? args.value(2) : QStringLiteral("report-1.jpg");
    prompt.SetQuestion(QStringLiteral("File '%1' exists, replace it?").arg(name));
    prompt.show();
    return app.exec();
  }
  MuiContext context;
  context.DataFolder = args.value(2) + u'/';
  SetContextTag(&context);
  TItemInfo* item = NewItem();
  item->SourcePath = args.value(3);
  item->FileName = FileNameOf(item->SourcePath);
  item->OutputName = OutputNameOf(item->FileName);
  item->OutputType = otJpeg;
  const int handle = OpenPDF(QFile::encodeName(item->SourcePath).constData(), 0);
  item->PageCount = std::max(1, GetPageCount(handle));
  ClosePDF(handle);
  item->Resolution = 300;
  item->Checked = 1;
  TConvertForm1 dialog(nullptr, args.value(4));
  dialog.exec();
  ClearItems();
  return 0;
}
